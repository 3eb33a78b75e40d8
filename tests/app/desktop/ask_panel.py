#!/usr/bin/env python3
"""The Ask panel of the real program on a private desktop, over an archive of real meeting
folders and a scripted OpenAI-compatible Helper on the loopback interface whose token sits in a
private Secret Service:

  Ctrl+0 opens the panel -> the five example questions are buttons named by their questions, and
  one picked goes into the bar without being asked -> a question whose words occur in one meeting
  only is typed and asked -> the Helper is asked for a plan, then for the answer over the lines the
  archive matched -> the answer names that meeting and its quoted line is offered as a citation ->
  opening the citation closes the panel and opens that meeting's page on its transcript, at the
  cited line with the keyboard focus, although the meeting has a summary (a page opens on its
  summary otherwise).

Usage: ask_panel.py <vellumo program>
Skips (77) when Xvfb, xdotool, the accessibility bus, pyatspi or gnome-keyring is missing."""

import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import SETTLED, ended_meta, sessions_folder, write_json, write_meeting, write_settings  # noqa: E402
from private_desktop import (Accessibility, PrivateDesktop, check, containing, desktop_test,  # noqa: E402
                             field_holding, named, outline, program_shown, text, texts, wait_for)
from scripted_helper import ScriptedHelper, helper_settings, secret_binding_missing, store_helper_token  # noqa: E402

TOOLS = ("Xvfb", "dbus-daemon", "dbus-send", "xdotool", "xwininfo", "gnome-keyring-daemon")
EXAMPLES = ["ask.example.meetings.question", "ask.example.digest.question", "ask.example.quotes.question",
            "ask.example.actions.question", "ask.example.stats.question"]

# Three meetings. Only the second one ever mentions the crane, on its 61st line: far enough down
# that the page makes the line's view only when it goes to the citation, and no longer the first.
CRANE_LINE = "The harbour crane inspection moves to Thursday morning"
OPENING_LINE = "Good afternoon, quick operations round"
ROUNDS = [("them" if i % 2 else "me", "Berth %d is on schedule for the week" % i) for i in range(1, 59)]
MEETINGS = [
    {"folder": "2026.12.07-0930", "title": "Budget review",
     "lines": [("me", "Welcome everyone to the budget review"), ("them", "Travel spending went up again"),
               ("me", "Let us book fewer flights next quarter")]},
    # With a summary: its page opens on the summary unless something asks for the transcript.
    {"folder": "2026.12.09-1400", "title": "Port operations sync", "summary": "The berths are on schedule.",
     "lines": [("me", OPENING_LINE), ("them", "The night shift roster is settled")] + ROUNDS +
              [("them", CRANE_LINE), ("me", "Thanks, that works for the berth plan")]},
    {"folder": "2026.12.11-1100", "title": "Hiring panel",
     "lines": [("me", "We have two candidates left"), ("them", "The second one interviews on Monday")]},
]
QUESTION = "What was said about the harbour crane?"


def write_archive(sessions):
    """Meeting folders as the recorder and the transcriber leave them, with the user's title."""
    for meeting in MEETINGS:
        day, clock = meeting["folder"].split("-")
        started = "%sT%s:%s:00Z" % (day.replace(".", "-"), clock[:2], clock[2:])
        count = len(meeting["lines"])
        ended = "%sT%s:%s:%02dZ" % (day.replace(".", "-"), clock[:2], clock[2:], count * 5)
        segments = [{"speaker": speaker, "start_ms": i * 5000, "end_ms": i * 5000 + 4000, "text": line,
                     "confidence": 0.9, "min_confidence": 0.8}
                    for i, (speaker, line) in enumerate(meeting["lines"])]
        folder = write_meeting(sessions, meeting["folder"],
                               ended_meta("ask-road-" + meeting["folder"], started, ended, count * 5, {}),
                               title=meeting["title"],
                               transcript={"engine": "whisper", "model": "large-v3", "created_at": started,
                                           "segments": segments})
        if meeting.get("summary"):
            write_json(os.path.join(folder, "summary.json"),
                       {"model": "qwen", "task": "summary", "base_model": "qwen", "source": "original",
                        "source_segments": count, "created_at": ended, "summary": meeting["summary"],
                        "decisions": [], "topics": ["Harbour"], "actions": [], "questions": []})


def write_home(desktop, port):
    # Ask answers through the Helper; the program starts no Helper of its own and builds no
    # semantic index (no embedding model here).
    write_settings(desktop, dict(SETTLED, semanticIndexEnabled=False, **helper_settings(port)))
    write_archive(sessions_folder(desktop))


START = time.monotonic()


def mark(what):
    if os.environ.get("VELLUMO_DESKTOP_DEBUG"):
        print("%6.1f s  %s" % (time.monotonic() - START, what), flush=True)


def road(program, work):
    helper = ScriptedHelper([m["title"] for m in MEETINGS], ["harbour crane"],
                            "In %s the crane inspection was moved to Thursday morning.")
    try:
        with PrivateDesktop(work, bus=True, accessibility=True) as desktop:
            store_helper_token(desktop)
            write_home(desktop, helper.port)
            desktop.launch(program)
            a11y = Accessibility(desktop.env)
            window = program_shown(a11y, desktop, 40)
            mark('window')
            # The screens come a moment after the window; a key pressed before they are there
            # reaches nothing. The user presses it once the archive is listed.
            check(wait_for(lambda: all(named(a11y, "list item", m["title"]) for m in MEETINGS), 40),
                  "the window does not list the archive's meetings\n%s" % outline(a11y))
            subprocess.run(["xdotool", "key", "--window", window[4], "ctrl+0"], env=desktop.env, check=True)

            # The examples are buttons; one picked goes into the bar and nothing is asked.
            def missing_examples():
                return [text(key) for key in EXAMPLES if named(a11y, "push button", text(key)) is None]
            check(wait_for(lambda: not missing_examples(), 30),
                  "these examples are not buttons on the all-questions face: %s" % missing_examples())
            mark('examples')
            a11y.press(named(a11y, "push button", text(EXAMPLES[2])))
            check(wait_for(lambda: field_holding(a11y, text(EXAMPLES[2])), 20),
                  "the example did not go into the bar: %r" % [held for _, held in texts(a11y)])
            bar = field_holding(a11y, text(EXAMPLES[2]))
            history = os.path.join(desktop.env["XDG_DATA_HOME"], "vellumo", "AskSessions")
            check(not glob.glob(os.path.join(history, "*.json")), "picking an example asked it")
            check(not helper.requests, "picking an example reached the Helper")

            # The question replaces the example and is asked with Return.
            mark('picked')
            a11y.click(bar, desktop.env)
            subprocess.run(["xdotool", "key", "--window", window[4], "ctrl+a", "BackSpace"], env=desktop.env, check=True)
            check(wait_for(lambda: field_holding(a11y, text(EXAMPLES[2])) is None, 10), "the bar did not empty")
            subprocess.run(["xdotool", "type", "--delay", "20", QUESTION], env=desktop.env, check=True)
            check(wait_for(lambda: field_holding(a11y, QUESTION), 20), "the question did not go into the bar: %r"
                  % [held for _, held in texts(a11y)])
            mark('typed')
            subprocess.run(["xdotool", "key", "Return"], env=desktop.env, check=True)

            answer = wait_for(lambda: containing(a11y, "the crane inspection was moved"), 60, 0.3)
            check(answer, "no answer landed; the Helper saw %s\n%s" % (helper.roles(), outline(a11y)))
            mark('answered')
            check(helper.refused == 0, "the program reached the Helper without the paired token")
            check(helper.roles()[:1] == ["planner"] and helper.roles()[-1:] == ["writer"],
                  "the Helper was asked %s" % helper.roles())
            writer_text = helper.writer_text()
            check(CRANE_LINE in writer_text, "the writer was not given the cited line")
            for other in (MEETINGS[0], MEETINGS[2]):
                check(other["title"] not in writer_text, "the writer was given %r too" % other["title"])
            check(any("Port operations sync" in name for _, name, _ in answer),
                  "the answer does not name the meeting: %s" % [name for _, name, _ in answer])

            # The quoted line is the citation; opening it leaves the panel for the meeting.
            quotes = [n for role, name, n in containing(a11y, CRANE_LINE) if role != "text"]
            check(quotes, "the answer offers no citation of the line\n%s" % outline(a11y))
            quote = quotes[0]
            check("Port operations sync" in (quote.name or ""),
                  "the citation does not name its meeting: %r" % quote.name)
            mark('citation')
            a11y.click(quote, desktop.env)
            check(wait_for(lambda: not containing(a11y, "the crane inspection was moved"), 20),
                  "the panel stayed open after the citation\n%s" % outline(a11y))
            mark("closed")
            title = MEETINGS[1]["title"]
            check(wait_for(lambda: named(a11y, "panel", title), 30, 0.3),
                  "the cited meeting's page did not open\n%s" % outline(a11y))
            for other in (MEETINGS[0], MEETINGS[2]):
                check(not named(a11y, "panel", other["title"]), "%r opened too" % other["title"])
            mark("page")
            # The page reads out the lines it shows. It went to the cited line: that line is there, and
            # the meeting's opening, sixty lines up, is not (a page left at its start shows the opening
            # and has not made the cited line's view at all).
            cited = wait_for(lambda: [n for _, _, n in containing(a11y, CRANE_LINE)], 15, 0.3)
            check(cited, "the page did not go to the cited line (it shows %s)\n%s"
                  % ("its summary" if containing(a11y, MEETINGS[1]["summary"]) else "something else", outline(a11y)))
            check(not containing(a11y, MEETINGS[1]["summary"]), "the page shows the summary beside the cited line")
            check(not containing(a11y, OPENING_LINE), "the page still shows the meeting's opening")

            def focused():
                for _, _, node in containing(a11y, CRANE_LINE):
                    try:
                        if node.getState().contains(a11y.atspi.STATE_FOCUSED):
                            return True
                    except Exception:
                        continue
                return False
            check(wait_for(focused, 10, 0.3), "the cited line does not have the keyboard focus")
            focus_note = ("the page left its summary for the transcript, went to the cited line and gave it the "
                          "keyboard focus")
            print("ask panel: asked %r over %d meetings, the Helper was asked %s (the answer %s), the citation opened "
                  "%r; %s" % (QUESTION, len(MEETINGS), helper.roles(),
                              "streamed" if helper.requests[-1].get("stream") else "in one reply", MEETINGS[1]["title"],
                              focus_note))
    finally:
        helper.close()


if __name__ == "__main__":
    sys.exit(desktop_test(road, TOOLS, "ask_panel.py <vellumo program>", refusals=(secret_binding_missing,)))
