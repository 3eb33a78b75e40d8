#!/usr/bin/env python3
"""Records a meeting from the main window of the real program on a desktop without a tray (as
on a desktop that shows no tray icons), driven through the accessibility bus: a private X
server without a tray host, a private session bus with the accessibility bus, and a private
PulseAudio server whose microphone plays synthetic speech, and loopback servers for the
random-weight speech model the program fetches.

  the window opens with the recording block in its sidebar -> press its record button
  -> the window's recorder shows the running time, which moves, and a stop button
  -> switch the live transcript on in the recorder -> live lines (noise words) arrive piece by
     piece in the window while the recording runs
  -> choose the meetings list -> press the sidebar's recording card over the bus -> the
     recorder is back
  -> press stop -> the rail shows the meeting's transcription job until its transcript is
     written, and the meeting's page then shows the transcript; the meeting's folder holds both
     tracks and meta.json, the recorder goes, and the window shows the finished meeting.

Usage: window_recorder.py <vellumo program> [screenshot folder]
Exits 77 (skipped) when a tool it needs is missing."""

import calendar
import os
import subprocess
import sys
import time

TOOLS = ("Xvfb", "xdotool", "xwininfo", "import", "dbus-daemon", "paplay", "espeak-ng", "sox")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import SETTLED, fixtures_folder, write_settings  # noqa: E402
from first_run import TestSpeechModel  # noqa: E402
from private_desktop import (Accessibility, PrivateDesktop, check, check_live_transcript, containing,  # noqa: E402
                             desktop_test, ended_meeting, named, text, wait_for, watch_rail_jobs)
from private_desktop import sound_server, sound_tools  # noqa: E402,F401

CLOCK = r".*\b\d{1,2}:\d{2}(:\d{2})?"
VOICE_ACTIVITY = os.path.join(fixtures_folder(), "whisper", "for-tests-silero-v6.2.0-ggml.bin")


def job_seconds(log):
    """How long the transcription job after the stop ran, from the program's log: its first track
    begun to its last segment written (whole seconds, as the log stamps them in UTC); None when the
    log shows no such job."""
    stamps = {}
    for line in log.splitlines():
        for key, mark in (("begun", "  transcribing "), ("done", "  done: ")):
            if mark in line and key not in stamps:
                stamps[key] = line.split()[0]
    if len(stamps) < 2:
        return None
    moment = lambda stamp: calendar.timegm(time.strptime(stamp, "%Y-%m-%dT%H:%M:%SZ"))
    return moment(stamps["done"]) - moment(stamps["begun"])


def shown_clock(a11y):
    """A running time the window shows: the tray panel's hidden window has one too."""
    return next(iter(a11y.find_all(a11y.application(), "label", CLOCK, shown=True)), None)


def road(program, work, shots=None):
    shots = shots or work
    os.makedirs(shots, exist_ok=True)
    model = TestSpeechModel(work)
    try:
        with PrivateDesktop(work, accessibility=True, sound=sound_server()) as desktop:
            desktop.env.update(model.env)
            write_settings(desktop, dict(SETTLED, liveTranscriptOn=False))
            voice = os.path.join(work, "speech.wav")
            subprocess.run(["espeak-ng", "-v", "en", "-s", "140", "-w", voice,
                            "Good morning everyone. The launch moves to the second week of March, because the "
                            "installer still needs testing on older machines. The budget is on track."],
                           check=True, capture_output=True)
            # Played five times: the live transcriber hands out a track's first piece once about 35 s
            # of it are buffered.
            often = os.path.join(work, "speech-often.wav")
            subprocess.run(["sox"] + [voice] * 5 + [often], check=True, capture_output=True)

            desktop.launch(program, output="vellumo.out")
            shown_window = wait_for(desktop.main_window, 60)
            check(shown_window, "without a tray the window did not open")
            window = shown_window[4]
            a11y = Accessibility(desktop.env)
            check(wait_for(a11y.application, 30), "the program is not on the accessibility bus")
            # Without a tray the sidebar carries the panel's recording block, with its record button.
            record = wait_for(lambda: named(a11y, "push button", text("menubar.recording.start")), 30)
            check(record, "no record button of the recording block in the window's sidebar")
            desktop.grab(window, os.path.join(shots, "window-trayless-idle.png"))

            # The far side on the speakers too: each track's pieces are transcribed apart.
            for device in ("micfeed", "speakers"):
                desktop.play(often, device)
            started = time.monotonic()
            a11y.click(record, desktop.env)
            folder = wait_for(lambda: desktop.sessions(), 30)
            check(folder, "pressing record in the window started no recording")
            folder = folder[0]

            # The window's recorder: a running time that moves, and its stop button.
            stop = wait_for(lambda: named(a11y, "push button", text("recording.stop")), 20)
            check(stop, "the window shows no stop button while recording")
            if os.environ.get("VELLUMO_DESKTOP_DEBUG"):
                time.sleep(2)
                desktop.grab(window, os.path.join(shots, "window-debug.png"))
                for node in a11y.walk(a11y.application()):
                    try:
                        if node.getState().contains(a11y.atspi.STATE_SHOWING):
                            print("a11y: %s %r" % (node.getRoleName(), node.name))
                    except Exception:
                        pass
            clock = wait_for(lambda: shown_clock(a11y), 20)
            check(clock, "the window's recorder shows no running time")
            before = clock.name
            check(wait_for(lambda: (shown_clock(a11y) or clock).name != before, 10),
                  "the running time stood still at %s" % before)
            time.sleep(1.5)
            desktop.grab(window, os.path.join(shots, "window-trayless-recording.png"))

            # The recorder's live transcript switch, then live lines in the window.
            switch = wait_for(lambda: named(a11y, "check box", text("live.switch.title")), 10)
            check(switch, "no live transcript switch in the window's recorder")
            a11y.click(switch, desktop.env)
            check(wait_for(lambda: desktop.settings().get("liveTranscriptOn") is True, 10),
                  "switching the live transcript on did not reach the setting")
            check_live_transcript(a11y, desktop, model, started)
            desktop.grab(window, os.path.join(shots, "window-trayless-live.png"))

            # Away on the meetings list, the sidebar's recording card takes the user back to the
            # recorder: its one action, pressed over the bus as a screen reader does.
            meetings = wait_for(lambda: named(a11y, "push button", text("navigation.meetings")), 10)
            check(meetings, "no Meetings destination in the sidebar while recording")
            a11y.click(meetings, desktop.env)
            check(wait_for(lambda: named(a11y, "check box", text("live.switch.title")) is None, 10),
                  "the recorder stayed on screen after choosing the meetings list")
            card = wait_for(lambda: named(a11y, "panel", text("recording.sidebar.show")), 10)
            check(card, "no recording card named %r in the sidebar while recording" % text("recording.sidebar.show"))
            a11y.press(card)
            check(wait_for(lambda: named(a11y, "check box", text("live.switch.title")), 10),
                  "pressing the sidebar's recording card over the bus did not bring the recorder back")
            stop = wait_for(lambda: named(a11y, "push button", text("recording.stop")), 10)
            check(stop, "the recorder came back without its stop button")

            a11y.click(stop, desktop.env)
            # The stop queues the meeting's transcription: the rail shows the job with its cancel
            # button until the transcript is written.
            transcript = os.path.join(folder, "transcript.json")
            jobs = watch_rail_jobs(a11y, lambda: os.path.isfile(transcript), 90,
                                   lambda: desktop.grab(window, os.path.join(shots, "window-trayless-job.png")))
            check(os.path.isfile(transcript), "no transcript.json within 90 s of the stop: %s" % sorted(os.listdir(folder)))
            # A job the tiny test model finishes within a second or two can come and go before a loaded
            # machine draws the rail; one that ran longer must have been shown.
            ran = job_seconds(desktop.app_log())
            check(ran is not None, "the program's log shows no transcription job between the stop and the written "
                  "transcript")
            check(jobs or ran < 3, "the rail showed no transcription job in the %d s between the stop and the written "
                  "transcript" % ran)
            if not jobs:
                print("the transcription job ran %d s, too briefly to be seen in the rail" % ran)
            # The meeting's page, open since the stop, shows the transcript the job wrote.
            check(wait_for(lambda: a11y.find_all(a11y.application(), "list item", r".+, \d+:\d\d: .*", shown=True), 20),
                  "the meeting's page shows no transcript lines after its transcription ended")
            check(not containing(a11y, text("transcript.state.waiting.title")),
                  "the meeting's page still says it waits to be transcribed")

            meta = wait_for(lambda: ended_meeting(folder), 45)
            check(meta, "the recording did not stop; folder: %s" % os.listdir(folder))
            files = set(os.listdir(folder))
            for track in ("mic.opus", "system.opus", "meta.json"):
                check(track in files, "%s missing from %s" % (track, sorted(files)))
            check(wait_for(lambda: named(a11y, "push button", text("recording.stop")) is None, 20),
                  "the recorder stayed in the window after the stop")
            # The record button is back in the sidebar for the next meeting.
            check(wait_for(lambda: named(a11y, "push button", text("menubar.recording.start")), 20),
                  "the sidebar offers no record button after the stop")
            time.sleep(1)
            desktop.grab(window, os.path.join(shots, "window-trayless-stopped.png"))
            print("recorded %s s from the window into %s" % (meta.get("duration_seconds"), sorted(files)))
    finally:
        model.close()


if __name__ == "__main__":
    sys.exit(desktop_test(road, TOOLS + sound_tools(), "window_recorder.py <vellumo program> [screenshot folder]",
                          needs=(VOICE_ACTIVITY,), arguments=1, folder="road"))
