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
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import wave

SKIP = 77
# python3-dbusmock is Debian's; the interpreter running this script may be another one.
DBUSMOCK_PYTHON = next((python for python in (sys.executable, "/usr/bin/python3")
                        if subprocess.run([python, "-c", "import dbusmock"], capture_output=True).returncode == 0),
                       None)


def wait_for(predicate, timeout, step=0.2):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def check(condition, message):
    if not condition:
        raise AssertionError(message)


class Desktop:
    """The processes of one private desktop, stopped in reverse order by process id."""

    def __init__(self, work, sound):
        self.work = work
        self.processes = []
        self.run = os.path.join(work, "run")
        os.makedirs(self.run, mode=0o700)
        self.env = dict(os.environ)
        for name in ("PULSE_SERVER", "PIPEWIRE_REMOTE", "WAYLAND_DISPLAY", "SESSION_MANAGER"):
            self.env.pop(name, None)
        self.env.update({
            "HOME": work,
            "XDG_RUNTIME_DIR": self.run,
            "XDG_DATA_HOME": os.path.join(work, "data"),
            "XDG_CONFIG_HOME": os.path.join(work, "config"),
            "XDG_STATE_HOME": os.path.join(work, "state"),
            "XDG_CACHE_HOME": os.path.join(work, "cache"),
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0",
        })
        self.pulse = "unix:" + os.path.join(self.run, "pulse", "native")
        self.start_x()
        self.start_bus()
        if sound == "pipewire":
            self.start_pipewire()
        else:
            self.start_pulseaudio()

    def spawn(self, argv, log, **kwargs):
        out = open(os.path.join(self.work, log), "w")
        process = subprocess.Popen(argv, env=self.env, stdout=out, stderr=subprocess.STDOUT, **kwargs)
        self.processes.append(process)
        return process

    def start_x(self):
        read_fd, write_fd = os.pipe()
        # A display number of its own, so no other program's key events reach it.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten",
                                 "tcp", "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        check(number, "Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        self.env["QT_QPA_PLATFORM"] = "xcb"

    def start_bus(self):
        address = "unix:path=" + os.path.join(self.run, "bus")
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address], "dbus.log")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        check(wait_for(lambda: os.path.exists(os.path.join(self.run, "bus")), 20), "the session bus did not start")
        self.spawn([DBUSMOCK_PYTHON, "-m", "dbusmock", "--template", "notification_daemon"], "notifications.log")
        check(wait_for(lambda: self.bus_has("org.freedesktop.Notifications"), 20), "no notification daemon")

    def bus_has(self, name):
        result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                                 "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                                env=self.env, capture_output=True, text=True)
        return "boolean true" in result.stdout

    def pactl(self, *arguments):
        return subprocess.run(["pactl", "--server=" + self.pulse] + list(arguments), env=self.env,
                              capture_output=True, text=True)

    def start_pulseaudio(self):
        self.spawn(["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--realtime=no",
                    "--high-priority=no", "--disallow-exit", "--use-pid-file=no", "--log-target=stderr",
                    "--load=module-native-protocol-unix auth-anonymous=1",
                    "--load=module-null-source source_name=silence rate=48000",
                    "--load=module-null-sink sink_name=speakers rate=48000",
                    "--load=module-loopback source=silence sink=speakers latency_msec=20 source_dont_move=true sink_dont_move=true",
                    "--load=module-null-sink sink_name=micfeed rate=48000",
                    "--load=module-loopback source=silence sink=micfeed latency_msec=20 source_dont_move=true sink_dont_move=true",
                    "--load=module-remap-source source_name=mic master=micfeed.monitor channels=1 "
                    "master_channel_map=front-left channel_map=mono"], "pulseaudio.log")
        check(wait_for(lambda: self.pactl("info").returncode == 0, 20), "pulseaudio did not answer")
        self.pactl("set-default-sink", "speakers")
        self.pactl("set-default-source", "mic")

    def start_pipewire(self):
        self.spawn(["pipewire"], "pipewire.log")
        # WirePlumber and the pulse server give up at once when PipeWire's socket is not there yet.
        check(wait_for(lambda: os.path.exists(os.path.join(self.run, "pipewire-0")), 20, 0.01), "pipewire did not start")
        self.spawn(["wireplumber"], "wireplumber.log")
        self.spawn(["pipewire-pulse"], "pipewire-pulse.log")
        check(wait_for(lambda: self.pactl("info").returncode == 0, 20), "pipewire-pulse did not answer")
        self.pactl("load-module", "module-null-sink", "sink_name=speakers rate=48000")
        self.pactl("load-module", "module-null-sink", "sink_name=micfeed rate=48000")
        self.pactl("load-module", "module-remap-source",
                   "source_name=mic master=micfeed.monitor channels=1 master_channel_map=front-left channel_map=mono")

        def defaults_taken():
            return (self.pactl("set-default-sink", "speakers").returncode == 0 and
                    self.pactl("set-default-source", "mic").returncode == 0 and
                    self.pactl("get-default-source").stdout == "mic\n")
        check(wait_for(defaults_taken, 20), "WirePlumber did not take the default devices")

    def notify_calls(self):
        result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.Notifications",
                                 "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock.GetMethodCalls",
                                 "string:Notify"], env=self.env, capture_output=True, text=True)
        return result.stdout

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(10)


def sessions(desktop):
    return sorted(glob.glob(os.path.join(desktop.env["XDG_DATA_HOME"], "vellumo", "Sessions", "*")))


def app_log(desktop):
    try:
        with open(os.path.join(desktop.env["XDG_STATE_HOME"], "vellumo", "Logs", "vellumo.log")) as f:
            return f.read()
    except FileNotFoundError:
        return ""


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
    desktop = Desktop(work, sound)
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
        folder = wait_for(lambda: sessions(desktop), 30)
        check(folder, "detection did not start a recording")
        folder = folder[0]
        print("recording started %.1f s after the call" % (time.monotonic() - started))
        # The call's window comes to the front, over the program's window, as it does during a call; the
        # program shows its notifications then rather than keeping them for its own window.
        wait_for(lambda: "window opened" in app_log(desktop), 20)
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
        raise AssertionError("%s\n--- program output\n%s\n--- vellumo.log\n%s" % (failure, out, app_log(desktop)[-6000:]))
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
    if missing or DBUSMOCK_PYTHON is None:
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
