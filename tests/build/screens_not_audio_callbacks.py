#!/usr/bin/env python3
"""Checks that no class under panels/ is an audio callback: the audio paths live in the
engine, and a screen owns and registers one of them.

  screens_not_audio_callbacks.py <source dir> <build dir> [--selftest]

Two checks:
  1. text: no base clause under panels/ names juce::AudioIODeviceCallback (any class, in a
     header or a source file, nested or in an anonymous namespace);
  2. compiled: every class declared at namespace level in a panels/ header, with a base
     clause, is checked with std::is_base_of against juce::AudioIODeviceCallback, so a
     screen that derives from an engine callback class is caught too. The headers are
     compiled with the flags the build gives the screens (compile_commands.json).

--selftest plants both kinds of offender in a copy of panels/ and expects both checks to
fail on them, and to pass without them.
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

BASE_CLAUSE = re.compile(r"\b(?:public|protected|private)\s+(?:virtual\s+)?(?:::)?(?:juce\s*::\s*)?AudioIODeviceCallback\b")
CLASS_WITH_BASES = re.compile(r"^(?:class|struct)\s+(\w+)\s*(?:final\s*)?:(?!:)", re.MULTILINE)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.DOTALL)


def source_files(panels):
    for root, _, files in os.walk(panels):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(root, name)


def text_check(panels):
    failures = []
    for path in source_files(panels):
        with open(path, encoding="utf-8") as f:
            text = COMMENT.sub("", f.read())
        for match in BASE_CLAUSE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            failures.append(f"{os.path.relpath(path, os.path.dirname(panels))}:{line}: derives from juce::AudioIODeviceCallback")
    return failures


def screen_compile_command(build):
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    for entry in entries:
        if "/panels/" in entry["file"] and "/panels/charts/" not in entry["file"] and "/panels/common/" not in entry["file"]:
            return entry
    raise SystemExit("no compile command of a screen in compile_commands.json")


def compiled_check(panels, build, include_root=None):
    """include_root: a directory holding a panels/ folder to look in first (the self-test's copy)."""
    headers, classes = [], []
    for path in source_files(panels):
        if not path.endswith(".h"):
            continue
        rel = os.path.relpath(path, os.path.dirname(panels))
        headers.append(rel)
        with open(path, encoding="utf-8") as f:
            text = COMMENT.sub("", f.read())
        classes += [(rel, name) for name in CLASS_WITH_BASES.findall(text)]

    entry = screen_compile_command(build)
    args = shlex.split(entry["command"])
    kept, skip = [], False
    for i, a in enumerate(args[1:], 1):
        if skip:
            skip = False
            continue
        if a in ("-o", "-include"):
            skip = True
            continue
        if a in ("-c", entry["file"]) or a == "-Winvalid-pch":
            continue
        kept.append(a)

    with tempfile.TemporaryDirectory() as scratch:
        unit = os.path.join(scratch, "screens_not_audio_callbacks.cpp")
        with open(unit, "w", encoding="utf-8") as f:
            f.write("#include <type_traits>\n#include <juce_audio_devices/juce_audio_devices.h>\n")
            for h in headers:
                f.write(f'#include "{h}"\n')
            for rel, name in classes:
                f.write(f"static_assert (! std::is_base_of_v<juce::AudioIODeviceCallback, {name}>, "
                        f"\"{rel}: {name} derives from juce::AudioIODeviceCallback\");\n")
        # The session screens (panels/session/) also see the session layer: their library's
        # include root comes after the screens' own.
        session_screens = os.path.join(os.path.abspath(build), "layers", "session_screens")
        command = ([args[0]] + ([f"-I{include_root}"] if include_root else []) + kept + [f"-I{session_screens}"]
                   + ["-fsyntax-only", "-x", "c++", unit])
        result = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
    if result.returncode == 0:
        return [], len(classes)
    lines = [l for l in result.stderr.splitlines() if "derives from juce::AudioIODeviceCallback" in l]
    return (lines or [result.stderr[-4000:]]), len(classes)


def run(panels, build, include_root=None):
    failures = text_check(panels)
    compiled, count = compiled_check(panels, build, include_root)
    return failures, compiled, count


def selftest(source, build):
    ok = True
    with tempfile.TemporaryDirectory() as scratch:
        panels = os.path.join(scratch, "panels")
        shutil.copytree(os.path.join(source, "panels"), panels)

        text, compiled, _ = run(panels, build, scratch)
        if text or compiled:
            print("FAILED: the unchanged copy of panels/ does not pass:", *(text + compiled), sep="\n  ")
            ok = False

        planted = os.path.join(panels, "realtime", "PlantedPanels.h")
        with open(planted, "w", encoding="utf-8") as f:
            f.write('#pragma once\n#include "engine/audio/PinkNoisePlayer.h"\n#include <juce_gui_basics/juce_gui_basics.h>\n'
                    "// public juce::AudioIODeviceCallback in a comment is no offence\n"
                    "class PlantedIndirect : public juce::Component,\n"
                    "                        public PinkNoisePlayer\n{\npublic:\n    PlantedIndirect() : PinkNoisePlayer (mic) {}\n"
                    "    std::atomic<int> mic { 0 };\n};\n")
        text, compiled, _ = run(panels, build, scratch)
        if text or not any("PlantedIndirect" in l for l in compiled):
            print("FAILED: a screen deriving from an engine callback class was not caught by the compiled check")
            ok = False

        os.remove(planted)
        with open(os.path.join(panels, "realtime", "Planted.cpp"), "w", encoding="utf-8") as f:
            f.write("namespace\n{\n    struct Hidden : juce::Component,\n                    private\n"
                    "                    juce::AudioIODeviceCallback\n    {\n    };\n}\n")
        text, compiled, _ = run(panels, build, scratch)
        if len(text) != 1 or "Planted.cpp:4" not in text[0] or compiled:
            print("FAILED: a nested callback class in a source file was not found by the text check:", text, compiled)
            ok = False
    print("self-test passed" if ok else "self-test FAILED")
    return ok


def main():
    source, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if "--selftest" in sys.argv[3:]:
        return 0 if selftest(source, build) else 1
    text, compiled, count = run(os.path.join(source, "panels"), build)
    for line in text + compiled:
        print("FAILED:", line)
    if text or compiled:
        return 1
    print(f"ok: no class under panels/ is an audio callback ({count} classes with bases checked)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
