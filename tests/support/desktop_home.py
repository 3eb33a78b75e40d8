"""The home a desktop test gives the program before it starts: its settings, the meeting folders
of an archive as the program keeps them, the people files and bindings speaker identification
leaves, and model addresses that lead nowhere.

    write_settings(desktop, {"onboarding.seen": True})
    write_meeting(sessions_folder(desktop), "2026.03.12-1400", meta, title="Budget sync",
                  tracks={"mic.opus": speech_fixture()})
"""

import contextlib
import json
import os
import re
import shutil
import socket

from private_desktop import PrivateDesktop, UserAccessibility, check, program_shown, text, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
# The settings of a user who has been through the introduction and records by hand.
SETTLED = {"onboarding.seen": True, "automaticMeetingDetection": False}


def fixtures_folder():
    """The real test data: VELLUMO_FIXTURES (or VELLUMO_FIXTURES_DIR), else the shared folder."""
    return (os.environ.get("VELLUMO_FIXTURES") or os.environ.get("VELLUMO_FIXTURES_DIR")
            or os.path.join(HERE, "..", "..", "..", "shared", "fixtures"))


def speech_fixture():
    """Real speech, as a track (the program reads a track by its content, whatever its name says)."""
    return os.path.join(fixtures_folder(), "whisper", "jfk.wav")


def write_json(path, value):
    with open(path, "w") as f:
        json.dump(value, f)


def write_settings(desktop, values):
    """The program's "settings.json" in the desktop's config folder; the folder's path."""
    config = os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo")
    os.makedirs(config, exist_ok=True)
    write_json(os.path.join(config, "settings.json"), values)
    return config


def sessions_folder(desktop):
    return os.path.join(desktop.env["XDG_DATA_HOME"], "vellumo", "Sessions")


def ended_meta(meeting_id, started, ended, seconds, tracks):
    """A "meta.json" of a recording that has ended, every track starting with it."""
    return {"id": meeting_id, "started": started, "ended": ended, "duration_seconds": seconds,
            "files": dict(tracks), "start_offset_ms": {track: 0 for track in tracks}}


def write_meeting(sessions, name, meta, title=None, tracks=None, transcript=None, bindings=None):
    """A meeting folder: its "meta.json", "meeting.json" with the title, each track copied from its
    source file ({file name: source}), and the transcript and label bindings when given."""
    folder = os.path.join(sessions, name)
    os.makedirs(folder)
    write_json(os.path.join(folder, "meta.json"), meta)
    if title is not None:
        write_json(os.path.join(folder, "meeting.json"), {"title": title})
    for file_name, source in (tracks or {}).items():
        shutil.copyfile(source, os.path.join(folder, file_name))
    if transcript is not None:
        write_json(os.path.join(folder, "transcript.json"), transcript)
    if bindings is not None:
        write_json(os.path.join(folder, "bindings.json"), bindings)
    return folder


def unreachable_url(name):
    """An address on the loopback interface where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    return "http://127.0.0.1:%d/%s" % (port, name)


# People as speaker identification leaves them: a person file each, and in every meeting the
# labels of its transcript bound to them.
PEOPLE_STAMP = "2025-03-12T15:00:00Z"
SPOKEN_LINES = ["And so my fellow Americans ask not what your country can do for you",
                "ask what you can do for your country", "we choose to go to the moon in this decade"]


def write_people_archive(data, people, meetings):
    """The support folder below `data` with a person file for each of `people` ({id: (name,
    state, is_self)}) and a meeting folder for each of `meetings` ({folder: (id, title, {label:
    person})}) holding real speech, a transcript with a line for each label and its bindings.
    The support folder's path."""
    root = os.path.join(data, "vellumo")
    speakers = os.path.join(root, "Speakers")
    os.makedirs(speakers)
    for person, (name, state, is_self) in people.items():
        write_json(os.path.join(speakers, person + ".json"),
                   {"id": person, "name": name, "is_self": is_self, "state": state,
                    "created_at": PEOPLE_STAMP, "updated_at": PEOPLE_STAMP})
    for folder, (meeting, title, labels) in meetings.items():
        day = folder[8:10]
        segments = [{"speaker": label, "start_ms": n * 3600, "end_ms": n * 3600 + 3500,
                     "text": SPOKEN_LINES[n % 3], "confidence": 0.9} for n, label in enumerate(sorted(labels))]
        write_meeting(
            os.path.join(root, "Sessions"), folder,
            ended_meta(meeting, "2025-03-%sT14:00:00Z" % day, "2025-03-%sT14:00:11Z" % day, 11,
                       {"system": "system.opus"}),
            title=title, tracks={"system.opus": speech_fixture()},
            transcript={"engine": "whisper-cpp", "model": "large-v3", "created_at": PEOPLE_STAMP,
                        "languages": {"me": "en"}, "diarizer": "pyannote", "segments": segments},
            bindings={"labels": {label: {"speaker_id": person, "method": "auto", "bound_at": PEOPLE_STAMP,
                                         "score": 0.9} for label, person in labels.items()}})
    return root


def person_file(root, person):
    """A person's file in the support folder, or None when there is none."""
    try:
        with open(os.path.join(root, "Speakers", person + ".json")) as f:
            return json.load(f)
    except FileNotFoundError:
        return None


def bindings(root, folders):
    """(folder, label) -> person, from each meeting's "bindings.json"."""
    found = {}
    for folder in folders:
        with open(os.path.join(root, "Sessions", folder, "bindings.json")) as f:
            for label, entry in json.load(f)["labels"].items():
                found[(folder, label)] = entry.get("speaker_id")
    return found


@contextlib.contextmanager
def on_the_people_pane(program, work, people, meetings, indexed=lambda root: True):
    """The program on a desktop of its own over a people archive (see write_people_archive), once
    the index it builds at start holds what `indexed(root)` asks for, with the People pane opened
    from the sidebar: (desktop, its reader, the program, the support folder)."""
    with PrivateDesktop(work, accessibility=True) as desktop:
        write_settings(desktop, SETTLED)
        root = write_people_archive(desktop.env["XDG_DATA_HOME"], people, meetings)
        app = desktop.launch(program, output="vellumo.out")
        a11y = UserAccessibility(desktop.env)
        program_shown(a11y, desktop)
        check(wait_for(lambda: os.path.exists(os.path.join(root, "vellumo.sqlite")) and indexed(root), 60),
              "the index did not take in the archive")
        pane = wait_for(lambda: a11y.find("push button", re.escape(text("people.title")) + r"( \d+)?"), 30)
        check(pane, "no People item in the sidebar")
        a11y.click(pane)
        yield desktop, a11y, app, root
