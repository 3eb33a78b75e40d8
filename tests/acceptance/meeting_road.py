#!/usr/bin/env python3
"""One user's road through the real program, on a desktop of its own: a private X server, a
private session bus with a notification daemon, and a private sound server (PulseAudio, or
PipeWire with WirePlumber and its pulse server), all started here and stopped by process id.

  fresh home (introduction already seen, automatic recording on)
  -> a call app (a sound-server client under a meeting app's name) plays speech and opens
     the microphone
  -> detection starts a recording
  -> the call ends -> the recording stops, and a notification carrying the application's icon says so
  -> the meeting's folder holds both tracks with sound in them and its metadata.

Usage: meeting_road.py <vellumo program> <pulseaudio|pipewire> <application id>
Exits 77 (skipped) when a tool it needs is missing."""

import array
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_desktop import SKIP, PrivateDesktop, check, debian_python_with, wait_for  # noqa: E402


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


def road(program, sound, app_id, work):
    desktop = PrivateDesktop(work, notifications=True, sound=sound)
    app = None
    call = []
    try:
        config = os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo")
        os.makedirs(config)
        # The introduction is a screen of its own; this road starts after it. No speech models
        # are installed, so the recording is not transcribed.
        with open(os.path.join(config, "settings.json"), "w") as f:
            json.dump({"onboarding.seen": True, "automaticMeetingDetection": True, "transcriptionEnabled": False}, f)

        speech = os.path.join(work, "speech.wav")
        subprocess.run(["espeak-ng", "-v", "en", "-w", speech,
                        "Good morning everyone. Let us go through the plan for the launch, one team at a time."],
                       check=True, capture_output=True)

        app = desktop.spawn([program], "vellumo.out")
        time.sleep(1)
        check(app.poll() is None, "the program ended at start")

        # The call app: a pulse client copied under a meeting app's binary name, playing the far
        # side into the speakers and holding the microphone open, as a call does.
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        zoom = os.path.join(bin_dir, "zoom")
        shutil.copy(os.path.realpath(shutil.which("pacat")), zoom)
        env = dict(desktop.env, PULSE_SERVER=desktop.pulse)
        # The far side talks for as long as the call lasts.
        far_side = os.path.join(work, "far-side.wav")
        subprocess.run(["sox", speech, far_side, "repeat", "8"], check=True, capture_output=True)
        call.append(subprocess.Popen([zoom, "--playback", "--device=speakers", "--file-format=wav", far_side], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        call.append(subprocess.Popen([zoom, "--record", "--raw", "--device=mic"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        started = time.monotonic()
        folder = wait_for(lambda: desktop.sessions(), 30)
        check(folder, "detection did not start a recording")
        folder = folder[0]
        print("recording started %.1f s after the call" % (time.monotonic() - started))
        # The call's window comes to the front, over the program's window, as it does during a call; the
        # program shows its notifications then rather than keeping them for its own window.
        wait_for(lambda: "window opened" in desktop.app_log(), 20)
        call.append(subprocess.Popen(["xmessage", "-name", "call", "-title", "call", "In a call"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        check(wait_for(lambda: subprocess.run(["xdotool", "search", "--sync", "--name", "^call$", "windowfocus"],
                                              env=env, capture_output=True, timeout=10).returncode == 0, 20),
              "the call's window could not take the focus")

        # The user answers into the microphone once the recording runs.
        call.append(subprocess.Popen(["paplay", "--server=" + desktop.pulse, "--device=micfeed", speech], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        # Let the speech play, then the call ends.
        time.sleep(6)
        for process in call:
            if process.poll() is None:
                process.kill()
            process.wait(10)
        ended = time.monotonic()

        def stopped():
            meta = os.path.join(folder, "meta.json")
            if not os.path.exists(meta):
                return None
            with open(meta) as f:
                data = json.load(f)
            return data if data.get("ended") else None
        meta = wait_for(stopped, 45)
        check(meta, "the recording did not stop after the call ended; folder: %s" % os.listdir(folder))
        print("recording stopped %.1f s after the call ended" % (time.monotonic() - ended))

        # The call lasted the debounce plus the six seconds above, and the stop comes after the grace.
        check(meta.get("duration_seconds", 0) >= 6, "meeting of %s s" % meta.get("duration_seconds"))
        check(set(meta.get("files", {}).values()) == {"mic.opus", "system.opus"}, "tracks in meta.json: %s" % meta)
        files = set(os.listdir(folder))
        for track in ("mic.opus", "system.opus"):
            check(track in files, "%s missing from %s" % (track, sorted(files)))
            level = loudness(os.path.join(folder, track))
            check(level > 0.05, "%s holds no sound (peak %.3f)" % (track, level))

        # The stop is announced, with the installed icon's name.
        calls = wait_for(lambda: app_id in desktop.notify_calls() and desktop.notify_calls(), 10) or desktop.notify_calls()
        check('string "%s"' % app_id in calls, "no notification carries the application's icon:\n%s" % calls)
        app.send_signal(signal.SIGTERM)
        check(app.wait(60) == 0, "SIGTERM did not end the program cleanly")
    except AssertionError as failure:
        out = ""
        try:
            with open(os.path.join(work, "vellumo.out")) as f:
                out = f.read()[-4000:]
        except OSError:
            pass
        raise AssertionError("%s\n--- program output\n%s\n--- vellumo.log\n%s" % (failure, out, desktop.app_log()[-6000:]))
    finally:
        for process in call:
            if process.poll() is None:
                process.kill()
                process.wait(10)
        desktop.close()


def main():
    program, sound, app_id = sys.argv[1:4]
    tools = ["Xvfb", "xmessage", "xdotool", "dbus-daemon", "dbus-send", "pactl", "pacat", "paplay", "espeak-ng", "sox", "sndfile-convert"]
    tools += ["pipewire", "wireplumber", "pipewire-pulse"] if sound == "pipewire" else ["pulseaudio"]
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing or debian_python_with("dbusmock") is None:
        print("skipped: missing %s" % (", ".join(missing) or "python3-dbusmock"))
        return SKIP
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="vellumo-road-") as work:
        try:
            road(program, sound, app_id, work)
        except AssertionError as failure:
            print("FAILED: %s" % failure)
            return 1
    print("ok in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
