#!/usr/bin/env python3
"""A recorded meeting that waits for the speaker model, in the real program on a private desktop,
driven through the accessibility bus. Speaker identification is on; the speech model is served
from a loopback server, the speaker model's address leads nowhere:

  the meeting waits -> the rail lists the speaker model with when it is tried again -> the
  meeting's page names the speaker model (not the speech model, which is there) -> the log
  names the model whose download failed -> "Transcribe Without Speaker Names" turns speaker
  identification off and the meeting is transcribed.

Usage: waiting_for_a_model.py <vellumo program>
Exits 77 (skipped) when a tool or the speech fixture it needs is missing."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import (SETTLED, ended_meta, sessions_folder, speech_fixture, unreachable_url,  # noqa: E402
                          write_meeting, write_settings)
from first_run import TestSpeechModel  # noqa: E402
from private_desktop import (Accessibility, PrivateDesktop, check, containing, desktop_test, named,  # noqa: E402
                             outline, program_shown, text, wait_for)

TOOLS = ("Xvfb", "xdotool", "dbus-daemon")
TITLE = "Budget sync"
FOLDER = "2026.03.12-1400"
# The speaker model's name as the program shows it (ModelKey's title).
SPEAKER_MODEL = text("model.name.speakers")
SPEECH_MODEL = text("model.name.transcription")


def write_home(desktop, model):
    write_settings(desktop, dict(SETTLED, diarizeSpeakers=True, semanticIndexEnabled=False, automaticSummary=False))
    # The speaker model is listed in the source, at an address where nothing answers.
    with open(model.manifest) as f:
        source = json.load(f)
    source["diarizer"] = {"name": "test-speakers.bin", "url": unreachable_url("test-speakers.bin"), "bytes": 1000,
                          "sha256": "0" * 64}
    with open(model.manifest, "w") as f:
        json.dump(source, f)
    return write_meeting(sessions_folder(desktop), FOLDER,
                         ended_meta("waiting-road", "2026-03-12T14:00:00Z", "2026-03-12T14:00:11Z", 11,
                                    {"mic": "mic.opus"}),
                         title=TITLE, tracks={"mic.opus": speech_fixture()})


def road(program, work):
    model = TestSpeechModel(work)
    try:
        with PrivateDesktop(work, accessibility=True) as desktop:
            desktop.env.update(model.env)
            folder = write_home(desktop, model)
            waiting = text("activity.waitingForNamedModel").replace("%@", SPEAKER_MODEL)
            desktop.launch(program)
            a11y = Accessibility(desktop.env)
            program_shown(a11y, desktop)
            # The rail lists the speaker model, with when it is tried again, instead of "nothing running".
            # The download is tried a few times before it fails: give it time.
            # It says why (the server is out of reach, this address leading nowhere) and when it is tried again.
            # (A machine with no route out at all is told it is offline.)
            told = [text("activity.modelDownload.waitingBecause").replace("%@", text(reason))
                    for reason in ("download.problem.unreachable", "download.problem.offline")]
            check(wait_for(lambda: any(containing(a11y, words) for words in told), 150, 0.5),
                  "the rail does not list the speaker model's download\n%s" % outline(a11y))
            check(containing(a11y, SPEAKER_MODEL), "the rail does not name the speaker model\n%s" % outline(a11y))
            check(not containing(a11y, text("rail.nothingRunning")), "the rail says nothing runs while the meeting waits")
            # The page names the model it waits for (not the speech model, which is there), with the ways on.
            row = wait_for(lambda: next((node for role, name, node in containing(a11y, TITLE)
                                         if role in ("list item", "push button") and name.startswith(TITLE)), None), 30)
            check(row, "the meeting has no row\n%s" % outline(a11y))
            a11y.click(row, desktop.env)
            check(wait_for(lambda: containing(a11y, waiting), 30),
                  "the page does not say %r\n%s" % (waiting, outline(a11y)))
            check(not containing(a11y, SPEECH_MODEL + " not downloaded"), "the speech model is said to be missing")
            check(wait_for(lambda: named(a11y, "push button", text("transcript.state.downloadNow")), 30),
                  "the page offers no new try of the download\n%s" % outline(a11y))
            without = wait_for(lambda: named(a11y, "push button", text("transcript.state.withoutSpeakers")), 30)
            check(without, "the page offers no transcription without speaker names\n%s" % outline(a11y))
            # The log names the model whose download failed.
            check(wait_for(lambda: "diarizer download failed" in desktop.app_log(), 30),
                  "the log does not name the model that failed:\n%s" % desktop.app_log()[-3000:])
            check("model download failed" not in desktop.app_log(), "the log still has an unnamed model failure")
            # The way on: speaker identification off, and the meeting is transcribed now.
            a11y.press(without)
            check(wait_for(lambda: os.path.exists(os.path.join(folder, "transcript.json")), 180, 0.5),
                  "the meeting was not transcribed without speaker names")
            check(desktop.settings().get("diarizeSpeakers") is False,
                  "speaker identification is still on: %s" % desktop.settings())
    finally:
        model.close()


if __name__ == "__main__":
    sys.exit(desktop_test(road, TOOLS, "waiting_for_a_model.py <vellumo program>", needs=(speech_fixture(),),
                          done="waiting for a model: the row, the page and the rail named the speaker model, the "
                               "log named it, and the meeting was transcribed without speaker names"))
