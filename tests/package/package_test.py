#!/usr/bin/env python3
"""The release as a user gets it. tools/package runs twice (the second time after the modules and
tools are linked again) and must give the same bytes. Then:
- the archives are unpacked into a folder with a space in its path: bundle, tool, install text,
  licences and manual are there; module and tool are stripped, linked to their debug files and free
  of build paths; the module exports only its entry points, the Linux one needs glibc 2.31 at most;
  each bundle loads in the conformance host of its system (Windows under wine) and each tool runs;
- every library the Windows binaries link statically or carry beside them is in the notices;
- the Debian package passes lintian without errors, installs into a dpkg --root tree of its own
  (the machine's package database is not touched), its bundle loads in the conformance host, its
  tool runs, and it removes itself without a trace;
- the Windows installer, in a wine prefix of its own: an earlier version installs, this one
  upgrades it silently with its tool on the PATH, the conformance host loads the installed bundle,
  the installed tool meters a file, and the silent uninstaller removes exactly what was installed
  (the user's own files beside it stay) and leaves no registry key or PATH entry behind; installed
  and uninstalled once more, nothing at all is left.
Needs the linux and windows builds; prints one line per check."""

import argparse
import filecmp
import hashlib
import importlib.machinery
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import types
import wave
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUNDLE = "KelvaneMeter.vst3"
PLATFORMS = {
    # os: (release preset, development preset, archive suffix, module inside the bundle, tool)
    "linux": ("linux-release", "linux", "tar.gz", "Contents/x86_64-linux/KelvaneMeter.so", "kelvane-meter"),
    "windows": ("windows-release", "windows", "zip", "Contents/x86_64-win/KelvaneMeter.vst3", "kelvane-meter.exe"),
}
# The folders the install text must name: where each system's hosts look for bundles.
SCANNED = {
    "linux": ["~/.vst3/"],
    "windows": ["%COMMONPROGRAMFILES%\\VST3", "%LOCALAPPDATA%\\Programs\\Common\\VST3"],
}
DOCUMENTS = ["LICENSE", "THIRD-PARTY-NOTICES"]
# Windows DLLs every copy of Windows has; anything else a binary imports must ship beside it.
SYSTEM_DLLS = {name.upper() for name in (
    "KERNEL32.dll", "msvcrt.dll", "USER32.dll", "GDI32.dll", "ADVAPI32.dll", "SHELL32.dll", "OLE32.dll",
    "OPENGL32.dll", "DWMAPI.dll", "SHCORE.dll", "UXTHEME.dll", "WINMM.dll", "COMCTL32.dll", "bcrypt.dll",
    "WS2_32.dll", "SHLWAPI.dll", "ucrtbase.dll", "VERSION.dll", "CRYPT32.dll")}
# The notice each DLL that may ship beside the tool falls under.
DLL_COMPONENTS = [
    (r"libsndfile", "libsndfile"), (r"libflac", "FLAC"), (r"libogg", "Ogg"), (r"libvorbis", "Vorbis"),
    (r"libopus", "Opus"), (r"libmpg123", "mpg123"), (r"libmp3lame", "LAME"), (r"libebur128", "libebur128"),
    (r"libwinpthread", "winpthreads"), (r"libgcc_s", "GCC runtime libraries"), (r"libstdc\+\+", "GCC runtime libraries"),
]
# What our own build links into every binary it makes (-static on Windows, -static-libstdc++ for the
# Linux module), with stb in the module's image decoding and the tool's pictures.
STATIC_COMPONENTS = {
    # The Windows tool has libebur128 and CLI11 in it, and its libsndfile DLL the codecs.
    "windows": ["mingw-w64 runtime", "winpthreads", "GCC runtime libraries", "stb", "DejaVu fonts", "CLI11",
                "libebur128", "FLAC", "Ogg", "Vorbis", "Opus", "mpg123", "LAME"],
    "linux": ["GCC runtime libraries", "stb", "DejaVu fonts", "CLI11"],
}
DEB_PACKAGE = "kelvane-quorell"
failures = 0


def check(ok, what):
    global failures
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    failures += 0 if ok else 1
    return ok


def run(*command, cwd=ROOT, env=None):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            env=env, errors="replace")
    return result.returncode == 0, result.stdout


def last_line(log):
    return log.strip().splitlines()[-1] if log.strip() else "no output"


def files_under(folder):
    found = []
    for base, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(base, name), folder) for name in names]
    return sorted(found)


def load_package_tool():
    loader = importlib.machinery.SourceFileLoader("kelvane_package", os.path.join(ROOT, "tools", "package"))
    module = types.ModuleType(loader.name)
    module.__file__ = loader.path
    loader.exec_module(module)
    return module


PACKAGE = load_package_tool()


def package(out, jobs):
    ok, log = run(sys.executable, os.path.join(ROOT, "tools", "package"), "-o", out, "-j", str(jobs))
    if not ok:
        print(log)
    return ok


def same_bytes(a, b):
    return os.path.isfile(a) and os.path.isfile(b) and filecmp.cmp(a, b, shallow=False)


def check_checksum(path):
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(path + ".sha256") as f:
        check(f.read() == f"{digest}  {os.path.basename(path)}\n", f"{os.path.basename(path)}: checksum file matches")


def debug_link(binary, work):
    """(file name, CRC) recorded in the binary's .gnu_debuglink section."""
    dump = os.path.join(work, "debuglink")
    objcopy = "x86_64-w64-mingw32-objcopy" if binary.endswith((".vst3", ".exe")) else "objcopy"
    ok, _ = run(objcopy, "--dump-section", f".gnu_debuglink={dump}", binary, os.path.join(work, "scratch"))
    if not ok:
        return None, None
    with open(dump, "rb") as f:
        data = f.read()
    name = data[: data.index(b"\0")].decode()
    return name, int.from_bytes(data[-4:], "little")


def check_stripped(name, binary, debug, objdump, work):
    what = os.path.basename(binary)
    _, headers = run(objdump, "-h", binary)
    check(".text" in headers and ".debug_" not in headers, f"{name}: {what} stripped of debug information")
    with open(debug, "rb") as f:
        debug_crc = zlib.crc32(f.read())
    link = debug_link(binary, work)
    check(link == (os.path.basename(debug), debug_crc), f"{name}: {what}'s debug link {link} names its debug file")
    for path in (binary, debug):
        with open(path, "rb") as f:
            check(ROOT.encode() not in f.read(), f"{name}: {os.path.basename(path)} holds no build path")


def linux_module_symbols(name, module):
    ok, log = run("cmake", "-DTOOL=nm", "-DARGS=-D;--defined-only", "-DKIND=linux", "-DOBJDUMP=objdump",
                  f"-DMODULE={module}", "-P", os.path.join(ROOT, "tests", "vst3", "CheckModuleSymbols.cmake"))
    check(ok, f"{name}: {log.strip().removeprefix('-- ')}")


def conformance_host(os_name, bundle, cwd=ROOT, env=None):
    hosts = os.path.join(ROOT, "build", PLATFORMS[os_name][1], "tests", "hosts", "conformance")
    if os_name == "linux":
        return run(os.path.join(hosts, "kelvane_conformance_host"), bundle, cwd=cwd, env=env)
    return run(os.path.join(ROOT, "tools", "wine-run"), os.path.join(hosts, "kelvane_conformance_host.exe"),
               bundle, cwd=cwd, env=env)


def notice_components():
    with open(os.path.join(ROOT, "THIRD-PARTY-NOTICES"), encoding="utf-8") as f:
        return re.findall(r"^Component: (.+)$", f.read(), re.M)


def in_notices(component, listed):
    return any(name.startswith(component) for name in listed)


def check_notices(os_name, name, folder):
    """Every library linked in or carried beside the binaries appears in THIRD-PARTY-NOTICES."""
    listed = notice_components()
    missing = [c for c in STATIC_COMPONENTS[os_name] if not in_notices(c, listed)]
    check(not missing, f"{name}: the notices name what is linked in (missing: {missing})")
    if os_name != "windows":
        return
    binaries = [os.path.join(base, n) for base, _, names in os.walk(folder) for n in names
                if n.lower().endswith((".dll", ".exe", ".vst3")) and os.path.isfile(os.path.join(base, n))]
    shipped = {n.upper() for n in os.listdir(folder) if n.lower().endswith(".dll")}
    unshipped, unlisted = [], []
    for binary in binaries:
        _, dump = run("x86_64-w64-mingw32-objdump", "-p", binary)
        for dll in re.findall(r"DLL Name: (\S+)", dump):
            upper = dll.upper()
            if upper in SYSTEM_DLLS or upper.startswith("API-MS-WIN-"):
                continue
            if upper not in shipped:
                unshipped.append(f"{os.path.basename(binary)} -> {dll}")
    for dll in sorted(shipped):
        components = [c for pattern, c in DLL_COMPONENTS if re.match(pattern, dll, re.I)]
        if not components or not in_notices(components[0], listed):
            unlisted.append(dll)
    check(not unshipped, f"{name}: every DLL the binaries import is a system DLL or ships beside them {unshipped}")
    check(not unlisted, f"{name}: every DLL shipped is in the notices (missing: {unlisted}; shipped: {sorted(shipped)})")


def make_wave(path, seconds=2.0):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(48000)
        frames = bytearray()
        for i in range(int(48000 * seconds)):
            value = int(8000 * math.sin(2 * math.pi * 997 * i / 48000))
            frames += struct.pack("<hh", value, value)
        w.writeframes(bytes(frames))


def check_platform(os_name, dist, work):
    release, development, suffix, module_path, tool = PLATFORMS[os_name]
    with open(os.path.join(ROOT, "build", release, "release", "package")) as f:
        name = f.read().strip()
    archive = os.path.join(dist, f"{name}.{suffix}")
    debug = os.path.join(dist, f"{name}.debug")
    tool_debug = os.path.join(dist, f"{name}-kelvane-meter.debug")
    if not check(all(os.path.isfile(p) for p in (archive, debug, tool_debug)),
                 f"{name}: archive and debug files written"):
        return
    check_checksum(archive)

    # Unpacked with the tools a user has, into a folder like Windows' "Common Files\VST3".
    target = os.path.join(work, os_name, "Common Files", "VST3")
    os.makedirs(target)
    unpack = ("tar", "-xzf", archive, "-C", target) if suffix == "tar.gz" else ("unzip", "-q", archive, "-d", target)
    ok, log = run(*unpack)
    if not check(ok and sorted(os.listdir(target)) == [name], f"{name}: unpacks into one folder {name}"):
        print(log)
        return
    folder = os.path.join(target, name)
    bundle = os.path.join(folder, BUNDLE)
    top = sorted(os.listdir(folder))
    expected = ["INSTALL.txt", BUNDLE, tool] + DOCUMENTS + [PACKAGE.manual()[0].split("/")[0]]
    check(all(n in top for n in expected), f"{name}: holds {', '.join(expected)} (holds {top})")
    documents = DOCUMENTS + PACKAGE.manual()
    differ = [d for d in documents if not same_bytes(os.path.join(folder, d), os.path.join(ROOT, d))]
    check(not differ, f"{name}: licences and manual as in the source tree {documents} (differing: {differ})")
    with open(os.path.join(folder, "INSTALL.txt")) as f:
        text = f.read()
    systems = ["glibc 2.31", "Debian 12"] if os_name == "linux" else ["64-bit Windows"]
    missing = [path for path in SCANNED[os_name] + [BUNDLE, tool] + systems if path not in text]
    check(not missing, f"{name}: INSTALL.txt names the folders hosts scan, the tool and the systems (missing: {missing})")

    # The same files as the development bundle, all but the module byte for byte.
    built = os.path.join(ROOT, "build", development, BUNDLE)
    listed = files_under(bundle)
    check(listed == files_under(built), f"{name}: the bundle has the development bundle's files: {listed}")
    others = [path for path in listed if path != module_path]
    _, mismatch, errors = filecmp.cmpfiles(bundle, built, others, shallow=False)
    check(not mismatch and not errors, f"{name}: resources equal the development bundle's {mismatch + errors}")

    module = os.path.join(bundle, module_path)
    objdump = "objdump" if os_name == "linux" else "x86_64-w64-mingw32-objdump"
    check_stripped(name, module, debug, objdump, work)
    check_stripped(name, os.path.join(folder, tool), tool_debug, objdump, work)

    # Exports exactly the entry points (Windows: and imports system DLLs only; Linux: old glibc).
    if os_name == "linux":
        linux_module_symbols(name, module)
    else:
        ok, log = run("cmake", "-DTOOL=x86_64-w64-mingw32-objdump", "-DARGS=-p", "-DKIND=windows",
                      f"-DMODULE={module}", "-P", os.path.join(ROOT, "tests", "vst3", "CheckModuleSymbols.cmake"))
        check(ok, f"{name}: {log.strip().removeprefix('-- ')}")
    check_notices(os_name, name, folder)

    # Loaded and driven through a host's calls, straight from the unpacked folder; the tool runs.
    if os_name == "linux":
        ok, log = conformance_host(os_name, bundle)
        tool_ok, tool_log = run(os.path.join(folder, tool), "--version")
    else:
        ok, log = conformance_host(os_name, BUNDLE, cwd=folder)
        tool_ok, tool_log = run(os.path.join(ROOT, "tools", "wine-run"), tool, "--version", cwd=folder)
    if not check(ok, f"{name}: conformance host: {last_line(log)}"):
        print(log)
    check(tool_ok and "kelvane-meter" in tool_log, f"{name}: the tool runs: {last_line(tool_log)}")


def check_deb(dist, work):
    debs = [n for n in os.listdir(dist) if n.endswith(".deb")]
    if not check(len(debs) == 1 and debs[0].startswith(DEB_PACKAGE + "_") and debs[0].endswith("_amd64.deb"),
                 f"Debian package {debs} written, named {DEB_PACKAGE}_<version>_amd64.deb"):
        return
    deb = os.path.join(dist, debs[0])
    check_checksum(deb)

    ok, log = run("lintian", "--tag-display-limit", "0", "--allow-root", deb)
    errors = [line for line in log.splitlines() if line.startswith("E:")]
    warnings = [line for line in log.splitlines() if line.startswith("W:")]
    check(ok and not errors, f"{debs[0]}: lintian reports no errors {errors}")
    for line in warnings:
        print(f"      lintian {line}")

    _, fields = run("dpkg-deb", "--field", deb, "Depends")
    check(all(p in fields for p in ("libc6", "libsndfile1", "libebur128-1", "fonts-dejavu-core")),
          f"{debs[0]}: Depends worked out: {fields.strip()}")

    # Installed into a tree of its own: dpkg keeps that tree's database, not the machine's.
    machine_status = hashlib.sha256(open("/var/lib/dpkg/status", "rb").read()).hexdigest()
    root = os.path.join(work, "dpkg root")
    admin = os.path.join(root, "var", "lib", "dpkg")
    for sub in ("info", "updates", "triggers", "alternatives"):
        os.makedirs(os.path.join(admin, sub))
    open(os.path.join(admin, "status"), "w").close()
    dpkg = ["dpkg", f"--root={root}", "--force-depends", "--force-script-chrootless", "--force-not-root",
            "--log=/dev/null"]
    ok, log = run(*dpkg, "--install", deb)
    if not check(ok, f"{debs[0]}: dpkg installs it into a tree of its own"):
        print(log)
        return
    installed = os.path.join(root, "usr", "lib", "vst3", BUNDLE)
    doc = os.path.join(root, "usr", "share", "doc", DEB_PACKAGE)
    expected = [os.path.join(root, "usr", "bin", "kelvane-meter"), os.path.join(installed, PLATFORMS["linux"][3]),
                os.path.join(root, "usr", "share", "man", "man1", "kelvane-meter.1.gz"),
                os.path.join(doc, "copyright"), os.path.join(doc, "changelog.Debian.gz"),
                os.path.join(doc, "THIRD-PARTY-NOTICES.gz"), os.path.join(doc, os.path.basename(PACKAGE.manual()[0]))]
    missing = [os.path.relpath(p, root) for p in expected if not os.path.isfile(p)]
    check(not missing, f"{debs[0]}: installs the bundle, the tool, its man page and the documents (missing: {missing})")
    if os.path.isfile(os.path.join(doc, "copyright")):
        with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
            text = f.read()
        with open(os.path.join(ROOT, "LICENSE"), encoding="utf-8") as f:
            licence = f.read().split("\n\n", 2)[2].split("\n")[0]
        check(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
              and "License: Expat" in text and licence in text,
              f"{debs[0]}: copyright in Debian's machine-readable form, with the licence")
    linux_module_symbols(debs[0], os.path.join(installed, PLATFORMS["linux"][3]))
    ok, log = conformance_host("linux", installed)
    if not check(ok, f"{debs[0]}: conformance host loads the installed bundle: {last_line(log)}"):
        print(log)
    ok, log = run(os.path.join(root, "usr", "bin", "kelvane-meter"), "--version")
    check(ok, f"{debs[0]}: the installed tool runs: {last_line(log)}")
    ok, log = run("man", "-l", "-P", "cat", os.path.join(root, "usr", "share", "man", "man1", "kelvane-meter.1.gz"),
                  env=dict(os.environ, MANWIDTH="100"))
    check(ok and "--max-true-peak" in log, f"{debs[0]}: the man page shows the tool's options")

    ok, log = run(*dpkg, "--purge", DEB_PACKAGE)
    left = files_under(os.path.join(root, "usr")) if os.path.isdir(os.path.join(root, "usr")) else []
    check(ok and not left, f"{debs[0]}: dpkg removes it without a trace (left: {left[:5]})")
    check(hashlib.sha256(open("/var/lib/dpkg/status", "rb").read()).hexdigest() == machine_status,
          f"{debs[0]}: the machine's package database is untouched")


class WinePrefix:
    """A wine prefix of its own, made fresh and removed again."""

    def __init__(self, work):
        self.path = os.path.join(work, "wine prefix")
        wine = "/usr/lib/wine/wine64"
        self.wine = wine if os.access(wine, os.X_OK) else shutil.which("wine64") or shutil.which("wine")
        self.server = os.path.join(os.path.dirname(os.path.realpath(self.wine)), "wineserver")
        self.env = dict(os.environ, WINEPREFIX=self.path, KELVANE_WINEPREFIX=self.path, WINEARCH="win64",
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")

    def run(self, *command, cwd=ROOT):
        result = run(self.wine, *command, cwd=cwd, env=self.env)
        self.wait()
        return result

    def wait(self):
        subprocess.run([self.server, "-w"], env=self.env, check=False)

    def drive(self, *parts):
        return os.path.join(self.path, "drive_c", *parts)

    def registry(self, key, value=None):
        """The key's (or one value's) text as reg query prints it, None if it is not there."""
        ok, log = self.run("reg", "query", key, *(("/v", value) if value else ()))
        return log if ok else None

    def close(self):
        subprocess.run([self.server, "-k"], env=self.env, check=False, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.path, ignore_errors=True)


def earlier_installer(folder, work):
    """An installer of version 0.0.1 from the same script, with one more file beside the tool, for
    the upgrade."""
    stage = os.path.join(work, "earlier", os.path.basename(folder))
    shutil.copytree(folder, stage)
    with open(os.path.join(stage, "only-in-0.0.1.txt"), "w") as f:
        f.write("gone after the upgrade\n")
    setup = os.path.join(work, "earlier-setup.exe")
    identity = {"bundle": BUNDLE, "version": "0.0.1"}
    os.makedirs(os.path.join(work, "earlier", "scratch"))
    PACKAGE.write_installer(setup, stage, identity, 315532800, os.path.join(work, "earlier", "scratch"))
    return setup


UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuorellByKelvane"
OWN_KEY = r"HKLM\Software\Kelvane"
ENVIRONMENT_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment"


def path_value(prefix):
    text = prefix.registry(ENVIRONMENT_KEY, "PATH") or ""
    match = re.search(r"PATH\s+REG_\w+\s+(.*)", text)
    return match.group(1).strip() if match else ""


def check_installer(dist, work):
    setups = [n for n in os.listdir(dist) if n.endswith("-setup.exe")]
    if not check(len(setups) == 1, f"Windows installer {setups} written"):
        return
    setup = os.path.join(dist, setups[0])
    name = setups[0].removesuffix("-setup.exe")
    check_checksum(setup)
    _, headers = run("x86_64-w64-mingw32-objdump", "-f", setup)
    check("x86-64" in headers, f"{setups[0]}: a 64-bit program")

    unpacked = os.path.join(work, "windows", "Common Files", "VST3", name)
    prefix = WinePrefix(work)
    try:
        ok, log = prefix.run("wineboot", "-i")
        if not check(ok and os.path.isfile(prefix.drive("windows", "system32", "kernel32.dll")),
                     "a fresh wine prefix of the installer test's own"):
            print(log)
            return
        path_before = path_value(prefix)
        installed_bundle = prefix.drive("Program Files", "Common Files", "VST3", BUNDLE)
        tool_dir = prefix.drive("Program Files", "Kelvane", "Quorell")

        ok, log = prefix.run(earlier_installer(unpacked, work), "/S", "/PATH=yes")
        check(ok and os.path.isfile(os.path.join(tool_dir, "only-in-0.0.1.txt")), "an earlier version installs silently")
        ok, log = prefix.run(setup, "/S")
        check(ok, f"{setups[0]} /S: installs over it silently")
        check(not os.path.exists(os.path.join(tool_dir, "only-in-0.0.1.txt")),
              f"{setups[0]}: the upgrade leaves no file of the earlier version behind")
        with open(os.path.join(ROOT, "build", "windows-release", "release", "identity.json")) as f:
            version = json.load(f)["version"]
        uninstall = prefix.registry(UNINSTALL_KEY) or ""
        check(re.search(rf"DisplayVersion\s+REG_SZ\s+{re.escape(version)}\s", uninstall) is not None
              and re.search(r"QuietUninstallString\s+REG_SZ\s+.*uninstall\.exe\" /S", uninstall) is not None,
              f"{setups[0]}: registered in Add/Remove Programs as {version}, with a quiet uninstall")
        check(files_under(installed_bundle) == files_under(os.path.join(unpacked, BUNDLE))
              and all(same_bytes(os.path.join(installed_bundle, p), os.path.join(unpacked, BUNDLE, p))
                      for p in files_under(installed_bundle)),
              f"{setups[0]}: the bundle in %CommonProgramFiles%\\VST3 is the zip's, byte for byte")
        shipped = sorted(p for p in files_under(unpacked) if not p.startswith(BUNDLE + os.sep) and p != "INSTALL.txt")
        check(sorted(p for p in files_under(tool_dir) if p != "uninstall.exe") == shipped,
              f"{setups[0]}: the tool, its licences and manual in %ProgramFiles%\\Kelvane\\Quorell")
        entries = path_value(prefix).split(";")
        check(entries.count("C:\\Program Files\\Kelvane\\Quorell") == 1 and path_value(prefix).startswith(path_before),
              f"{setups[0]}: the upgrade keeps the tool's folder once at the end of the system PATH, the rest as it was")

        ok, log = prefix.run(os.path.join(ROOT, "build", "windows", "tests", "hosts", "conformance",
                                          "kelvane_conformance_host.exe"),
                             "C:\\Program Files\\Common Files\\VST3\\" + BUNDLE)
        if not check(ok, f"{setups[0]}: conformance host loads the installed bundle: {last_line(log)}"):
            print(log)
        make_wave(prefix.drive("tone.wav"))
        ok, log = prefix.run("C:\\Program Files\\Kelvane\\Quorell\\kelvane-meter.exe", "-o", "C:\\metered", "C:\\tone.wav")
        check(ok and os.path.isfile(prefix.drive("metered", "tone-meter.png")),
              f"{setups[0]}: the installed tool meters a file: {last_line(log)}")

        # The user's own files in the same folders stay where they are.
        own = [prefix.drive("Program Files", "Kelvane", "Quorell", "my notes.txt"),
               prefix.drive("Program Files", "Common Files", "VST3", "Other.vst3", "Contents", "other.txt")]
        for path in own:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("not the installer's\n")
        uninstall_silently(prefix, setups[0], path_before)
        roots = [prefix.drive("Program Files", "Kelvane"), prefix.drive("Program Files", "Common Files", "VST3")]
        left = sorted(os.path.join(root, p) for root in roots if os.path.isdir(root) for p in files_under(root))
        check(left == sorted(own), f"{setups[0]}: the uninstaller removes its own files and nothing else (left: {left})")

        # On a machine as it came, with a PATH longer than the installer can hold: the PATH stays
        # as it is, and nothing at all is left afterwards.
        for root in roots:
            shutil.rmtree(root)
        long_path = ";".join([path_before] + [f"C:\\Tools\\folder-{i:03}" for i in range(60)])
        prefix.run("reg", "add", ENVIRONMENT_KEY, "/v", "PATH", "/t", "REG_EXPAND_SZ", "/d", long_path, "/f")
        ok, log = prefix.run(setup, "/S", "/PATH=yes")
        check(ok and os.path.isfile(os.path.join(tool_dir, "kelvane-meter.exe")) and path_value(prefix) == long_path,
              f"{setups[0]} /S /PATH=yes: installs, and leaves a PATH of {len(long_path)} characters as it was")
        uninstall_silently(prefix, setups[0], long_path)
        left = [p for p in roots if os.path.exists(p)]
        check(not left, f"{setups[0]}: uninstalled, no file or folder of it is left {left}")
    finally:
        prefix.close()


def uninstall_silently(prefix, setup, path_before):
    ok, log = prefix.run("C:\\Program Files\\Kelvane\\Quorell\\uninstall.exe", "/S")
    check(ok, f"{setup}: the uninstaller runs silently")
    keys = [k for k in (UNINSTALL_KEY, OWN_KEY) if prefix.registry(k) is not None]
    check(not keys, f"{setup}: no registry key of it is left {keys}")
    check(path_value(prefix) == path_before, f"{setup}: the system PATH is as before: {path_value(prefix)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    args = parser.parse_args()
    for platform in PLATFORMS.values():
        host = os.path.join(ROOT, "build", platform[1], "tests", "hosts", "conformance")
        if not os.path.isdir(host):
            sys.exit(f"package_test: build the {platform[1]} preset first (no {host})")

    work = tempfile.mkdtemp(prefix="kelvane-package.")
    try:
        first, second = os.path.join(work, "first"), os.path.join(work, "second")
        if not check(package(first, args.jobs), "tools/package"):
            return 1
        # Linked and stripped again: link time and stripping must leave no trace either.
        for release, _, _, module_path, tool in PLATFORMS.values():
            os.remove(os.path.join(ROOT, "build", release, BUNDLE, module_path))
            os.remove(os.path.join(ROOT, "build", release, "tools", "kelvane-meter", tool))
        if not check(package(second, args.jobs), "tools/package again, after the modules and tools are linked again"):
            return 1
        names = sorted(os.listdir(first))
        _, mismatch, errors = filecmp.cmpfiles(first, second, names, shallow=False)
        check(names == sorted(os.listdir(second)) and not mismatch and not errors,
              f"two runs give identical bytes ({len(names)} files; differing: {mismatch + errors})")
        for os_name in PLATFORMS:
            check_platform(os_name, first, work)
        check_deb(first, work)
        check_installer(first, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"package_test: {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
