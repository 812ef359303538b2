#!/usr/bin/env python3
"""The release archives as a user gets them: tools/package runs twice (the second time after the
modules are linked again) and must give the same bytes; the archives are unpacked into a folder
with a space in its path, and the bundles in them must be complete, stripped, linked to their debug
files, export only the entry points and load and process in the conformance hosts of the linux and
windows builds (under wine for Windows). Needs those two builds; prints one line per check."""

import argparse
import filecmp
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUNDLE = "KelvaneMeter.vst3"
PLATFORMS = {
    # os: (release preset, development preset, archive suffix, module inside the bundle)
    "linux": ("linux-release", "linux", "tar.gz", "Contents/x86_64-linux/KelvaneMeter.so"),
    "windows": ("windows-release", "windows", "zip", "Contents/x86_64-win/KelvaneMeter.vst3"),
}
# The folders the install text must name: where each system's hosts look for bundles.
SCANNED = {
    "linux": ["~/.vst3/"],
    "windows": ["%COMMONPROGRAMFILES%\\VST3", "%LOCALAPPDATA%\\Programs\\Common\\VST3"],
}
failures = 0


def check(ok, what):
    global failures
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    failures += 0 if ok else 1
    return ok


def run(*command, cwd=ROOT):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode == 0, result.stdout


def files_under(folder):
    found = []
    for base, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(base, name), folder) for name in names]
    return sorted(found)


def package(out, jobs):
    ok, log = run(sys.executable, os.path.join(ROOT, "tools", "package"), "-o", out, "-j", str(jobs))
    if not ok:
        print(log)
    return ok


def debug_link(module, work):
    """(file name, CRC) recorded in the module's .gnu_debuglink section."""
    dump = os.path.join(work, "debuglink")
    objcopy = "objcopy" if module.endswith(".so") else "x86_64-w64-mingw32-objcopy"
    ok, _ = run(objcopy, "--dump-section", f".gnu_debuglink={dump}", module, os.path.join(work, "scratch"))
    if not ok:
        return None, None
    with open(dump, "rb") as f:
        data = f.read()
    name = data[: data.index(b"\0")].decode()
    return name, int.from_bytes(data[-4:], "little")


def check_platform(os_name, dist, work):
    release, development, suffix, module_path = PLATFORMS[os_name]
    with open(os.path.join(ROOT, "build", release, "release", "package")) as f:
        name = f.read().strip()
    archive = os.path.join(dist, f"{name}.{suffix}")
    debug = os.path.join(dist, f"{name}.debug")
    if not check(os.path.isfile(archive) and os.path.isfile(debug), f"{name}: archive and debug file written"):
        return
    with open(archive, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(archive + ".sha256") as f:
        check(f.read() == f"{digest}  {os.path.basename(archive)}\n", f"{name}: checksum file matches")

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
    if check(sorted(os.listdir(folder)) == ["INSTALL.txt", BUNDLE], f"{name}: holds {BUNDLE} and INSTALL.txt"):
        with open(os.path.join(folder, "INSTALL.txt")) as f:
            text = f.read()
        missing = [path for path in SCANNED[os_name] + [BUNDLE] if path not in text]
        check(not missing, f"{name}: INSTALL.txt names the folders hosts scan (missing: {missing})")

    # The same files as the development bundle, all but the module byte for byte.
    built = os.path.join(ROOT, "build", development, BUNDLE)
    listed = files_under(bundle)
    check(listed == files_under(built), f"{name}: the bundle has the development bundle's files: {listed}")
    others = [path for path in listed if path != module_path]
    _, mismatch, errors = filecmp.cmpfiles(bundle, built, others, shallow=False)
    check(not mismatch and not errors, f"{name}: resources equal the development bundle's {mismatch + errors}")

    module = os.path.join(bundle, module_path)
    objdump = "objdump" if os_name == "linux" else "x86_64-w64-mingw32-objdump"
    _, headers = run(objdump, "-h", module)
    check(".text" in headers and ".debug_" not in headers, f"{name}: module stripped of debug information")
    with open(debug, "rb") as f:
        debug_crc = zlib.crc32(f.read())
    link = debug_link(module, work)
    check(link == (os.path.basename(debug), debug_crc), f"{name}: debug link {link} names the debug file")
    for path in (module, debug):
        with open(path, "rb") as f:
            check(ROOT.encode() not in f.read(), f"{name}: {os.path.basename(path)} holds no build path")

    # Exports exactly the entry points (Windows: and imports system DLLs only).
    if os_name == "linux":
        tool, tool_args = "nm", "-D;--defined-only"
    else:
        tool, tool_args = "x86_64-w64-mingw32-objdump", "-p"
    ok, log = run("cmake", f"-DTOOL={tool}", f"-DARGS={tool_args}", f"-DKIND={os_name}", f"-DMODULE={module}",
                  "-P", os.path.join(ROOT, "tests", "vst3", "CheckModuleSymbols.cmake"))
    check(ok, f"{name}: {log.strip().removeprefix('-- ')}")

    # Loaded and driven through a host's calls, straight from the unpacked folder.
    hosts = os.path.join(ROOT, "build", development, "tests", "hosts", "conformance")
    if os_name == "linux":
        ok, log = run(os.path.join(hosts, "kelvane_conformance_host"), bundle)
    else:
        ok, log = run(os.path.join(ROOT, "tools", "wine-run"), os.path.join(hosts, "kelvane_conformance_host.exe"),
                      BUNDLE, cwd=folder)
    if not check(ok, f"{name}: conformance host: {log.strip().splitlines()[-1] if log.strip() else 'no output'}"):
        print(log)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    args = parser.parse_args()
    for _, development, _, _ in PLATFORMS.values():
        host = os.path.join(ROOT, "build", development, "tests", "hosts", "conformance")
        if not os.path.isdir(host):
            sys.exit(f"package_test: build the {development} preset first (no {host})")

    work = tempfile.mkdtemp(prefix="kelvane-package.")
    try:
        first, second = os.path.join(work, "first"), os.path.join(work, "second")
        if not check(package(first, args.jobs), "tools/package"):
            return 1
        # Linked and stripped again: link time and stripping must leave no trace either.
        for release, _, _, module_path in PLATFORMS.values():
            os.remove(os.path.join(ROOT, "build", release, BUNDLE, module_path))
        if not check(package(second, args.jobs), "tools/package again, after the modules are linked again"):
            return 1
        names = sorted(os.listdir(first))
        _, mismatch, errors = filecmp.cmpfiles(first, second, names, shallow=False)
        check(names == sorted(os.listdir(second)) and not mismatch and not errors,
              f"two runs give identical bytes ({len(names)} files; differing: {mismatch + errors})")
        for os_name in PLATFORMS:
            check_platform(os_name, first, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"package_test: {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
