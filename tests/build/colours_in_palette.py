#!/usr/bin/env python3
"""Checks that the screens, the charts and the shell take every colour from Palette: no
ARGB literal (0x followed by eight hex digits) and no juce::Colour::fromRGB / fromRGBA
call appears under app/, panels/ or guide/ outside panels/common/Palette.h. Comments and
string literals are left out.

  colours_in_palette.py <source dir> [--selftest]

--selftest plants offenders in a copy of the folders (a literal in a chart, an alpha
literal in the shell, a fromRGB call in a screen) and expects each to be found, and the
unchanged copy to pass.
"""

import os
import re
import shutil
import sys
import tempfile

FOLDERS = ("app", "panels", "guide")
PALETTE = os.path.join("panels", "common", "Palette.h")
# Strings first so that a "//" inside one does not start a comment.
STRIP = re.compile(r'"(?:\\.|[^"\\\n])*"|//[^\n]*|/\*.*?\*/', re.DOTALL)
OFFENCE = re.compile(r"\b0[xX][0-9a-fA-F]{8}[uU]?\b|\bfromRGBA?\s*\(")


def offences(root):
    found = []
    for folder in FOLDERS:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                path = os.path.join(base, name)
                rel = os.path.relpath(path, root)
                if not name.endswith((".h", ".cpp")) or rel == PALETTE:
                    continue
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                # Keep the line breaks of what is stripped so that line numbers stay right.
                code = STRIP.sub(lambda m: "\n" * m.group(0).count("\n"), text)
                for match in OFFENCE.finditer(code):
                    line = code.count("\n", 0, match.start()) + 1
                    found.append(f"{rel}:{line}: colour {match.group(0).strip('( ')} outside Palette")
    return found


def selftest(source):
    ok = True
    with tempfile.TemporaryDirectory() as scratch:
        for folder in FOLDERS:
            if os.path.isdir(os.path.join(source, folder)):
                shutil.copytree(os.path.join(source, folder), os.path.join(scratch, folder))
        if offences(scratch):
            print("FAILED: the unchanged copy does not pass:", *offences(scratch), sep="\n  ")
            ok = False

        planted = {
            os.path.join("panels", "charts", "PlantedChart.cpp"):
                '// 0xff123456 in a comment and "0xff123456" in a string are no offence\n'
                "void paintPlanted (juce::Graphics& g)\n{\n    g.setColour (juce::Colour (0xff123456));\n}\n",
            os.path.join("app", "PlantedShell.h"):
                "#pragma once\ninline const juce::uint32 plantedShade = 0x80ABCDEFu;\n",
            os.path.join("panels", "realtime", "PlantedScreen.cpp"):
                "auto plantedColour() { return juce::Colour::fromRGB (1, 2, 3); }\n",
        }
        for rel, text in planted.items():
            with open(os.path.join(scratch, rel), "w", encoding="utf-8") as f:
                f.write(text)
        found = offences(scratch)
        expected = [os.path.join("panels", "charts", "PlantedChart.cpp") + ":4:",
                    os.path.join("app", "PlantedShell.h") + ":2:",
                    os.path.join("panels", "realtime", "PlantedScreen.cpp") + ":1:"]
        if len(found) != 3 or not all(any(f.startswith(e) for f in found) for e in expected):
            print("FAILED: the planted colours were not each found once:", *found, sep="\n  ")
            ok = False
    print("self-test passed" if ok else "self-test FAILED")
    return ok


def main():
    source = os.path.abspath(sys.argv[1])
    if "--selftest" in sys.argv[2:]:
        return 0 if selftest(source) else 1
    found = offences(source)
    for line in found:
        print("FAILED:", line)
    if found:
        return 1
    print("ok: every colour of app/, panels/ and guide/ comes from Palette")
    return 0


if __name__ == "__main__":
    sys.exit(main())
