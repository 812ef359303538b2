#!/usr/bin/env python3
"""Drives an editor test host on a virtual X display and checks what the screen shows.

The hosts (our Windows host under wine, the JUCE host on Linux) print one status line after
start-up and after every command they read on stdin; this driver sends commands, takes
screenshots of the whole X display (xwd or import, ImageMagick), presses with the host's own
window messages (wine) or with xdotool (Linux), and checks the pixels. Run with --inner it expects
DISPLAY to be set; without, it restarts itself under xvfb-run."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


class Screenshot:
    """The X display's root window as RGB pixels."""

    tool = "xwd"

    def __init__(self, save_as=None, crop=None):
        if Screenshot.tool == "import":
            raw, kind = subprocess.run(["import", "-window", "root", "miff:-"], check=True,
                                       stdout=subprocess.PIPE).stdout, "miff:-"
        else:
            raw, kind = subprocess.run(["xwd", "-root", "-silent"], check=True, stdout=subprocess.PIPE).stdout, "xwd:-"
        ppm = subprocess.run(["convert", kind, "-depth", "8", "ppm:-"], input=raw, check=True,
                             stdout=subprocess.PIPE).stdout
        if save_as:
            geometry = ["-crop", "%dx%d+%d+%d" % crop, "+repage"] if crop else []
            subprocess.run(["convert", kind, *geometry, save_as], input=raw, check=True)
        fields, offset = [], 0
        while len(fields) < 4:  # P6 width height maxval, each followed by one whitespace byte
            while ppm[offset:offset + 1].isspace() or ppm[offset:offset + 1] == b"#":
                if ppm[offset:offset + 1] == b"#":  # a comment runs to the end of its line
                    offset = ppm.index(b"\n", offset)
                offset += 1
            end = offset
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[offset:end])
            offset = end
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[offset + 1:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x, y, w, h):
        """The pixels of a rectangle as bytes, for comparing two screenshots."""
        rows = []
        for row in range(y, y + h):
            i = (row * self.width + x) * 3
            rows.append(self.data[i:i + w * 3])
        return b"".join(rows)


def close(a, b, tolerance=8):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


class Program:
    """A test program speaking the one-line-per-command protocol."""

    def __init__(self, cmd, env=None, cwd=None):
        self.proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.status = self.read()

    def read(self):
        while True:
            line = self.proc.stdout.readline()
            if not line:
                fail("program ended early (exit %s)" % self.proc.wait())
            line = line.strip()
            if line.startswith("FAIL"):
                fail(line)
            if line.startswith(("OPEN", "STATE", "READY")):
                return self.fields(line)
            print("  " + line, flush=True)

    @staticmethod
    def fields(line):
        return dict(re.findall(r"(\w+)=(\S+)", line))

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        self.status = self.read()
        self.status.update(self.process_counts())
        return self.status

    def process_counts(self):
        """Resident memory and open descriptors of the program's process, as Linux sees it
        (under wine the Windows program is this Linux process)."""
        counts = {}
        try:
            with open("/proc/%d/status" % self.proc.pid) as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        counts["rss_kb"] = line.split()[1]
            counts["fds"] = str(len(os.listdir("/proc/%d/fd" % self.proc.pid)))
        except OSError:
            pass
        return counts

    def quit(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.flush()
        rc = self.proc.wait(timeout=60)
        if rc != 0:
            fail("program exit code %d" % rc)


def wine_env(prefix):
    return dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEARCH="win64", WINEDLLOVERRIDES="mscoree,mshtml=")


def make_prefix():
    """A fresh prefix of the test's own (its desktop is tied to this display), made before any
    program runs: one made on a busy machine now and then comes out without kernel32.dll, so it
    is checked and made again."""
    for _ in range(3):
        prefix = tempfile.mkdtemp(prefix="kelvane-wine-window.")
        env = wine_env(prefix)
        subprocess.run(["/usr/lib/wine/wine64", "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=env)
        kernel32 = os.path.join(prefix, "drive_c/windows/system32/kernel32.dll")
        if os.path.exists(kernel32) and os.path.getsize(kernel32) > 0:
            return prefix
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        shutil.rmtree(prefix, ignore_errors=True)
    fail("could not make a wine prefix")


def WineProgram(exe, prefix, args=()):
    return Program(["/usr/lib/wine/wine64", exe, *args], env=wine_env(prefix))


class WinePresses:
    """Presses as window messages posted by the wine host to the editor's window."""

    def __init__(self, program):
        self.p = program

    def press(self, x, y, button=1):
        self.p.send("%s %d %d" % ("rpress" if button == 3 else "press", x, y))

    def double_click(self, x, y):
        self.p.send("dblclick %d %d" % (x, y))


class XdotoolPresses:
    """Real presses of the X pointer (XTest) at the editor's place on the screen."""

    def __init__(self, program, ox, oy):
        self.p, self.ox, self.oy = program, ox, oy

    def press(self, x, y, button=1):
        subprocess.run(["xdotool", "mousemove", "--sync", str(self.ox + x), str(self.oy + y), "click", str(button)],
                       check=True)
        self.p.send("pump 100")

    def double_click(self, x, y):
        subprocess.run(["xdotool", "mousemove", "--sync", str(self.ox + x), str(self.oy + y), "click", "--repeat", "2",
                        "--delay", "60", "1"], check=True)
        self.p.send("pump 100")


def smoke(exe, prefix, shots, args=()):
    """IGraphicsWin: presenting, presses, double-clicks, scale, ticks and the idle hidden window."""
    p = WineProgram(exe, prefix, args)
    s = p.status
    x, y = int(s["x"]), int(s["y"])
    print("window at (%d, %d), pacing %s, %s ticks in the first 0.5 s" % (x, y, s["pacing"], s["ticks"]), flush=True)
    if int(s["ticks"]) < 5:
        fail("too few ticks: %s" % s["ticks"])
    shot = Screenshot()
    red, blue, green = (255, 0, 0), (0, 0, 255), (0, 255, 0)
    for px, py, want in [(10, 100, red), (250, 100, blue), (10, 810, red), (250, 810, blue), (130, 20, green)]:
        got = shot.pixel(x + px, y + py)
        if not close(got, want):
            fail("pixel (%d, %d) of the window is %s, expected %s" % (px, py, got, want))
    for px, py in [(-3, 100), (261, 100)]:  # outside the child: the host's black
        if close(shot.pixel(x + px, y + py), red) or close(shot.pixel(x + px, y + py), blue):
            fail("the child window is larger than 260 x 820")
    s = p.send("press 130 100")
    if s["presses"] != "1" or s["x"] != "130.0" or s["y"] != "100.0":
        fail("left press not delivered: %s" % s)
    p.send("pump 200")
    shot = Screenshot(os.path.join(shots, "smoke.png") if shots else None)
    for py, want in [(20, red), (60, green), (100, red), (400, red), (790, red)]:
        if not close(shot.pixel(x + 10, y + py), want):
            fail("after the band moved, row %d shows %s, expected %s" % (py, shot.pixel(x + 10, y + py), want))
    s = p.send("rpress 20 30")
    if s["presses"] != "2" or s["right"] != "1":
        fail("right press not delivered: %s" % s)
    s = p.send("mpress 25 35")
    if s["presses"] != "3" or s["right"] != "0" or (s["x"], s["y"]) != ("25.0", "35.0"):
        fail("middle press not delivered: %s" % s)
    s = p.send("dbl 40 50")
    if s["presses"] != "4" or s["dbl"] != "1":
        fail("double-click not delivered as one press and one double-click: %s" % s)
    # A new scale resizes the window; presses come back in logical pixels.
    s = p.send("scale 2")
    if (s["w"], s["h"]) != ("520", "1640"):
        fail("at scale 2 the window is %s x %s, not 520 x 1640" % (s["w"], s["h"]))
    s = p.send("press 100 200")
    if (s["x"], s["y"]) != ("50.0", "100.0"):
        fail("a press at device (100, 200) at scale 2 arrived at (%s, %s)" % (s["x"], s["y"]))
    s = p.send("scale 1")
    if (s["w"], s["h"]) != ("260", "820"):
        fail("back at scale 1 the window is %s x %s" % (s["w"], s["h"]))
    p.send("hide")
    before = int(p.send("pump 1000")["ticks"])
    after = int(p.send("pump 1000")["ticks"])
    if after - before > 2:
        fail("a hidden window still ticks (%d ticks in 1 s)" % (after - before))
    p.send("show")
    s = p.send("pump 500")
    if int(s["ticks"]) - after < 5:
        fail("ticks did not resume after showing the window again")
    for _ in range(50):
        p.send("reopen")
    s = p.send("pump 300")
    if int(s["ticks"]) < 5:
        fail("no ticks after reopening")
    before = int(p.send("destroyparent")["ticks"])
    if int(p.send("pump 500")["ticks"]) > before + 1:
        fail("a window destroyed with the host's parent still ticks")
    p.quit()
    if "--window-timer" in args and s["pacing"] != "window-timer":
        fail("without a tick thread the window is paced by %s" % s["pacing"])
    print("smoke (%s): ok" % s["pacing"], flush=True)


MAGENTA = (255, 0, 255)
FLOAT_BLUE = (46, 123, 255)
RESET_AT = (130, 777)   # inside the Reset area (65.6 .. 194.4, 761.9 .. 792.4)
FLOAT_AT = (130, 710)   # inside the Float area (109.4 .. 150.6, 700.3 .. 720.3)
FLOAT_MARK = (115, 709)  # inside the Float indicator (113.6 .. 118.2, 707.1 .. 712.3)
PEAK_READOUT = (48, 165, 38, 22)  # left maximum-peak readout: x, y, w, h
LEVEL_TABLE = [547, 628, 710, 792, 870, 953, 1031, 1103, 1176, 1245, 1310, 1374, 1438, 1501, 1565, 1629, 1694]


def level_to_y(db):
    u = min(max(-db, 0.0), 48.0) / 3.0
    k = min(int(u), 15)
    return (LEVEL_TABLE[k] + (LEVEL_TABLE[k + 1] - LEVEL_TABLE[k]) * (u - k)) * 0.400390625


def lit_top(before, after, ox, oy, column, run=12):
    """The first row of the level scale from which a bar column differs between two shots for a
    run of rows (a lone marker line does not count)."""
    changed = [sum(abs(p - q) for p, q in zip(before.pixel(ox + column, oy + row), after.pixel(ox + column, oy + row)))
               > 40 for row in range(219, 679)]
    for i in range(len(changed) - run):
        if all(changed[i:i + run]):
            return 219 + i
    return None


def count_red(shot, ox, oy, box):
    x, y, w, h = box
    return sum(1 for j in range(h) for i in range(w)
               if (lambda p: p[0] > 180 and p[1] < 110 and p[2] < 110)(shot.pixel(ox + x + i, oy + y + j)))


def check_editor(p, presses, shot_name, shots, leak_keys):
    """The whole plug-in in a host: placement, live bars, Reset, Float, reopening."""
    s = p.status
    ox, oy = int(s["x"]), int(s["y"])
    if (s["w"], s["h"]) != ("260", "820"):
        fail("the editor is not 260 x 820: %s" % s)
    # The host paints its window and the editor its first frames (a loaded machine may be slow).
    for _ in range(50):
        silent = Screenshot()
        if not close(silent.pixel(ox + 2, oy + 2), MAGENTA, 24) and close(silent.pixel(ox + 263, oy + 400), MAGENTA, 24):
            break
        p.send("pump 100")
    p.send("pump 300")
    silent = Screenshot()
    # Place and size: the host's magenta shows right of and below the view, not inside it.
    for px, py, inside in [(2, 2, True), (257, 817, True), (263, 400, False), (130, 823, False)]:
        is_magenta = close(silent.pixel(ox + px, oy + py), MAGENTA, 24)
        if is_magenta == inside:
            fail("pixel (%d, %d) should %sbe the host's background" % (px, py, "not " if inside else ""))
    colours = {silent.pixel(ox + x, oy + y) for x in range(0, 260, 5) for y in range(0, 820, 5)}
    if len(colours) < 40:
        fail("the editor shows only %d colours: no faceplate?" % len(colours))

    # A steady tone: left at -6 dBFS peak, right at -20. The meter's RMS reads a sine at its peak
    # level (3.01 dB offset), so the RMS bars stand at -6 and -20 dB.
    p.send("tone 0.5 0.1")
    p.send("pump 3000")
    playing = Screenshot(os.path.join(shots, shot_name) if shots else None, (260, 820, ox, oy))
    for name, column, db in [("left", 66, -6.0), ("right", 195, -20.0)]:
        top = lit_top(silent, playing, ox, oy, column)
        want = level_to_y(db)
        print("%s RMS bar lit from y=%s (level %.1f dB is at y=%.1f)" % (name, top, db, want), flush=True)
        if top is None or abs(top - want) > 16:
            fail("the %s RMS bar does not show the %.1f dB that was played" % (name, db))
    # Moving: with the channels swapped the bars travel over several frames.
    p.send("tone 0.1 0.5")
    bars = [Screenshot().region(ox, oy + 219, 260, 460) for _ in range(3) if p.send("pump 120")]
    if bars[0] == bars[1] or bars[1] == bars[2]:
        fail("the bars do not move while the level changes")

    # A peak above 0 dB turns the maximum-peak readout red; Reset brings it back to the tone's
    # -6 dB, drawn white.
    p.send("tone 1.2 1.2")
    p.send("pump 300")
    p.send("tone 0.5 0.1")
    p.send("pump 500")
    if count_red(Screenshot(), ox, oy, PEAK_READOUT) < 10:
        fail("the maximum-peak readout is not red after a peak above 0 dB")
    presses.press(*RESET_AT)
    p.send("pump 500")
    after_reset = Screenshot()
    if count_red(after_reset, ox, oy, PEAK_READOUT) > 2:
        fail("Reset did not clear the maximum peak")

    # Float: on for a new instance; a press turns it off, a double-click toggles once, a
    # right-button press acts like a left one.
    def float_on():
        p.send("pump 150")
        return close(Screenshot().pixel(ox + FLOAT_MARK[0], oy + FLOAT_MARK[1]), FLOAT_BLUE, 30)
    if not float_on():
        fail("the Float indicator is not shown on a new instance")
    presses.press(*FLOAT_AT)
    if float_on():
        fail("a press on Float did not turn it off")
    presses.double_click(*FLOAT_AT)
    if not float_on():
        fail("a double-click on Float did not toggle it exactly once")
    presses.press(*FLOAT_AT, button=3)
    if float_on():
        fail("a right-button press on Float did not toggle it")
    presses.press(151, 710)  # just outside the area
    if float_on():
        fail("a press outside the Float area toggled it")

    # Closing and reopening: nothing leaks, the Float setting survives.
    p.send("reopen 5")
    base = p.send("pump 300")
    s = p.send("reopen 50")
    s = p.send("pump 300")
    print("after 50 reopenings: " + ", ".join("%s %s -> %s" % (k, base[k], s[k]) for k, _ in leak_keys), flush=True)
    for key, slack in leak_keys:
        if int(s[key]) - int(base[key]) > slack:
            fail("%s grew from %s to %s over 50 reopenings" % (key, base[key], s[key]))
    if (s["w"], s["h"]) != ("260", "820"):
        fail("the reopened editor is not 260 x 820: %s" % s)
    if float_on():
        fail("the Float setting did not survive closing and reopening")
    shot = Screenshot()
    if lit_top(silent, shot, ox, oy, 66) is None:
        fail("the reopened editor does not show the measurements")
    return shot


BACKGROUND = (8, 10, 12)


def widened(p):
    """A host that makes the editor's window wider than the view without asking it (392 x 820
    for the 260 x 820 view): the editor stays top left, the rest shows its background colour and
    stays so while the meter moves, and the host's own window begins where ours ends."""
    before = Screenshot()
    s = p.send("widen 392 820")
    ox, oy = int(s["x"]), int(s["y"])
    if (s["w"], s["h"]) != ("392", "820"):
        fail("the widened editor window is %s x %s, not 392 x 820" % (s["w"], s["h"]))
    for wait in (0, 500):  # at once, and after half a second of moving bars
        if wait:
            p.send("pump %d" % wait)
        shot = Screenshot()
        strip = [(x, y) for x in range(261, 392, 13) for y in range(0, 820, 41)] + [(260, 0), (391, 819)]
        wrong = [(x, y, shot.pixel(ox + x, oy + y)) for x, y in strip
                 if not close(shot.pixel(ox + x, oy + y), BACKGROUND, 4)]
        if wrong:
            fail("beyond the view the widened window is not the background colour: %s" % wrong[:5])
        if not close(shot.pixel(ox + 395, oy + 400), MAGENTA, 24):
            fail("the host's window does not begin right of the widened editor window")
        faceplate = [(x, y) for x in range(4, 256, 9) for y in range(4, 75, 7)]
        moved = sum(1 for x, y in faceplate if not close(before.pixel(ox + x, oy + y), shot.pixel(ox + x, oy + y), 48))
        if moved > len(faceplate) // 10:
            fail("widening the window moved or spoilt the editor (%d of %d points differ)" % (moved, len(faceplate)))
    print("widened to 392 x 820: the strip shows the background colour", flush=True)


def wine_editor(exe, bundle, prefix, shots):
    p = WineProgram(exe, prefix, ["Z:" + os.path.abspath(bundle).replace("/", "\\")])
    s = p.status
    print("wine: editor at (%s, %s), %s x %s, view %s x %s" % (s["x"], s["y"], s["w"], s["h"], s["view_w"],
                                                             s["view_h"]), flush=True)
    if (s["view_w"], s["view_h"], s["children"]) != ("260", "820", "1"):
        fail("the view is not one 260 x 820 child window: %s" % s)
    if s["class"] != "KelvaneMeterWindow":  # the plug-in names its window class, not the platform code
        fail("the editor's window class is %s" % s["class"])
    at1 = check_editor(p, WinePresses(p), "editor-wine.png", shots,
                       [("handles", 4), ("gdi", 4), ("user", 2), ("children", 0), ("private_kb", 8192),
                        ("rss_kb", 16384), ("fds", 2)])
    widened(p)
    # The host's content scale: twice as many device pixels, the same picture (set twice, as
    # hosts do). The host's window shows the top left of it.
    s = p.send("scale2")
    if (s["w"], s["h"]) != ("520", "1640"):
        fail("at content scale 2 the editor window is %s x %s, not 520 x 1640" % (s["w"], s["h"]))
    at2 = Screenshot()
    ox, oy = int(s["x"]), int(s["y"])
    faceplate = [(x, y) for x in range(4, 150, 9) for y in range(4, 75, 7)]
    differ = sum(1 for x, y in faceplate if not close(at1.pixel(ox + x, oy + y), at2.pixel(ox + 2 * x, oy + 2 * y), 48))
    if differ > len(faceplate) // 10:
        fail("at content scale 2, %d of %d faceplate points differ from scale 1" % (differ, len(faceplate)))
    p.quit()
    print("wine editor: ok", flush=True)


def juce_editor(exe, bundle, shots):
    Screenshot.tool = "import"
    p = Program([exe, os.path.abspath(bundle)])
    s = p.status
    print("juce: editor at (%s, %s), %s x %s" % (s["x"], s["y"], s["w"], s["h"]), flush=True)
    check_editor(p, XdotoolPresses(p, int(s["x"]), int(s["y"])), "editor-x11.png", shots,
                 [("fds", 2), ("rss_kb", 16384)])
    p.quit()
    print("juce editor: ok", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--smoke", help="WinChildWindow test program")
    parser.add_argument("--host", help="the wine editor host program")
    parser.add_argument("--juce", help="the JUCE editor host program")
    parser.add_argument("--bundle", help="the plug-in bundle")
    parser.add_argument("--shots", help="folder to keep screenshots in")
    parser.add_argument("--inner", action="store_true")
    args = parser.parse_args()
    for tool in ["xwd", "convert", "/usr/lib/wine/wine64"]:
        if not shutil.which(tool):
            fail("%s is missing (tools/install-deps installs it)" % tool)
    if not args.inner:
        # -a looks for a free display from -n on; a start of our own keeps parallel runs apart.
        start = 100 + os.getpid() % 800
        cmd = ["xvfb-run", "-a", "-n", str(start), "-s", "-screen 0 1280x1024x24", sys.executable,
               os.path.abspath(__file__), "--inner"]
        cmd += sys.argv[1:]
        sys.exit(subprocess.run(cmd).returncode)
    prefix = make_prefix() if args.smoke or args.host else tempfile.mkdtemp(prefix="kelvane-wine-window.")
    try:
        if args.smoke:
            smoke(args.smoke, prefix, args.shots)
            smoke(args.smoke, prefix, None, ["--window-timer"])  # no tick thread to be had
        if args.host:
            wine_editor(args.host, args.bundle, prefix, args.shots)
        if args.juce:
            juce_editor(args.juce, args.bundle, args.shots)
    finally:
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=wine_env(prefix), stderr=subprocess.DEVNULL)
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    main()
