#!/usr/bin/env python3
"""The Windows kelvane-meter (under wine) against the Linux one on the same files.

Each build meters one folder of the same programme in several formats and writes every figure
as JSON. The figures must agree as printed; a difference of one in the last printed digit,
which the two systems' maths libraries can cause, is allowed and listed."""
import argparse
import decimal
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Names and paths differ between the systems by their separators; the outputs and options
# name the folders each run wrote to.
SKIPPED = {"input", "outputs", "options"}


class Printed(str):
    """A number as the tool printed it."""


# The tool prints figures with four decimals at most.
LAST_DIGIT = decimal.Decimal("0.0001")


def figures(value, where, out):
    """Every leaf of a JSON document by its path, numbers kept as their printed text."""
    if isinstance(value, dict):
        for key, item in value.items():
            if key not in SKIPPED:
                figures(item, f"{where}.{key}", out)
    elif isinstance(value, list):
        for index, item in enumerate(value):
            figures(item, f"{where}[{index}]", out)
    else:
        out[where] = value
    return out


def by_file(document):
    return {os.path.basename(f["input"].replace("\\", "/")): f for f in document["files"]}


def last_digit(text):
    exponent = decimal.Decimal(text).as_tuple().exponent
    return decimal.Decimal(1).scaleb(exponent)


def compare(linux, windows):
    """(differences allowed, differences not allowed, figures compared)"""
    near, far, count = [], [], 0
    for name in sorted(set(linux) | set(windows)):
        if name not in linux or name not in windows:
            far.append(f"{name}: metered by one build only")
            continue
        a = figures(linux[name], name, {})
        b = figures(windows[name], name, {})
        for where in sorted(set(a) | set(b)):
            count += 1
            x, y = a.get(where), b.get(where)
            if x == y:
                continue
            if isinstance(x, Printed) and isinstance(y, Printed):
                # Trailing zeros are not printed: the finer of the two shows the last digit.
                if abs(decimal.Decimal(x) - decimal.Decimal(y)) <= min(last_digit(x), last_digit(y), LAST_DIGIT):
                    near.append(f"{where}: Linux {x}, Windows {y}")
                    continue
            far.append(f"{where}: Linux {x}, Windows {y}")
    return near, far, count


def meter(command, folder, out, env=None):
    json_path = os.path.join(out, "figures.json")
    result = subprocess.run(command + [folder, "-o", out, "--json", json_path, "-j", "2"],
                            capture_output=True, text=True, env=env)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)}: exit {result.returncode}\n{result.stdout}\n{result.stderr}")
    with open(json_path, encoding="utf-8") as f:
        return json.load(f, parse_float=Printed, parse_int=Printed)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--linux", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--windows", default=os.path.join(ROOT, "build", "windows"))
    args = parser.parse_args()
    tool = os.path.join("tools", "kelvane-meter")
    with tempfile.TemporaryDirectory(prefix="kelvane-cross-") as scratch:
        folder = os.path.join(scratch, "sounds")
        os.mkdir(folder)
        subprocess.run([os.path.join(args.linux, "tests", "tool", "make_test_sounds"), folder],
                       check=True, stdout=subprocess.DEVNULL)
        linux = meter([os.path.join(args.linux, tool, "kelvane-meter")], folder, os.path.join(scratch, "linux"))
        windows = meter([os.path.join(ROOT, "tools", "wine-run"), os.path.join(args.windows, tool, "kelvane-meter.exe")],
                        folder, os.path.join(scratch, "windows"))
    near, far, count = compare(by_file(linux), by_file(windows))
    files = len(by_file(linux))
    print(f"cross_compare: {count} figures of {files} files compared ({', '.join(sorted(by_file(linux)))})")
    for line in near:
        print(f"  one in the last digit: {line}")
    for line in far:
        print(f"  DIFFERENT: {line}")
    print(f"{count - len(far)} passed, {len(far)} failed")
    return 1 if far else 0


if __name__ == "__main__":
    sys.exit(main())
