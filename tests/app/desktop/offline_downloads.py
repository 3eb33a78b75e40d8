#!/usr/bin/env python3
"""A recorded meeting that waits for the speech model while the computer is offline, in the real
program on a private desktop, driven through the accessibility bus. The program runs in a network
namespace of its own with only the loopback interface, so no address outside the computer can be
reached (nor its name resolved) and its routing table has no way out:

  the meeting waits -> the rail lists the speech model, saying its download stopped because this
  computer is offline (not that the server could not be reached, nor an unknown failure) -> the
  log says so beside the transfer's own reason.

Usage: offline_downloads.py <vellumo program>
Exits 77 (skipped) when a tool or the speech fixture is missing, or when no network namespace can
be made here (it takes root or an unprivileged user namespace)."""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import SETTLED, ended_meta, sessions_folder, speech_fixture, write_meeting, write_settings  # noqa: E402
from private_desktop import (Accessibility, PrivateDesktop, check, containing, desktop_test, outline,  # noqa: E402
                             program_shown, text, wait_for)

TOOLS = ("Xvfb", "xdotool", "dbus-daemon", "unshare", "ip")
FOLDER = "2026.03.12-1400"
SPEECH_KEYS = ("speech.whisper-cpp-f16", "speech.whisper-cpp", "speech.parakeet-streaming")
# A name no resolver knows; offline it is not even asked for.
NOWHERE = "http://models.vellumo.invalid/speech.bin"
# Brings the namespace's loopback up (the program's own servers listen there) and runs the program.
OFFLINE = ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$0" "$@"']


def namespace_refusal():
    """Why no network namespace can be made here, or None."""
    try:
        made = subprocess.run(OFFLINE + ["true"], capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as error:
        return str(error)
    return None if made.returncode == 0 else (made.stderr.strip() or "unshare failed")


def write_home(desktop):
    write_settings(desktop, dict(SETTLED, diarizeSpeakers=False, semanticIndexEnabled=False, automaticSummary=False))
    source = os.path.join(desktop.work, "models.json")
    with open(source, "w") as f:
        json.dump({key: {"name": "speech.bin", "url": NOWHERE, "bytes": 1000, "sha256": "0" * 64}
                   for key in SPEECH_KEYS}, f)
    desktop.env["VELLUMO_TEST_MODEL_SOURCE"] = source
    write_meeting(sessions_folder(desktop), FOLDER,
                  ended_meta("offline-road", "2026-03-12T14:00:00Z", "2026-03-12T14:00:11Z", 11, {"mic": "mic.opus"}),
                  title="Offline sync", tracks={"mic.opus": speech_fixture()})


def road(program, work):
    with PrivateDesktop(work, accessibility=True) as desktop:
        write_home(desktop)
        offline = text("download.problem.offline")
        desktop.launch(program, through=OFFLINE)
        a11y = Accessibility(desktop.env)
        program_shown(a11y, desktop)
        # The download is tried a few times before it fails: give it time.
        check(wait_for(lambda: "download failed" in desktop.app_log(), 150, 0.5),
              "the speech model's download never failed:\n%s" % desktop.app_log()[-3000:])
        waiting = text("activity.modelDownload.waitingBecause").replace("%@", offline)
        check(wait_for(lambda: containing(a11y, waiting), 30, 0.5),
              "the rail does not say %r\n%s" % (waiting, outline(a11y)))
        for other in ("download.problem.unreachable", "download.problem.other"):
            check(not containing(a11y, text(other)), "the rail says %r while offline" % text(other))
        # The log keeps the transfer's own reason, and that the computer was offline.
        failed = [line for line in desktop.app_log().splitlines() if " download failed: " in line]
        check(failed and all(line.endswith(", offline") for line in failed),
              "the log does not say the computer was offline:\n%s" % "\n".join(failed))


def no_namespace():
    refusal = namespace_refusal()
    return refusal and "no network namespace can be made here: " + refusal


if __name__ == "__main__":
    sys.exit(desktop_test(road, TOOLS, "offline_downloads.py <vellumo program>", needs=(speech_fixture(),),
                          refusals=(no_namespace,),
                          done="offline: the rail said the speech model's download stopped because the computer "
                               "is offline, and the log said so"))
