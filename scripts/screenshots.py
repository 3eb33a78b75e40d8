#!/usr/bin/env python3
"""Makes the screenshots the AppStream data lists (data/screenshots) from the running program.

    python3 scripts/screenshots.py [PROGRAM] [FOLDER]

PROGRAM defaults to build/release/bin/vellumo, FOLDER to data/screenshots. The program runs on a
private desktop (X server, session bus, accessibility bus and tray host, a fresh home with one
transcribed meeting, a sound server), is walked through its screens as the packaging test walks them, and each
screen's window is saved as a PNG. Needs the desktop tests' tools (scripts/setup.sh --tests)."""

import os
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "packaging"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from private_desktop import PrivateDesktop, sound_server, sound_tools, why_it_cannot_run  # noqa: E402
from screens import Tour  # noqa: E402

TOOLS = ("Xvfb", "trayer", "xwininfo", "xdotool", "import", "dbus-daemon")


def listed():
    """The file names of the screenshots the AppStream data lists."""
    with open(os.path.join(ROOT, "data", "vellumo.metainfo.xml.in")) as f:
        text = f.read()
    images = ElementTree.fromstring(text.replace("@VELLUMO_RELEASES@", "")).findall("./screenshots/screenshot/image")
    return [os.path.basename(image.text.strip()) for image in images]


def main():
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release", "bin", "vellumo"))
    folder = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "data", "screenshots"))
    why = why_it_cannot_run(TOOLS + sound_tools())
    if why:
        print("screenshots: %s" % why, file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="vellumo-screenshots-") as work:
        shots = os.path.join(work, "shots")
        os.makedirs(shots)
        # A sound server with a microphone: the settings show no missing device.
        desktop = PrivateDesktop(os.path.join(work, "home"), accessibility=True, tray=True, key_repeat=False,
                                 sound=sound_server())
        try:
            tour = Tour(desktop, lambda arguments: desktop.launch(program, *arguments), shots)
            tour.archive()
        finally:
            desktop.close()
        os.makedirs(folder, exist_ok=True)
        for name in listed():
            shutil.copy(os.path.join(shots, name), os.path.join(folder, name))
            print(os.path.join(folder, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
