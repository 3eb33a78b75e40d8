#!/usr/bin/env python3
"""Application start benchmark: time from starting `vellumo` to its main window being
shown, cold (a fresh home folder: no settings, no index) and warm (the same home folder
again), on a private X server with a tray host; then the program's idle processor use
with the window open: once on the introduction (which the first runs show), once on the
archive (a home whose introduction was seen, the window opened by a second launch).

    python3 bench/app_start.py build/release/bin/vellumo [--runs 5] [--idle-seconds 10]

Build the program without sanitizers (-O2) for figures worth quoting. The figures
depend on the machine's load: report `uptime` beside them."""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def start_display():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        display = ":" + pipe.readline().strip()
    return xvfb, display


def environment(display, home):
    env = dict(os.environ)
    env.update({
        "DISPLAY": display, "HOME": home, "QT_QPA_PLATFORM": "xcb",
        "XDG_RUNTIME_DIR": os.path.join(home, "run"), "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_STATE_HOME": os.path.join(home, "state"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"), "DBUS_SESSION_BUS_ADDRESS": "disabled:",
    })
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def window_shown(env):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vellumo$"], env=env,
                           capture_output=True, text=True).stdout.split()
    for window in found:
        info = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True).stdout
        width = re.search(r"Width: (\d+)", info)
        if width and int(width.group(1)) > 100 and "Map State: IsViewable" in info:
            return True
    return False


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime


def launch_until_shown(program, env, timeout=60.0):
    started = time.monotonic()
    app = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while time.monotonic() - started < timeout:
        if window_shown(env):
            return app, time.monotonic() - started
        time.sleep(0.005)
    app.kill()
    raise RuntimeError("the window did not show within %d s" % timeout)


def stop(app):
    app.terminate()
    app.wait(60)


def idle_percent(pid, seconds):
    before = cpu_seconds(pid)
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / seconds * 100


def archive_idle(program, env, seconds):
    """Idle use with the archive in the window: the introduction was seen, so the program
    starts in the tray, and a second launch opens the window as a user's would."""
    settings = os.path.join(env["XDG_CONFIG_HOME"], "vellumo")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "settings.json"), "w") as f:
        json.dump({"onboarding.seen": True}, f)
    app = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(3.0)
        subprocess.run([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        started = time.monotonic()
        while not window_shown(env):
            if time.monotonic() - started > 60:
                raise RuntimeError("the archive window did not show")
            time.sleep(0.05)
        time.sleep(3.0)
        return idle_percent(app.pid, seconds)
    finally:
        stop(app)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    args = parser.parse_args()
    for tool in ("Xvfb", "trayer", "xdotool", "xwininfo"):
        if shutil.which(tool) is None:
            sys.exit("needs %s" % tool)

    xvfb, display = start_display()
    trayer = None
    try:
        work = tempfile.mkdtemp(prefix="vellumo-bench-")
        trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--width", "10"],
                                  env=environment(display, work), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        cold, warm = [], []
        for run in range(args.runs):
            # Cold: a first launch in an empty home folder (the window opens for the introduction).
            home = os.path.join(work, "cold-%d" % run)
            app, seconds = launch_until_shown(args.program, environment(display, home))
            cold.append(seconds)
            stop(app)
        home = os.path.join(work, "warm")
        app, _ = launch_until_shown(args.program, environment(display, home))
        stop(app)
        for run in range(args.runs):
            # Warm: the same home again (settings, index and logs exist; the introduction is
            # still due, so the window opens at start).
            app, seconds = launch_until_shown(args.program, environment(display, home))
            warm.append(seconds)
            if run < args.runs - 1:
                stop(app)
        time.sleep(2.0)
        idle = idle_percent(app.pid, args.idle_seconds)
        stop(app)
        archive = archive_idle(args.program, environment(display, os.path.join(work, "archive")), args.idle_seconds)

        print("start to shown window, cold: median %.0f ms (min %.0f, max %.0f, %d runs)"
              % (statistics.median(cold) * 1000, min(cold) * 1000, max(cold) * 1000, len(cold)))
        print("start to shown window, warm: median %.0f ms (min %.0f, max %.0f, %d runs)"
              % (statistics.median(warm) * 1000, min(warm) * 1000, max(warm) * 1000, len(warm)))
        print("idle with the window open on the introduction: %.2f %% of one core over %.0f s" % (idle, args.idle_seconds))
        print("idle with the window open on the archive: %.2f %% of one core over %.0f s" % (archive, args.idle_seconds))
        print("load: %s" % open("/proc/loadavg").read().strip())
        shutil.rmtree(work, ignore_errors=True)
    finally:
        if trayer:
            trayer.terminate()
            trayer.wait(10)
        xvfb.terminate()
        xvfb.wait(10)


if __name__ == "__main__":
    main()
