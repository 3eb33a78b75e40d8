#!/usr/bin/env python3
"""One user's road through the real program, on a desktop of its own: a private X server, a
private session bus with the accessibility bus, a notification daemon and a keyring, and a
private sound server (PulseAudio, or PipeWire with WirePlumber and its pulse server), all
started here and stopped by process id. The program is driven through the accessibility bus:

  a fresh home -> the introduction, walked with the keyboard, fetching its speech model from a
     loopback server -> the settings page (automatic transcription off, see below)
  -> a call app (a sound-server client under a meeting app's name) plays speech and opens the
     microphone -> detection starts a recording
  -> the call ends -> the recording stops, with a notification carrying the application's icon;
     the meeting's folder holds both tracks with sound in them
  -> the program transcribes it with the random-weight whisper model it fetched (its words are
     noise: the road then puts the spoken lines in their place, see below) -> the program starts
     again
  -> the meeting is in the list -> opened, played from a line (a stream of the program runs on
     the sound server), renamed in its title field -> the list shows the new title
  -> a question asked in the Ask panel is answered by a scripted Helper from that meeting
  -> the reference MCP client, with the address and token the settings page shows, lists it.

Where a step cannot go through the program it goes through the files, and the road prints
which step and why. A failed check that later steps do not need is printed and the road goes
on, so one run shows every broken step; it still fails at the end.

Usage: meeting_road.py <vellumo program> <pulseaudio|pipewire> <application id>
Exits 77 (skipped) when a tool or fixture it needs is missing; 1 when a step fails."""

import array
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from first_run import (TEST_MODEL_NAME, LaunchAccessibility, TestSpeechModel, Walk, fixtures_folder,  # noqa: E402
                       press_keys)
from mcp_reference import client_missing, run_client, settings_switch, shown_connection, switched_on, tool_result  # noqa: E402
from private_desktop import (SKIP, PrivateDesktop, check, containing, debian_python_with, field_holding,  # noqa: E402
                             outline, read_json, text, texts, wait_for, why_it_cannot_run)
from scripted_helper import ScriptedHelper, helper_settings, secret_binding_missing, store_helper_token  # noqa: E402

SPOKEN = ("Good morning everyone. Let us go through the plan for the launch, one team at a time.",
          "Thanks. The design team is ready, and the launch date holds for the first of March.")
NEW_TITLE = "Launch plan walkthrough"
QUESTION = "What was said about the launch date?"
ANSWER = "In %s the launch date was held for the first of March."

START = time.monotonic()
HERE = os.path.dirname(os.path.abspath(__file__))
# The real voice-activity weights the served test model comes with.
VOICE_ACTIVITY = os.path.join(fixtures_folder(), "whisper", "for-tests-silero-v6.2.0-ggml.bin")


def step(what):
    print("%6.1f s  %s" % (time.monotonic() - START, what), flush=True)


def through_files(what, why):
    """A step the road takes through the files, not the program's screens."""
    step("%s: through the files, not a screen: %s" % (what, why))


def loudness(path):
    """The largest sample magnitude in an audio file, from 0 to 1 (decoded by libsndfile), or 0."""
    with tempfile.TemporaryDirectory() as scratch:
        decoded = os.path.join(scratch, "decoded.wav")
        converted = subprocess.run(["sndfile-convert", "-pcm16", path, decoded], capture_output=True, text=True)
        if converted.returncode != 0:
            print("%s could not be decoded: %s" % (path, converted.stdout + converted.stderr))
            return 0.0
        with wave.open(decoded) as audio:
            samples = array.array("h", audio.readframes(audio.getnframes()))
    return max((abs(sample) for sample in samples), default=0) / 32768


class Road:
    def __init__(self, program, sound, app_id, work):
        self.program = program
        self.app_id = app_id
        self.work = work
        self.desktop = PrivateDesktop(work, accessibility=True, notifications=True, sound=sound, key_repeat=False)
        self.env = self.desktop.env
        self.app = None
        self.a11y = None
        self.call = []
        self.speech = None
        self.helper = None
        self.faults = []

    # The program.
    def window(self):
        window = wait_for(self.desktop.main_window, 60)
        check(window, "the main window did not show")
        # No window manager here: the keyboard goes where the test puts the input focus.
        subprocess.run(["xdotool", "windowfocus", "--sync", window[4]], env=self.env)
        return window[4]

    def quit(self):
        self.app.send_signal(signal.SIGTERM)
        check(self.app.wait(60) == 0, "SIGTERM did not end the program cleanly")

    def fault(self, condition, message):
        """A failed check the rest of the road does not depend on: noted, printed, and the road
        goes on; it fails at the end."""
        if not condition:
            self.faults.append(message)
            step("FAILED: " + message)

    def showing(self, role, name=None, pattern=None, timeout=30):
        return wait_for(lambda: self.a11y.find(role, name, pattern), timeout, 0.2)

    def click(self, node):
        self.a11y.click(node, self.env)

    def settings_page(self):
        destination = self.showing("push button", "Settings")
        check(destination, "the sidebar has no Settings destination\n%s" % outline(self.a11y))
        self.click(destination)

    def flip(self, title, wanted, key):
        """Sets a settings switch by its row's title and finds the value in settings.json."""
        switch = wait_for(lambda: settings_switch(self.a11y, title), 30)
        check(switch, "the settings page has no %r switch" % title)
        if switched_on(switch) != wanted:
            self.a11y.press(switch)
        check(wait_for(lambda: self.desktop.settings().get(key) is wanted, 20),
              "%s was not stored as %s: %s" % (key, wanted, self.desktop.settings()))

    # The road.
    def introduction(self):
        # Whichever engine the machine's settings pick, its key serves the whisper model: the
        # program transcribes with it as with the published one.
        self.speech = TestSpeechModel(self.work)
        self.env.update(self.speech.env)
        check(not os.path.exists(os.path.join(self.env["XDG_CONFIG_HOME"], "vellumo")), "the home is not fresh")

        walk = Walk(self.program, self.desktop)
        self.app, self.a11y = walk.app, walk.a11y
        step("the introduction shows at the first launch")
        walk.walk_to_models(speakers=False, summaries=False)
        models = os.path.join(self.env["XDG_DATA_HOME"], "vellumo", "SpeechModels")

        check(wait_for(lambda: self.speech.arrived(models), 60), "the speech model and its voice-activity file never arrived from the loopback "
              "servers: %s" % [(p, os.path.getsize(p)) for p in glob.glob(models + "/*/*")])
        check(wait_for(lambda: self.a11y.find("push button", text("modelDownload.pause")) is None, 30),
              "the finished download still offers a pause")
        walk.forward("models", "onboarding.nav.done")
        check(wait_for(lambda: self.desktop.settings().get("onboarding.seen") is True, 20),
              "finishing the introduction was not remembered: %s" % self.desktop.settings())
        check(self.desktop.settings().get("automaticMeetingDetection") is True,
              "the introduction did not turn automatic recording on: %s" % self.desktop.settings())
        check(self.desktop.settings().get("transcriptionEnabled", True) is True,
              "the introduction turned automatic transcription off: %s" % self.desktop.settings())
        step("the introduction was walked with the keyboard; the speech model came from the loopback server")

    def meeting(self):
        speech = os.path.join(self.work, "speech.wav")
        subprocess.run(["espeak-ng", "-v", "en", "-w", speech, " ".join(SPOKEN)], check=True, capture_output=True)
        # The call app: a pulse client copied under a meeting app's binary name, playing the far
        # side into the speakers and holding the microphone open, as a call does.
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir)
        zoom = os.path.join(bin_dir, "zoom")
        shutil.copy(os.path.realpath(shutil.which("pacat")), zoom)
        env = dict(self.env, PULSE_SERVER=self.desktop.pulse)
        far_side = os.path.join(self.work, "far-side.wav")
        subprocess.run(["sox", speech, far_side, "repeat", "8"], check=True, capture_output=True)
        self.call.append(subprocess.Popen([zoom, "--playback", "--device=speakers", "--file-format=wav", far_side],
                                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.call.append(subprocess.Popen([zoom, "--record", "--raw", "--device=mic"], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        step("the call app started")
        started = time.monotonic()
        folder = wait_for(self.desktop.sessions, 30)
        check(folder, "detection did not start a recording")
        folder = folder[0]
        step("detection started a recording %.1f s after the call began" % (time.monotonic() - started))
        # The call's window comes to the front, over the program's window, as it does during a
        # call; the program shows its notifications then rather than keeping them for its window.
        self.call.append(subprocess.Popen(["xmessage", "-name", "call", "-title", "call", "In a call"], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        check(wait_for(lambda: subprocess.run(["xdotool", "search", "--sync", "--name", "^call$", "windowfocus"],
                                              env=env, capture_output=True, timeout=10).returncode == 0, 20),
              "the call's window could not take the focus")
        # The user answers into the microphone once the recording runs.
        self.call.append(subprocess.Popen(["paplay", "--server=" + self.desktop.pulse, "--device=micfeed", speech],
                                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(6)
        self.end_call()
        ended = time.monotonic()
        step("the call ended")

        def stopped():
            meta = read_json(os.path.join(folder, "meta.json"))
            return meta if meta and meta.get("ended") else None
        meta = wait_for(stopped, 45)
        check(meta, "the recording did not stop after the call ended; folder: %s" % os.listdir(folder))
        step("the recording stopped %.1f s after the call ended" % (time.monotonic() - ended))
        check(meta.get("duration_seconds", 0) >= 6, "meeting of %s s" % meta.get("duration_seconds"))
        check(set(meta.get("files", {}).values()) == {"mic.opus", "system.opus"}, "tracks in meta.json: %s" % meta)
        for track in ("mic.opus", "system.opus"):
            check(os.path.exists(os.path.join(folder, track)), "%s missing from %s" % (track, os.listdir(folder)))
            level = loudness(os.path.join(folder, track))
            check(level > 0.05, "%s holds no sound (peak %.3f)" % (track, level))
        calls = wait_for(lambda: self.app_id in self.desktop.notify_calls() and self.desktop.notify_calls(), 10) \
            or self.desktop.notify_calls()
        step("both tracks hold sound")
        announced = 'string "%s"' % self.app_id in calls
        self.fault(announced, "no notification carries the application's icon:\n%s" % calls)
        if announced:
            step("the stop was announced with the application's icon")
        return folder, meta

    def end_call(self):
        for process in self.call:
            if process.poll() is None:
                process.kill()
            process.wait(10)
        self.call = []

    def transcript(self, folder, meta):
        started = time.monotonic()

        def written():
            transcript = read_json(os.path.join(folder, "transcript.json"))
            return transcript if transcript and transcript.get("segments") is not None else None
        transcript = wait_for(written, 300, 0.5)
        check(transcript, "the program wrote no transcript; folder: %s" % os.listdir(folder))
        step("the program transcribed the meeting %.1f s after it stopped" % (time.monotonic() - started))
        check((transcript.get("engine"), transcript.get("model")) == ("whisper-cpp", TEST_MODEL_NAME),
              "the transcript names %r / %r, not the served model" % (transcript.get("engine"), transcript.get("model")))
        segments = transcript["segments"]
        check(segments, "the voice detector found no speech on either track")
        speakers = {segment.get("speaker") for segment in segments}
        check("me" in speakers and any(str(s).startswith("them") for s in speakers),
              "both tracks were not transcribed: speakers %s" % sorted(map(str, speakers)))
        check(all(segment.get("text") for segment in segments), "an empty line in %s" % segments)
        check(not os.path.exists(os.path.join(folder, "transcribe.failed")), "the transcription was marked failed")
        step("the transcript has %d line(s) from both tracks" % len(segments))

        through_files("the transcript's words", "a random-weight model writes noise; the road puts the spoken lines "
                      "in its place so the page, Ask and MCP steps can look for them")
        duration_ms = int(meta["duration_seconds"] * 1000)
        half = duration_ms // 2
        transcript["segments"] = [{"speaker": speaker, "start_ms": start, "end_ms": end, "text": line,
                                   "confidence": 0.9, "min_confidence": 0.8}
                                  for speaker, start, end, line in (("them", 0, half, SPOKEN[0]),
                                                                    ("me", half, duration_ms, SPOKEN[1]))]
        with open(os.path.join(folder, "transcript.json"), "w") as f:
            json.dump(transcript, f)

    def again(self):
        """The program quits and starts again, with the Helper paired."""
        self.quit()
        self.helper = ScriptedHelper([NEW_TITLE], ["launch date"], ANSWER)
        store_helper_token(self.desktop)
        through_files("pairing the Helper", "pairing needs the Helper program; its port goes into settings.json "
                      "and its token into the keyring")
        settings = self.desktop.settings()
        settings.update(helper_settings(self.helper.port))
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "vellumo", "settings.json"), "w") as f:
            json.dump(settings, f)
        self.app = self.desktop.launch(self.program)
        self.a11y = LaunchAccessibility(self.env, self.app.pid)
        check(wait_for(self.a11y.application, 60), "the program is not on the accessibility bus after a restart")
        self.window()
        step("the program started again")

    def playing_stream(self):
        """Whether a playback stream of the program runs (not corked) on the sound server."""
        streams = self.desktop.pactl("list", "sink-inputs").stdout.split("Sink Input #")
        return any('application.process.id = "%d"' % self.app.pid in stream and "Corked: no" in stream
                   for stream in streams)

    def meeting_page(self, folder):
        rows = wait_for(lambda: self.a11y.find_all(self.a11y.application(), "list item", r".+", shown=True), 30)
        check(len(rows) == 1, "the list does not hold the one meeting: %s" % [row.name for row in rows])
        row = rows[0]
        step("the meeting is in the list as %r" % row.name)
        self.click(row)

        play, pause = text("transcript.line.play"), text("transcript.line.pause")
        check(wait_for(lambda: len(self.a11y.find_all(self.a11y.application(), "push button", play, shown=True)) >= len(SPOKEN), 30),
              "the meeting's page does not show its transcript lines\n%s" % outline(self.a11y))
        for line in SPOKEN:
            check(containing(self.a11y, line), "the page does not show the line %r" % line)
        # The tracks load in the background: a click before they are ready plays nothing yet.
        playing = None
        for _ in range(6):
            self.click(self.a11y.find_all(self.a11y.application(), "push button", play, shown=True)[0])
            playing = self.showing("push button", pause, timeout=5)
            if playing:
                break
        check(playing, "playing from a line did not start")
        check(wait_for(self.playing_stream, 10), "the page plays, but no stream of the program runs on the sound "
              "server:\n%s" % self.desktop.pactl("list", "sink-inputs").stdout)
        self.click(playing)
        check(wait_for(lambda: self.a11y.find("push button", pause) is None, 20), "playback did not pause")
        step("the meeting's page opened and played from a line")

        name = text("meeting.header.titleField")
        fields = self.a11y.find_all(self.a11y.application(), "text", re.escape(name))
        check(fields, "the meeting's page has no title field\n%s" % outline(self.a11y))
        if fields[0].getState().contains(self.a11y.atspi.STATE_SHOWING):
            self.click(fields[0])
        else:
            # Idle, the field draws its title through a copy and reports itself invisible, with no
            # place on the screen; its focus action still puts the caret in.
            step("the title field is on the bus but reports itself invisible while idle: focused by its action")
            action = fields[0].queryAction()
            names = [action.getName(index) for index in range(action.nActions)]
            check("SetFocus" in names, "the hidden title field offers no focus action: %s" % names)
            action.doAction(names.index("SetFocus"))
        press_keys(self.desktop, "ctrl+a", "BackSpace")
        subprocess.run(["xdotool", "type", "--delay", "20", NEW_TITLE], env=self.env, check=True)
        press_keys(self.desktop, "Return")
        check(wait_for(lambda: (read_json(os.path.join(folder, "meeting.json")) or {}).get("title") == NEW_TITLE, 20),
              "the new title is not in meeting.json: %s" % read_json(os.path.join(folder, "meeting.json")))
        back = self.showing("push button", text("navigation.backToMeetings"))
        check(back, "the meeting's page has no way back to the list")
        self.click(back)
        step("renamed to %r in the title field; meeting.json holds it" % NEW_TITLE)
        listed = self.showing("list item", pattern=".*" + re.escape(NEW_TITLE) + ".*", timeout=20)
        self.fault(listed, "the list does not show the new title: %s"
                   % [row.name for row in self.a11y.find_all(self.a11y.application(), "list item", ".+", shown=True)])
        if listed:
            step("the list shows the new title")

    def ask(self):
        subprocess.run(["xdotool", "key", "ctrl+0"], env=self.env, check=True)
        example = self.showing("push button", text("ask.example.quotes.question"))
        check(example, "Ctrl+0 did not open the Ask panel")
        # A picked example goes into the bar; the question takes its place there.
        self.a11y.press(example)
        bar = wait_for(lambda: field_holding(self.a11y, example.name), 20)
        check(bar, "the example did not go into the bar: %r" % [held for _, held in texts(self.a11y)])
        self.click(bar)
        press_keys(self.desktop, "ctrl+a", "BackSpace")
        subprocess.run(["xdotool", "type", "--delay", "20", QUESTION], env=self.env, check=True)
        bar = wait_for(lambda: field_holding(self.a11y, QUESTION), 10)
        check(bar, "the question did not go into the bar: %r" % [held for _, held in texts(self.a11y)])
        press_keys(self.desktop, "Return")
        answer = wait_for(lambda: containing(self.a11y, "the launch date was held"), 60, 0.3)
        check(answer, "no answer landed; the Helper saw %s\n%s" % (self.helper.roles(), outline(self.a11y)))
        check(self.helper.refused == 0, "the program reached the Helper without the paired token")
        check(self.helper.roles()[:1] == ["planner"] and self.helper.roles()[-1:] == ["writer"],
              "the Helper was asked %s" % self.helper.roles())
        writer = self.helper.writer_text()
        check(SPOKEN[1] in writer, "the writer was not given the meeting's line")
        check(any(NEW_TITLE in name for _, name, _ in answer), "the answer does not name the renamed meeting: %s"
              % [name for _, name, _ in answer])
        step("Ask answered %r from the renamed meeting (the Helper was asked %s)" % (QUESTION, self.helper.roles()))
        press_keys(self.desktop, "Escape")

    def mcp(self, folder):
        self.settings_page()
        self.flip(text("settings.mcp.title"), True, "mcpServerEnabled")
        url, token = shown_connection(self.a11y)
        listed = run_client(url, token, "list_meetings", {})
        check(listed.returncode == 0, "the MCP client failed: %s %s" % (listed.stdout, listed.stderr))
        meetings = (tool_result(listed) or {}).get("meetings", [])
        check([(m.get("title"), m.get("folder")) for m in meetings] == [(NEW_TITLE, os.path.basename(folder))],
              "list_meetings gave %s" % meetings)
        step("the MCP client at %s lists the meeting as %r" % (url, NEW_TITLE))

    def close(self):
        self.end_call()
        if self.app is not None and self.app.poll() is None:
            self.app.kill()
            self.app.wait(10)
        self.desktop.close()
        for server in (self.speech, self.helper):
            if server is not None:
                server.close()


def run(program, sound, app_id, work):
    road = Road(program, sound, app_id, work)
    try:
        road.introduction()
        folder, meta = road.meeting()
        road.transcript(folder, meta)
        road.again()
        road.meeting_page(folder)
        road.ask()
        road.mcp(folder)
        road.quit()
        check(not road.faults, "%d step(s) failed:\n%s" % (len(road.faults), "\n".join(road.faults)))
    except AssertionError as failure:
        try:
            with open(os.path.join(work, "vellumo.out")) as f:
                first = f.read()[-3000:]
        except OSError:
            first = ""
        raise AssertionError("%s\n--- program output, first launch\n%s\n--- later launches\n%s\n--- vellumo.log\n%s" % (
            failure, first, road.desktop.program_output()[-3000:], road.desktop.app_log()[-6000:]))
    finally:
        road.close()


def main():
    program, sound, app_id = sys.argv[1:4]
    tools = ["Xvfb", "xmessage", "xdotool", "xwininfo", "dbus-daemon", "dbus-send", "gnome-keyring-daemon", "pactl",
             "pacat", "paplay", "espeak-ng", "sox", "sndfile-convert"]
    tools += ["pipewire", "wireplumber", "pipewire-pulse"] if sound == "pipewire" else ["pulseaudio"]
    missing = why_it_cannot_run(tools) or client_missing() or secret_binding_missing()
    if not missing and not os.path.isfile(VOICE_ACTIVITY):
        missing = "fixture missing: %s" % VOICE_ACTIVITY
    if not missing and debian_python_with("dbusmock") is None:
        missing = "python3-dbusmock is not installed"
    if missing:
        print("skipped: " + missing)
        return SKIP
    with tempfile.TemporaryDirectory(prefix="vellumo-road-") as work:
        try:
            run(os.path.abspath(program), sound, app_id, work)
        except AssertionError as failure:
            print("FAILED: %s" % failure)
            return 1
        finally:
            if os.environ.get("VELLUMO_KEEP_WORK"):
                kept = tempfile.mkdtemp(prefix="vellumo-road-kept-")
                shutil.copytree(work, kept, dirs_exist_ok=True, ignore_dangling_symlinks=True,
                                ignore=shutil.ignore_patterns("run", "*.sock", "bus"))
                print("work folder copied to %s" % kept)
    step("ok: the whole road on %s" % sound)
    return 0


if __name__ == "__main__":
    sys.exit(main())
