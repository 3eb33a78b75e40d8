#!/usr/bin/env python3
"""Records a meeting from the tray panel of the real program, driven through the
accessibility bus as a user with a screen reader would, on a desktop of its own: a private X
server with a tray host, a private session bus with the accessibility bus, and a private
PulseAudio server whose microphone plays about 20 s of synthetic speech three times, and
loopback servers for the random-weight speech model the program fetches.

  click the tray icon -> the panel opens under it
  -> press "Start recording" in the panel -> the elapsed time and the level waveform move
  -> switch the live transcript on -> the setting follows; the speech model arrives, and live
     lines (noise words) arrive piece by piece while the recording runs
  -> the button under the live lines shows them in the window's recorder, and again after the
     user went to People in the window
  -> press "Stop" -> the meeting's folder holds both tracks and meta.json
  -> the panel's command opens the window on the recorded meeting, and the meetings list holds it.

Usage: panel_recording.py <vellumo program> [screenshot folder]
Exits 77 (skipped) when a tool it needs is missing."""

import os
import re
import subprocess
import sys
import time

TOOLS = ("Xvfb", "trayer", "xdotool", "xwininfo", "import", "compare", "dbus-daemon",
         "paplay", "espeak-ng", "sox")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import SETTLED, fixtures_folder, write_settings  # noqa: E402
from first_run import TestSpeechModel  # noqa: E402
from private_desktop import (Accessibility, PrivateDesktop, check, check_live_transcript, containing,  # noqa: E402
                             desktop_test, differs, ended_meeting, named, text, wait_for)
from private_desktop import LIVE_LINE, sound_server, sound_tools  # noqa: E402,F401

VOICE_ACTIVITY = os.path.join(fixtures_folder(), "whisper", "for-tests-silero-v6.2.0-ggml.bin")


def panel_window(desktop):
    """The X window id of the visible tray panel (the program's 320-wide window), or None."""
    return next((w[4] for w in desktop.windows() if w[0] == 320), None)


def icon_rows(desktop, icon):
    """The docked icon's pixels as the tray host shows them."""
    return desktop.window_pixels(icon)[2]


def still_icon(desktop, icon, timeout=20):
    """The docked icon once it shows ink and two grabs a moment apart agree, or None."""
    seen = []

    def settled():
        rows = icon_rows(desktop, icon)
        background = rows[0][0]
        inked = any(sum(background) - sum(pixel) > 120 for row in rows for pixel in row)
        if inked and seen and seen[-1] == rows:
            return True
        seen.append(rows)
        return False
    return seen[-1] if wait_for(settled, timeout, step=0.3) else None


def road(program, work, shots=None):
    shots = shots or work
    os.makedirs(shots, exist_ok=True)
    # The random-weight speech model, fetched by the program from loopback servers when the
    # recording starts: the live transcriber runs on it (its words are noise).
    model = TestSpeechModel(work)
    try:
        with PrivateDesktop(work, accessibility=True, sound=sound_server(), tray=True) as desktop:
            desktop.env.update(model.env)
            write_settings(desktop, dict(SETTLED, liveTranscriptOn=False))

            # About 20 s of speech for the microphone, and the far side on the speakers.
            voice = os.path.join(work, "speech.wav")
            subprocess.run(["espeak-ng", "-v", "en", "-s", "140", "-w", voice,
                            "Good morning everyone. Thank you for joining the weekly planning meeting. "
                            "First we look at the launch, then at the budget, and last at the hiring plan. "
                            "The launch moves to the second week of March, because the installer still needs "
                            "testing on older machines. The budget is on track. We hire two engineers and one "
                            "designer this quarter. Any questions before we close?"],
                           check=True, capture_output=True)
            length = float(subprocess.run(["soxi", "-D", voice], capture_output=True, text=True).stdout or 0)
            check(length >= 15, "the speech lasts %.1f s" % length)
            # The microphone plays it three times: the live transcriber hands out a piece once about
            # 35 s are buffered, so two pieces are due while the recording runs.
            thrice = os.path.join(work, "speech-thrice.wav")
            subprocess.run(["sox", voice, voice, voice, thrice], check=True, capture_output=True)

            app = desktop.launch(program, output="vellumo.out")
            icon = wait_for(desktop.docked_icon, 60)
            check(icon, "the tray icon did not dock")
            check(app.poll() is None, "the program ended at start")
            # The still mark while nothing runs: what the icon comes back to.
            idle = still_icon(desktop, icon)
            check(idle, "the docked icon never settled on the still mark")
            a11y = Accessibility(desktop.env)
            check(wait_for(a11y.application, 30), "the program is not on the accessibility bus")

            # A click on the icon opens the panel under it.
            subprocess.run(["xdotool", "mousemove", "--window", icon, "5", "5", "click", "1"], env=desktop.env, check=True)
            panel = wait_for(lambda: panel_window(desktop), 20)
            check(panel, "the panel did not open on a click on the tray icon")
            record = wait_for(lambda: a11y.find(a11y.application(), "push button", text("menubar.recording.start")), 20)
            check(record, "no record button in the panel")

            desktop.play(thrice, "micfeed")
            desktop.play(voice, "speakers")
            started = time.monotonic()
            a11y.click(record, desktop.env)
            folder = wait_for(lambda: desktop.sessions(), 30)
            check(folder, "pressing record in the panel started no recording")
            folder = folder[0]
            # Record is a command: the panel closed before it acted. Open it again to watch.
            check(wait_for(lambda: panel_window(desktop) is None, 10), "the panel stayed open after its record command")
            subprocess.run(["xdotool", "mousemove", "--window", icon, "5", "5", "click", "1"], env=desktop.env, check=True)
            check(wait_for(lambda: panel_window(desktop), 20), "the panel did not open again during the recording")

            if os.environ.get("PANEL_DEBUG"):
                for node in a11y.walk(a11y.application()):
                    try:
                        print("a11y: %s %r" % (node.getRoleName(), node.name))
                    except Exception:
                        pass
            # The elapsed time moves.
            clock = r".* \d{1,2}:\d{2}(:\d{2})?"
            first = wait_for(lambda: a11y.find(a11y.application(), "panel", pattern=clock), 20)
            check(first, "the panel shows no elapsed time")
            before = first.name
            check(wait_for(lambda: (a11y.find(a11y.application(), "panel", pattern=clock) or first).name != before, 10),
                  "the elapsed time stood still at %s" % before)
            # A recording shows the still mark (its time is in the tooltip); the wave is for work
            # running in the background, not for the recording.
            check(icon_rows(desktop, icon) == idle, "the tray mark is not the still mark while recording")
            # The level waveform moves: two grabs of the panel a moment apart differ.
            panel = wait_for(lambda: panel_window(desktop), 10)
            check(panel, "the panel closed when the recording started")
            one = desktop.grab(panel, os.path.join(shots, "panel-recording-1.png"))
            time.sleep(0.7)
            two = desktop.grab(panel, os.path.join(shots, "panel-recording-2.png"))
            check(differs(one, two, desktop.env), "the panel's waveform did not move")

            # The live transcript switch: the setting follows, the switch shows it.
            switch = wait_for(lambda: a11y.find(a11y.application(), "check box", text("live.switch.title")), 10)
            check(switch, "no live transcript switch in the panel while recording")
            a11y.click(switch, desktop.env)
            check(wait_for(lambda: desktop.settings().get("liveTranscriptOn") is True, 10),
                  "switching the live transcript on did not reach the setting")
            check(wait_for(lambda: a11y.checked(a11y.find(a11y.application(), "check box", text("live.switch.title"))), 10),
                  "the live transcript switch does not show it is on")
            check_live_transcript(a11y, desktop, model, started)
            desktop.grab(panel, os.path.join(shots, "panel-recording-live.png"))

            # The panel's button under the live lines shows them in the window's recorder, also after
            # the user went to another destination of the window meanwhile.
            def window_lines():
                return a11y.find_all(a11y.application(), "label", LIVE_LINE, shown=True) if panel_window(desktop) is None else []

            def show_transcript():
                show = wait_for(lambda: a11y.find(a11y.application(), "push button", text("live.showTranscript")), 10)
                check(show, "no button under the panel's live lines that shows the transcript")
                a11y.click(show, desktop.env)
                check(wait_for(desktop.main_window, 20), "the panel's button showed no window")
                check(wait_for(window_lines, 20), "the window does not show the live lines")
            show_transcript()
            people = wait_for(lambda: a11y.find(a11y.application(), "push button",
                                                pattern=re.escape(text("people.title")) + r"( \d+)?"), 10)
            check(people, "no People destination in the window's sidebar")
            a11y.click(people, desktop.env)
            check(wait_for(lambda: not window_lines(), 10), "choosing People left the live lines over the window")
            subprocess.run(["xdotool", "mousemove", "--window", icon, "5", "5", "click", "1"], env=desktop.env, check=True)
            check(wait_for(lambda: panel_window(desktop), 20), "the panel did not open again")
            show_transcript()
            # The panel open again, as the stop below is pressed there.
            subprocess.run(["xdotool", "mousemove", "--window", icon, "5", "5", "click", "1"], env=desktop.env, check=True)
            panel = wait_for(lambda: panel_window(desktop), 20)
            check(panel, "the panel did not open again")

            stop = a11y.find(a11y.application(), "push button", text("recording.stop"))
            check(stop, "no stop button in the panel while recording")
            a11y.click(stop, desktop.env)

            meta = wait_for(lambda: ended_meeting(folder), 45)
            check(meta, "the recording did not stop; folder: %s" % os.listdir(folder))
            files = set(os.listdir(folder))
            for track in ("mic.opus", "system.opus", "meta.json"):
                check(track in files, "%s missing from %s" % (track, sorted(files)))
            check(meta.get("duration_seconds", 0) >= 5, "meeting of %s s" % meta.get("duration_seconds"))
            check(panel_window(desktop) is None, "the panel stayed open after its stop command")
            # After the recording the mark waves while its work runs, then stands still again.
            frames = []

            def back_to_still():
                rows = icon_rows(desktop, icon)
                if not frames or frames[-1] != rows:
                    frames.append(rows)
                return rows == idle
            check(wait_for(back_to_still, 120, step=0.2),
                  "the tray mark did not come back to the still mark after the recording (%d looks seen)" % len(frames))
            print("tray mark after the recording: %d looks before it stood still" % len(frames))

            # The meeting is in the archive: the window opened from the panel lists it.
            subprocess.run(["xdotool", "mousemove", "--window", icon, "5", "5", "click", "1"], env=desktop.env, check=True)
            check(wait_for(lambda: panel_window(desktop), 20), "the panel did not open after the recording")
            opener = wait_for(lambda: a11y.find_all(a11y.application(), "push button",
                                                    re.escape(text("menubar.openVellumo")) + ".*", shown=True), 10)
            check(opener, "no command in the panel that opens the window")
            a11y.click(opener[0], desktop.env)
            window = wait_for(desktop.main_window, 20)
            check(window, "the panel's command showed no window")
            untitled = text("meeting.untitled")
            check(wait_for(lambda: containing(a11y, untitled), 30), "the window does not show the recorded meeting")
            desktop.grab(window[4], os.path.join(shots, "panel-recording-window.png"))
            back = wait_for(lambda: named(a11y, "push button", text("navigation.backToMeetings")), 10)
            check(back, "no way back to the meetings list from the recorded meeting")
            a11y.click(back, desktop.env)
            listed = wait_for(lambda: [row.name for row in a11y.find_all(a11y.application(), "list item",
                                                                         ".*" + re.escape(untitled) + ".*", shown=True)], 30)
            check(listed and len(listed) == 1, "the meetings list does not hold the one recorded meeting: %s" % listed)
            print("recorded %s s into %s" % (meta.get("duration_seconds"), sorted(files)))
    finally:
        model.close()


if __name__ == "__main__":
    sys.exit(desktop_test(road, TOOLS + sound_tools(), "panel_recording.py <vellumo program> [screenshot folder]",
                          needs=(VOICE_ACTIVITY,), arguments=1, folder="road"))
