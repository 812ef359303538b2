#!/usr/bin/env python3
"""Drives a Windows window test program under wine on a virtual X display.

The program prints one status line after start-up and after every command it reads on stdin;
this driver sends commands, takes screenshots of the whole X display (xwd, ImageMagick) and
checks the pixels. Run with --inner it expects DISPLAY to be set; without, it restarts itself
under xvfb-run."""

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

    def __init__(self, save_as=None):
        xwd = subprocess.run(["xwd", "-root", "-silent"], check=True, stdout=subprocess.PIPE).stdout
        ppm = subprocess.run(["convert", "xwd:-", "-depth", "8", "ppm:-"], input=xwd, check=True,
                             stdout=subprocess.PIPE).stdout
        if save_as:
            subprocess.run(["convert", "xwd:-", save_as], input=xwd, check=True)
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


class WineProgram:
    """A Windows program speaking the one-line-per-command protocol."""

    def __init__(self, exe, prefix, args=()):
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEARCH="win64",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        self.proc = subprocess.Popen(["/usr/lib/wine/wine64", exe, *args], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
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
        return self.status

    def quit(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.flush()
        rc = self.proc.wait(timeout=60)
        if rc != 0:
            fail("program exit code %d" % rc)


def smoke(exe, prefix, shots):
    """Presenting, presses, double-clicks, ticks and the idle hidden window of WinChildWindow."""
    p = WineProgram(exe, prefix)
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
    if not close(shot.pixel(x + 10, y + 60), green) or not close(shot.pixel(x + 10, y + 20), red):
        fail("the changed band was not presented")
    s = p.send("rpress 20 30")
    if s["presses"] != "2" or s["right"] != "1":
        fail("right press not delivered: %s" % s)
    s = p.send("dbl 40 50")
    if s["presses"] != "3" or s["dbl"] != "1":
        fail("double-click not delivered as one press and one double-click: %s" % s)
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
    p.quit()
    print("smoke: ok", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--smoke", help="WinChildWindow test program")
    parser.add_argument("--shots", help="folder to keep screenshots in")
    parser.add_argument("--inner", action="store_true")
    args = parser.parse_args()
    for tool in ["xwd", "convert", "/usr/lib/wine/wine64"]:
        if not shutil.which(tool):
            fail("%s is missing (tools/install-deps installs it)" % tool)
    if not args.inner:
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable, os.path.abspath(__file__), "--inner"]
        cmd += sys.argv[1:]
        sys.exit(subprocess.run(cmd).returncode)
    prefix = tempfile.mkdtemp(prefix="kelvane-wine-window.")
    try:
        if args.smoke:
            smoke(args.smoke, prefix, args.shots)
    finally:
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix),
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    main()
