#!/usr/bin/env python3
"""Runs qmllint over every QML module of the program (the build's all_qmllint_json target,
which knows each module's import paths and resources) and fails on any warning.

One message is not ours to mend and is let through by its exact text: Debian's
qml6-module-qt5compat-graphicaleffects 6.4 leaves out the type file of its private
submodule, so every file importing Qt5Compat.GraphicalEffects gets "QML types file does
not exist: …/GraphicalEffects/private/plugins.qmltypes" and the note that importing the
module had warnings. Anything else fails, including other warnings on that import."""

import glob
import json
import os
import subprocess
import sys

PACKAGING_GAP = "Qt5Compat/GraphicalEffects/private/plugins.qmltypes"


def known_packaging_gap(message, all_messages):
    text = message.get("message", "")
    if text.startswith("QML types file does not exist:") and text.endswith(PACKAGING_GAP):
        return True
    # The summary line on the import itself, when the gap is the only thing it reports.
    gap_reported = any(m.get("message", "").endswith(PACKAGING_GAP) for m in all_messages)
    return gap_reported and text == 'Warnings occurred while importing module "Qt5Compat.GraphicalEffects":'


def main():
    build_dir = sys.argv[1]
    for stale in glob.glob(os.path.join(build_dir, "*_qmllint.json")):
        os.remove(stale)
    # qmllint exits with an error on any warning; the reports say which.
    subprocess.run(["cmake", "--build", build_dir, "--target", "all_qmllint_json", "--", "-k", "0"],
                   stdout=subprocess.DEVNULL, check=False)
    reports = sorted(glob.glob(os.path.join(build_dir, "*_qmllint.json")))
    if not reports:
        print("qmllint wrote no report")
        return 1
    files = 0
    warnings = []
    for report in reports:
        with open(report, encoding="utf-8") as stream:
            data = json.load(stream)
        for entry in data.get("files", []):
            files += 1
            if not entry.get("success", False) and not entry.get("warnings"):
                warnings.append(f"{entry.get('filename')}: qmllint could not read the file")
            messages = entry.get("warnings", [])
            for message in messages:
                if message.get("type") == "info" or known_packaging_gap(message, messages):
                    continue
                where = f"{entry.get('filename')}:{message.get('line', '?')}:{message.get('column', '?')}"
                warnings.append(f"{where}: {message.get('type', '')}: {message.get('message', '')}")
    for warning in warnings:
        print(warning)
    print(f"{files} QML files, {len(warnings)} warnings")
    return 1 if warnings or files == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
