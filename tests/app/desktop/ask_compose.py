#!/usr/bin/env python3
"""Composing a question in the Ask panel of the real program on a private desktop, through the
accessibility bus, with Ask set to a Helper tool that the scripted Helper on the loopback
interface does not offer:

  Ctrl+N opens the panel on a new question -> an example picked goes into the bar with the
  keyboard, nothing asked -> "All questions" goes back to the list, and the new question left
  without a question leaves no row behind, however often -> the question typed in the bar is
  selected, cut and pasted back from its editing menu -> a question asked from the list fails
  because the Helper has no such tool -> the bar's notice offers the model on this computer ->
  pressing it takes the Helper tool out of the settings, and the notice moves on to the local
  model's (here: not downloaded).

Usage: ask_compose.py <vellumo program>
Skips (77) when Xvfb, xdotool, the accessibility bus, pyatspi or gnome-keyring is missing."""

import glob
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop_home import SETTLED, write_settings  # noqa: E402
from private_desktop import (Accessibility, PrivateDesktop, check, containing, desktop_test,  # noqa: E402
                             field_holding, named, outline, program_shown, text, texts, wait_for)
from scripted_helper import ScriptedHelper, helper_settings, secret_binding_missing, store_helper_token  # noqa: E402

TOOLS = ("Xvfb", "dbus-daemon", "dbus-send", "xdotool", "xwininfo", "gnome-keyring-daemon")
QUESTION = "Who took the budget action?"


def write_home(desktop, port):
    # A tool the Helper does not offer: asking through it fails as a Helper failure.
    write_settings(desktop, dict(SETTLED, semanticIndexEnabled=False,
                                 **dict(helper_settings(port), askHelperModel="codex/default")))


def new_question_rows(a11y):
    """Rows of the list that stand for a session with no question yet."""
    prefix = text("ask.session.newQuestion")
    return [name for role, name, _ in containing(a11y, prefix) if role in ("push button", "list item")]


def road(program, work):
    helper = ScriptedHelper([], ["budget"], "No meeting.")
    try:
        with PrivateDesktop(work, bus=True, accessibility=True) as desktop:
            store_helper_token(desktop)
            write_home(desktop, helper.port)
            os.makedirs(os.path.join(desktop.env["XDG_DATA_HOME"], "vellumo", "Sessions"), exist_ok=True)
            history = os.path.join(desktop.env["XDG_DATA_HOME"], "vellumo", "AskSessions")
            desktop.launch(program)
            a11y = Accessibility(desktop.env)
            window = program_shown(a11y, desktop, 40)
            examples = [text("ask.example.%s.question" % shape) for shape in ("meetings", "digest", "quotes",
                                                                            "actions", "stats")]
            back = text("ask.allQuestions")

            # The screens come a moment after the window; a key pressed before they are there
            # reaches nothing. The user presses it once the header's Ask pill is there.
            check(wait_for(lambda: [n for role, _, n in containing(a11y, text("ask.placeholder.default"))
                                    if role == "push button"], 40),
                  "the window has no Ask pill\n%s" % outline(a11y))
            for attempt in range(3):
                # Ctrl+N with the panel closed, then twice with it open on the list, the last time
                # pressed again on the new question: the second takes the first one's place.
                for _ in range(2 if attempt == 2 else 1):
                    subprocess.run(["xdotool", "key", "--window", window[4], "ctrl+n"], env=desktop.env, check=True)
                check(wait_for(lambda: named(a11y, "push button", back) and named(a11y, "push button", examples[0]), 30),
                      "Ctrl+N did not open a new question\n%s" % outline(a11y))
                check(containing(a11y, text("ask.compose.note")), "the new question has no note")
                # The bar's field has the keyboard as the panel opens, and again on a new question.
                field = named(a11y, "text", text("ask.placeholder.default"))
                check(field and wait_for(lambda: field.getState().contains(a11y.atspi.STATE_FOCUSED), 10),
                      "the bar's field does not have the keyboard on a new question\n%s" % outline(a11y))
                if attempt == 0:
                    # An example goes into the bar, and the keyboard with it; nothing is asked.
                    a11y.press(named(a11y, "push button", examples[3]))
                    check(wait_for(lambda: field_holding(a11y, examples[3]), 20),
                          "the example did not go into the bar: %r" % [held for _, held in texts(a11y)])
                    bar = field_holding(a11y, examples[3])
                    check(wait_for(lambda: bar.getState().contains(a11y.atspi.STATE_FOCUSED), 10),
                          "the keyboard did not go to the bar with the example")
                    check(not helper.requests, "picking an example reached the Helper")
                a11y.press(named(a11y, "push button", back))
                check(wait_for(lambda: named(a11y, "push button", back) is None
                               and named(a11y, "heading", text("ask.shapes.heading")) is not None, 20),
                      "\"All questions\" did not go back to the list\n%s" % outline(a11y))
                check(not new_question_rows(a11y),
                      "a new question left without a question stays listed: %s" % new_question_rows(a11y))
            check(not named(a11y, "heading", text("ask.section.running")),
                  "the list still has a running section\n%s" % outline(a11y))
            check(not glob.glob(os.path.join(history, "*.json")), "an empty question was written to the history")

            # Asked from the list: the Helper has no such tool, so the question fails and the bar
            # offers the model on this computer.
            # A new question keeps what the bar held: the example picked first is still there.
            bar = field_holding(a11y, examples[3])
            check(bar, "the bar lost its draft to a new question: %r" % [held for _, held in texts(a11y)])
            a11y.click(bar, desktop.env)
            subprocess.run(["xdotool", "key", "ctrl+a"], env=desktop.env, check=True)
            subprocess.run(["xdotool", "type", "--delay", "20", QUESTION], env=desktop.env, check=True)
            check(wait_for(lambda: field_holding(a11y, QUESTION), 20), "the question did not go into the bar")

            # The bar's editing menu, from the keyboard, its items pressed over the bus as a
            # screen reader does: the question is selected, cut and pasted back.
            def from_menu(key):
                subprocess.run(["xdotool", "key", "shift+F10"], env=desktop.env, check=True)
                item = wait_for(lambda: named(a11y, "menu item", text(key)), 20, 0.3)
                check(item, "the bar's editing menu has no %r\n%s" % (text(key), outline(a11y)))
                a11y.press(item)
                check(wait_for(lambda: named(a11y, "menu item", text(key)) is None, 20, 0.3),
                      "the editing menu stayed open after %r" % text(key))
            from_menu("menu.selectAll")
            from_menu("menu.cut")
            check(wait_for(lambda: field_holding(a11y, QUESTION) is None, 20, 0.3),
                  "Cut left the question in the bar: %r" % [held for _, held in texts(a11y)])
            from_menu("menu.paste")
            check(wait_for(lambda: field_holding(a11y, QUESTION), 20, 0.3),
                  "Paste did not put the question back: %r" % [held for _, held in texts(a11y)])
            subprocess.run(["xdotool", "key", "Return"], env=desktop.env, check=True)
            local = text("helper.useLocalModel")
            check(wait_for(lambda: containing(a11y, text("ask.failed.title")), 60, 0.3),
                  "the question did not fail\n%s" % outline(a11y))
            check(wait_for(lambda: named(a11y, "push button", local), 20, 0.3),
                  "the bar offers no way back to the model on this computer\n%s" % outline(a11y))
            check(desktop.settings().get("askHelperModel") == "codex/default", "the setting changed by itself")

            a11y.press(named(a11y, "push button", local))
            check(wait_for(lambda: "askHelperModel" not in desktop.settings(), 20, 0.3),
                  "the Helper tool is still chosen for Ask: %r" % desktop.settings().get("askHelperModel"))
            download = text("modelFile.action.download")
            check(wait_for(lambda: named(a11y, "push button", download) and not named(a11y, "push button", local),
                           30, 0.3),
                  "the notice did not move on to the model on this computer\n%s" % outline(a11y))
            print("ask compose: three new questions left for the list left no row, an example took the keyboard "
                  "to the bar, the bar's editing menu cut and pasted the question, and a failed Helper's notice "
                  "switched Ask to the model on this computer")
    finally:
        helper.close()


if __name__ == "__main__":
    sys.exit(desktop_test(road, TOOLS, "ask_compose.py <vellumo program>", refusals=(secret_binding_missing,)))
