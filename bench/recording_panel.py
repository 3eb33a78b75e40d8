#!/usr/bin/env python3
"""What the tray panel costs while a meeting records: the program's processor time, in % of one
core, over three phases of one real recording on a private desktop (private X server, tray host,
private sound server whose microphone plays looped synthetic speech, so the level moves):

  (a) recording with the panel open under the tray icon and its live waveform drawn,
  (b) recording with the panel closed (Escape): the recording itself,
  (c) recording with the panel opened again,

then a-b and c-b beside the aim: the open panel with its waveform stays under 3 % of a core on
top of the recording. The recording is stopped from the panel at the end and its folder must hold
both tracks, so the figures come from a recording that really ran.

Processor time is the program's utime+stime from /proc/<pid>/stat (all its threads, children
excluded); each phase also names its busiest threads (a pool's numbered threads summed), which
shows who draws: the scene graph's render thread and the software rasteriser's threads when no
graphics processor is at hand, as on a private X server. With --count-frames the scene graph logs
each frame it draws and the phases say how many a second. Nothing looks at the program while a
phase is measured: the waveform is checked to move (two grabs of the panel differ) before (a)
and (c), not during them.

The program measured runs without the accessibility bridge, as most users' does: a first launch
with the bridge on (a probe, in a home of its own) finds where the panel's record and stop buttons
are, the measured launch in a fresh home is then driven by clicks at those places. With
--accessibility the measured launch keeps the bridge on, to see what it adds.

    python3 bench/recording_panel.py build/bench/bin/vellumo [--seconds 10] [--server pulseaudio|pipewire]

Build the program without sanitizers (the bench preset) for figures worth quoting; pin it
(taskset -c 4-7) on a shared machine and report the load printed beside the figures.
Exits 77 when a tool it needs is missing."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from private_desktop import (SKIP, Accessibility, PrivateDesktop, check, differs, end, ended_meeting,  # noqa: E402
                             text, wait_for, why_it_cannot_run, with_logs)

TOOLS = ("Xvfb", "trayer", "xdotool", "xwininfo", "import", "compare", "dbus-daemon", "pactl", "paplay",
         "espeak-ng", "sox")
SERVER_TOOLS = {"pulseaudio": ("pulseaudio",), "pipewire": ("pipewire", "wireplumber", "pipewire-pulse")}
AIM = 3.0  # % of one core the open panel may add to the recording
SETTLE = 2.0  # s after the panel opens or closes before a phase is measured
BRIDGE = ("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY", "NO_AT_BRIDGE")


def cpu_seconds(pid):
    """utime + stime of the process (all its threads, not its children), in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_seconds(pid):
    """utime + stime of the process's live threads, summed by name (the numbered threads of a
    pool, "llvmpipe-0", "llvmpipe-1"..., as one)."""
    found = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                line = f.read()
        except OSError:
            continue  # the thread ended
        name = re.sub(r"[-:._ ]?\d+$", "", line[line.index("(") + 1:line.rindex(")")]) or "?"
        fields = line.rsplit(")", 1)[1].split()
        found[name] = found.get(name, 0) + (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return found


def percent_of_core(pid, seconds):
    """The process's processor use over the next `seconds`, in % of one core, and the threads
    that used the most of it as (name, %)."""
    before, threads, started = cpu_seconds(pid), thread_seconds(pid), time.monotonic()
    time.sleep(seconds)
    used, elapsed = cpu_seconds(pid) - before, time.monotonic() - started
    after = thread_seconds(pid)
    busiest = sorted(((name, (after[name] - threads.get(name, 0)) / elapsed * 100) for name in after),
                     key=lambda item: -item[1])
    return used / elapsed * 100, [item for item in busiest[:4] if item[1] > 0]


def load():
    return "%.2f %.2f %.2f" % os.getloadavg()


def panel(desktop):
    """(width, height, x, y, id) of the visible tray panel (the program's 320-wide window), or None."""
    return next((w for w in desktop.windows() if w[0] == 320), None)


def waveform_moves(desktop, window):
    one = desktop.grab(window, os.path.join(desktop.work, "panel-1.png"))
    time.sleep(0.7)
    two = desktop.grab(window, os.path.join(desktop.work, "panel-2.png"))
    return differs(one, two, desktop.env)


def open_panel(desktop, icon):
    """Clicks the docked icon and returns the panel that opens under it."""
    subprocess.run(["xdotool", "mousemove", "--window", icon, "5", "5", "click", "1"], env=desktop.env, check=True)
    shown = wait_for(lambda: panel(desktop), 20)
    check(shown, "the panel did not open on a click on the tray icon")
    return shown


def close_panel(desktop, shown):
    """Escape in the panel, as a user closes it."""
    subprocess.run(["xdotool", "key", "Escape"], env=desktop.env, check=True)
    if not wait_for(lambda: panel(desktop) is None, 5):
        # The panel did not have the keyboard: give Escape to its window directly.
        subprocess.run(["xdotool", "key", "--window", shown[4], "Escape"], env=desktop.env, check=True)
    check(wait_for(lambda: panel(desktop) is None, 10), "Escape did not close the panel")


def click_at(desktop, shown, offset):
    """A click at `offset` from the panel's upper-left corner."""
    x, y = shown[2] + offset[0], shown[3] + offset[1]
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=desktop.env, check=True)


def renderer(output):
    """The graphics renderer the program's scene graph reported in its output."""
    found = "not reported"
    with open(output, errors="replace") as f:
        for line in f:
            if "RENDERER:" in line:
                return line.split("RENDERER:", 1)[1].strip()
            if "qt.scenegraph.general: Using" in line and "backend" in line:
                found = line.split(":", 1)[1].strip()
            if "qt.scenegraph.general: Loading backend software" in line:
                found = "Qt Quick's software renderer"
    return found


def fresh_home(desktop):
    """An empty home whose introduction was seen: the program starts in the tray."""
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
        shutil.rmtree(desktop.env[name], ignore_errors=True)
    config = os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo")
    os.makedirs(config)
    with open(os.path.join(config, "settings.json"), "w") as f:
        json.dump({"onboarding.seen": True, "automaticMeetingDetection": False, "liveTranscriptOn": False}, f)


def play(desktop, sound):
    """The sound on the microphone and, as the far side, on the speakers."""
    env = dict(desktop.env, PULSE_SERVER=desktop.pulse)
    return [subprocess.Popen(["paplay", "--device=" + device, sound], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for device in ("micfeed", "speakers")]


def stop_recording(desktop, icon, stop_at, folder):
    """Stops the recording from the panel and returns the ended meeting's meta.json."""
    shown = panel(desktop) or open_panel(desktop, icon)
    click_at(desktop, shown, stop_at)
    meta = wait_for(lambda: ended_meeting(folder), 45)
    check(meta, "the recording did not stop; folder: %s" % os.listdir(folder))
    files = set(os.listdir(folder))
    for track in ("mic.opus", "system.opus"):
        check(track in files, "%s missing from %s" % (track, sorted(files)))
    return meta


def probe(desktop, program, sound):
    """Where the panel's record and stop buttons are, from its upper-left corner, read from the
    accessibility bus of a launch of its own (which records a few seconds to find stop)."""
    fresh_home(desktop)
    app = desktop.spawn([program], "probe.out")
    speech = []
    try:
        icon = wait_for(desktop.docked_icon, 60)
        check(icon, "the tray icon did not dock")
        a11y = Accessibility(desktop.env)
        check(wait_for(a11y.application, 30), "the program is not on the accessibility bus")

        def offset(node, shown):
            extents = node.queryComponent().getExtents(a11y.atspi.DESKTOP_COORDS)
            return (extents.x + extents.width // 2 - shown[2], extents.y + extents.height // 2 - shown[3])

        shown = open_panel(desktop, icon)
        record = wait_for(lambda: a11y.find(a11y.application(), "push button", text("menubar.recording.start")), 20)
        check(record, "no record button in the panel")
        record_at = offset(record, shown)
        speech = play(desktop, sound)
        click_at(desktop, shown, record_at)
        clicked = time.monotonic()
        folder = wait_for(desktop.sessions, 30)
        check(folder, "pressing record in the panel started no recording")
        check(wait_for(lambda: panel(desktop) is None, 10), "the panel stayed open after its record command")
        shown = open_panel(desktop, icon)
        stop = wait_for(lambda: a11y.find(a11y.application(), "push button", text("recording.stop")), 20)
        check(stop, "no stop button in the panel while recording")
        time.sleep(1.0)  # the panel's opening growth has ended: the button is where it stays
        shown = panel(desktop)
        stop_at = offset(stop, shown)
        # A fresh sound server can take a second to send the first sound; a recording stopped
        # before any arrives is kept as incomplete, with no meta.json to find.
        time.sleep(max(0.0, 3.0 - (time.monotonic() - clicked)))
        stop_recording(desktop, icon, stop_at, folder[0])
        return record_at, stop_at
    except AssertionError as failure:
        raise with_logs(failure, desktop, "probe.out")
    finally:
        for process in speech:
            end(process, 10)
        end(app)


def frames_drawn(output, start, end):
    """The frames the scene graph logged between two sizes of its output file."""
    with open(output, "rb") as f:
        f.seek(start)
        logged = f.read(end - start)
    # The OpenGL render loops log "frame rendered in", the software one "Frame rendered with".
    return logged.count(b"frame rendered in") + logged.count(b"Frame rendered with")


def measure(desktop, program, sound, seconds, bridge, count_frames, record_at, stop_at):
    """The three phases of one recording; returns {phase: % of one core}."""
    fresh_home(desktop)
    env = dict(desktop.env, QSG_INFO="1")  # the scene graph names its renderer once, at the first window
    if count_frames:
        env["QSG_RENDER_TIMING"] = "1"  # a line for each frame drawn
        env["QT_LOGGING_RULES"] = "qt.scenegraph.time.renderloop.debug=true"  # the same from the software loop
    if not bridge:
        for name in BRIDGE:
            env.pop(name, None)
    output = os.path.join(desktop.work, "vellumo.out")
    app = subprocess.Popen([program], env=env, stdout=open(output, "w"), stderr=subprocess.STDOUT)
    speech = []
    figures = {}
    try:
        icon = wait_for(desktop.docked_icon, 60)
        check(icon, "the tray icon did not dock")
        check(app.poll() is None, "the program ended at start")
        if not bridge:
            check(Accessibility(desktop.env).application() is None,
                  "the measured program is on the accessibility bus though its bridge was left off")

        shown = open_panel(desktop, icon)
        time.sleep(1.0)
        print("renderer: %s" % renderer(output))
        speech = play(desktop, sound)
        click_at(desktop, shown, record_at)
        folder = wait_for(desktop.sessions, 30)
        check(folder, "a click where the probe found the record button started no recording")
        folder = folder[0]
        # Record is a command: the panel closes before it acts. Open it again to watch.
        check(wait_for(lambda: panel(desktop) is None, 10), "the panel stayed open after its record command")

        def phase(name, opened):
            if opened:
                shown = open_panel(desktop, icon)
                time.sleep(SETTLE)
                check(waveform_moves(desktop, shown[4]), "the panel's waveform did not move before phase %s" % name)
            else:
                close_panel(desktop, panel(desktop))
            time.sleep(SETTLE)
            check(app.poll() is None, "the program ended during the recording")
            logged = os.path.getsize(output)
            figures[name], busiest = percent_of_core(app.pid, seconds)
            frames = frames_drawn(output, logged, os.path.getsize(output))
            shown_now = panel(desktop)
            check(bool(shown_now) == opened, "the panel %s during phase %s" % ("closed" if opened else "opened", name))
            size = "   panel %dx%d" % shown_now[:2] if shown_now else ""
            print("  %s  %5.2f %% of one core   load %s%s" % (name, figures[name], load(), size), flush=True)
            print("      busiest threads: %s" % ", ".join("%s %.1f %%" % item for item in busiest))
            if count_frames:
                print("      frames drawn: %.1f a second" % (frames / seconds))

        phase("a panel open  ", True)
        phase("b panel closed", False)
        phase("c panel open  ", True)

        meta = stop_recording(desktop, icon, stop_at, folder)
        files = sorted(os.listdir(folder))
        sizes = ", ".join("%s %d kB" % (f, os.path.getsize(os.path.join(folder, f)) // 1024) for f in files
                          if f.endswith(".opus"))
        print("  recording ended after %s s: %s" % (meta.get("duration_seconds"), sizes))
        return figures
    except AssertionError as failure:
        raise with_logs(failure, desktop, "vellumo.out")
    finally:
        for process in speech:
            end(process, 10)
        end(app)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--seconds", type=float, default=10.0, help="length of each measured phase")
    parser.add_argument("--server", choices=sorted(SERVER_TOOLS), default="pulseaudio")
    parser.add_argument("--accessibility", action="store_true",
                        help="keep the accessibility bridge on in the measured program")
    parser.add_argument("--count-frames", action="store_true",
                        help="count the frames the program draws in each phase (its scene graph logs each one, "
                             "which adds a little to the figures)")
    args = parser.parse_args()
    missing = why_it_cannot_run(TOOLS + SERVER_TOOLS[args.server])
    if missing:
        print("skipped: " + missing)
        return SKIP
    program = os.path.abspath(args.program)
    check(os.access(program, os.X_OK), "%s is not a program" % program)

    with tempfile.TemporaryDirectory(prefix="vellumo-bench-") as work:
        # Speech looped to outlast the probe, the three phases and their settling.
        voice = os.path.join(work, "speech.wav")
        subprocess.run(["espeak-ng", "-v", "en", "-s", "140", "-w", voice,
                        "Good morning everyone. Thank you for joining the weekly planning meeting. "
                        "First we look at the launch, then at the budget, and last at the hiring plan. "
                        "The launch moves to the second week of March, because the installer still needs "
                        "testing on older machines."], check=True, capture_output=True)
        length = float(subprocess.run(["soxi", "-D", voice], capture_output=True, text=True).stdout or 0)
        check(length > 1, "espeak-ng made %.1f s of speech" % length)
        sound = os.path.join(work, "meeting.wav")
        repeats = int((3 * (args.seconds + 2 * SETTLE + 3) + 60) / length) + 1
        subprocess.run(["sox", voice, sound, "repeat", str(repeats)], check=True, capture_output=True)

        desktop = PrivateDesktop(os.path.join(work, "desktop"), accessibility=True, sound=args.server, tray=True)
        try:
            record_at, stop_at = probe(desktop, program, sound)
            print("program: %s" % program)
            print("sound server: %s, accessibility bridge: %s, %.0f s a phase, allowed processors: %s"
                  % (args.server, "on" if args.accessibility else "off", args.seconds,
                     ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))))
            print("load before: %s" % load())
            figures = measure(desktop, program, sound, args.seconds, args.accessibility, args.count_frames,
                              record_at, stop_at)
        finally:
            desktop.close()

    a, b, c = (figures[k] for k in sorted(figures))
    print("recording itself (b): %.2f %% of one core" % b)
    for name, value in (("a-b", a - b), ("c-b", c - b)):
        print("panel open on top of it (%s): %+.2f %% of one core (aim: under %.0f %%: %s)"
              % (name, value, AIM, "met" if value < AIM else "NOT met"))
    print("load after: %s" % load())
    return 0


if __name__ == "__main__":
    sys.exit(main())
