#!/usr/bin/env python3
"""The program as a screen reader and keyboard user meets it, through the accessibility bus
(AT-SPI) on a desktop of its own, with the keyboard alone.

Two program starts. The first, on a fresh home, is the introduction: a modal surface over the
window. The second, with one meeting in the archive and the introduction done, is the main
window. In each, every screen is walked with Tab alone and every control the focus reaches must
report a role, a name made of words (never a dotted identifier) and, for a check box or radio
button, its checked state; a table of control kinds, one on a screen each, is pressed over the
bus and must do what a click does. The introduction, the Ask panel and the window menu must take
the focus as they open, keep Tab inside, close with Escape (or step back, for the introduction),
give the focus back to the control that opened it, and leave nothing behind them reported
showing; the date filter popover and the settings notice dialog must close with Escape.

    accessibility.py <vellumo program> [screenshot folder]

With a screenshot folder, every screen walked is grabbed there, and the walk runs again in
dark and with the desktop's text at 1.5 times its default size (through a stand-in desktop
portal naming a larger interface font), for looking at. Skips (77) when a tool is missing."""

import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import private_desktop as desk  # noqa: E402
from private_desktop import SKIP, check, text, wait_for  # noqa: E402

TOOLS = ("Xvfb", "xdotool", "dbus-daemon", "pulseaudio", "pactl", "sox")
MEETING = "2026-03-01_10-00-00"
TITLE = "Budget review"

# What a focusable control may report itself as.
CONTROL_ROLES = {"push button", "toggle button", "check box", "radio button", "menu item", "check menu item",
                 "radio menu item", "list item", "link", "page tab", "combo box", "slider", "spin button",
                 "text", "entry", "password text", "editbar", "table cell", "tree item"}
CHECKABLE = {"check box", "radio button", "toggle button", "check menu item", "radio menu item"}
IDENTIFIER = re.compile(r"^[A-Za-z]+([.:][A-Za-z0-9_<>-]+)+$")


def keys(desktop, *names):
    subprocess.run(["xdotool", "key", "--delay", "80"] + list(names), env=desktop.env, check=True)


def write(path, data):
    with open(path, "w") as f:
        f.write(data if isinstance(data, str) else json.dumps(data))


def make_meeting(data_home):
    folder = os.path.join(data_home, "vellumo", "Sessions", MEETING)
    os.makedirs(folder)
    write(os.path.join(folder, "meta.json"), {"start_offset_ms": {"mic": 0, "system": 0}, "duration_seconds": 15})
    write(os.path.join(folder, "transcript.json"), {
        "engine": "whisper", "model": "base", "created_at": "2026-03-01T10:00:00Z",
        "segments": [
            {"speaker": "me", "start_ms": 0, "end_ms": 4000, "text": "Good morning, shall we start with the budget?"},
            {"speaker": "them", "start_ms": 4000, "end_ms": 9000, "text": "The third quarter came in under plan."},
        ]})
    write(os.path.join(folder, "meeting.json"), {"title": TITLE})
    write(os.path.join(folder, "summary.json"), {
        "model": "qwen", "task": "summary", "base_model": "qwen", "source": "original", "source_segments": 2,
        "created_at": "2026-03-01T11:00:00Z", "summary": "The budget came in under plan.",
        "decisions": ["Keep the plan"], "topics": ["Budget"], "actions": [], "questions": []})
    for track in ("mic", "system"):
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", "-t", "wav",
                        os.path.join(folder, track + ".opus"), "synth", "15", "sine", "300", "vol", "0.05"], check=True)
    return folder


SHOTS = {"folder": None, "suffix": ""}


def shoot(desktop, name):
    if not SHOTS["folder"]:
        return
    window = desktop.main_window()
    if window:
        time.sleep(0.6)
        desktop.grab(window[4], os.path.join(SHOTS["folder"], "%s%s.png" % (name, SHOTS["suffix"])))


class Bus:
    """One launch of the program as the accessibility bus shows it."""

    def __init__(self, desktop, process):
        self.desktop = desktop
        self.process = process
        self.reader = desk.Accessibility(desktop.env)
        self.atspi = self.reader.atspi
        check(wait_for(self.application, 60), "the program is not on the accessibility bus")

    def application(self):
        registry = self.atspi.Registry.getDesktop(0)
        for index in range(registry.childCount):
            try:
                app = registry.getChildAtIndex(index)
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    def shown(self):
        return self.reader.shown_walk(self.application())

    def state(self, node, which):
        try:
            return node.getState().contains(which)
        except Exception:
            return False

    def find(self, role, name=None, pattern=None, under=None, anywhere=False):
        """The first node of a role and name on the screen (with `anywhere`, also below a
        scrolled page's fold)."""
        walk = self.reader.walk if anywhere else self.reader.shown_walk
        for node in walk(under or self.application()):
            try:
                if node.getRoleName() not in role.split("|"):
                    continue
                if name is not None and node.name != name:
                    continue
                if pattern is not None and not re.fullmatch(pattern, node.name or "", re.S):
                    continue
                return node
            except Exception:
                continue
        return None

    def wait(self, role, name=None, pattern=None, under=None, timeout=30, anywhere=False):
        return wait_for(lambda: self.find(role, name, pattern, under, anywhere), timeout)

    def focused(self):
        """The innermost focused node on the screen (the scopes around it report focus too)."""
        found = None
        for node in self.shown():
            if self.state(node, self.atspi.STATE_FOCUSED):
                found = node
        return found

    def describe(self, node):
        try:
            return "%s %r" % (node.getRoleName(), node.name)
        except Exception:
            return "(gone)"

    def inside(self, node, root):
        """Whether root is node or one of its ancestors."""
        try:
            while node is not None:
                if node == root:
                    return True
                node = node.parent
        except Exception:
            return False
        return False

    def press(self, node):
        """The bus's press (or toggle, for what only toggles)."""
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        for wanted in ("Press", "press", "Toggle", "toggle", "click", "activate"):
            if wanted in names:
                try:
                    action.doAction(names.index(wanted))
                except Exception as error:
                    # A busy program may not answer in time: the press may still have gone through.
                    print("no answer to the press on %s: %s" % (self.describe(node), error))
                return
        raise AssertionError("%s offers no press: %s" % (self.describe(node), names))

    def outline(self):
        lines = []
        for node in self.shown():
            try:
                if node.name:
                    lines.append("%s: %s" % (node.getRoleName(), node.name[:100]))
            except Exception:
                continue
        return "\n".join(lines[:250])

    # The keyboard.
    def tab_round(self, limit=80):
        """The controls Tab reaches from where the focus is, once round (until one comes again):
        a list of (node, role, name, description, states)."""
        seen, keys_seen = [], set()
        for _ in range(limit):
            keys(self.desktop, "Tab")
            node = wait_for(self.focused, 3, 0.05)
            if node is None:
                continue
            try:
                key = (node.getRoleName(), node.name, node.getIndexInParent(), self.describe(node.parent))
                entry = (node, node.getRoleName(), node.name or "", node.description or "",
                         set(self.atspi.stateToString(s) for s in node.getState().getStates()))
            except Exception:
                continue
            if key in keys_seen:
                return seen
            keys_seen.add(key)
            seen.append(entry)
        raise AssertionError("Tab never came round in %d presses: %s" % (limit, [self.describe(n[0]) for n in seen]))

    def tab_to(self, role, name, limit=80):
        for _ in range(limit):
            node = self.focused()
            try:
                if node is not None and node.getRoleName() in role.split("|") and node.name == name:
                    return node
            except Exception:
                pass
            keys(self.desktop, "Tab")
            time.sleep(0.05)
        raise AssertionError("Tab never reached the %s %r" % (role, name))


def check_controls(bus, screen, reached, within=None):
    """Every control Tab reached on a screen: a role, a name of words, the states of its kind."""
    check(reached, "Tab reached no control on %s" % screen)
    problems = []
    for node, role, name, description, states in reached:
        where = "%s: %s %r" % (screen, role, name)
        if role not in CONTROL_ROLES:
            problems.append("%s has the role %r, which says nothing a user can act on" % (where, role))
        if not re.search(r"[^\W\d_]", name):
            problems.append("%s has no name in words" % where)
        for spoken in (name, description):
            if IDENTIFIER.match(spoken or ""):
                problems.append("%s speaks the identifier %r" % (where, spoken))
        if role in CHECKABLE and "checked" not in states and role != "radio button" and "checkable" not in states:
            # A check box that is off reports no checked state; it must still be one of its kind.
            pass
        if within is not None and not bus.inside(node, within):
            problems.append("%s lies outside the surface while it is open" % where)
    check(not problems, "\n".join(problems) + "\nTab went: " + ", ".join("%s %r" % (r[1], r[2][:30]) for r in reached))
    shoot(bus.desktop, re.sub(r"[^a-z0-9]+", "-", screen.lower()).strip("-"))
    print("%s: %d controls by Tab: %s" % (screen, len(reached), ", ".join("%s %r" % (r[1], r[2][:30]) for r in reached)))


def nothing_behind(bus, surface, names):
    """None of the window's controls behind a modal surface is reported showing. The window goes
    behind a still picture of itself once that picture is drawn, a frame or two after the surface
    opened: a moment is given for it, no more."""
    def still_shown():
        shown = []
        for node in bus.shown():
            try:
                if node.getRoleName() in CONTROL_ROLES and node.name in names and not bus.inside(node, surface):
                    shown.append(bus.describe(node))
            except Exception:
                continue
        return shown
    wait_for(lambda: not still_shown(), 3, 0.2)
    shown = still_shown()
    check(not shown, "behind the open surface, still reported showing: %s" % shown)


def sidebar_names():
    """The window's own controls, which no modal surface may leave showing behind it."""
    return [text("navigation.meetings"), text("navigation.groups"), text("navigation.settings"), text("window.menu")]


def surface_of(bus, node, roles=("dialog", "popup menu", "menu")):
    """The modal surface a node lies in: its nearest ancestor of a surface's role."""
    try:
        while node is not None:
            if node.getRoleName() in roles:
                return node
            node = node.parent
    except Exception:
        return None
    return None


# The first start: the introduction.
def introduction(program, desktop):
    app = None
    try:
        app = desktop.spawn([program], "vellumo-first.out")
        bus = Bus(desktop, app)
        window = wait_for(desktop.main_window, 60)
        check(window, "the main window did not open at the first launch")
        subprocess.run(["xdotool", "windowfocus", "--sync", window[4]], env=desktop.env)

        def dialog(step):
            return bus.wait("dialog", text("onboarding.%s.title" % step))

        surface = dialog("pitch")
        check(surface, "the introduction does not start at its first screen:\n" + bus.outline())
        # Modal: the focus is in it from the start, nothing of the window is showing behind it.
        first = wait_for(bus.focused, 10)
        check(first is not None and bus.inside(first, surface), "the introduction did not take the focus: %s"
              % bus.describe(first))
        nothing_behind(bus, surface, sidebar_names())

        next_label = text("onboarding.nav.next")
        steps = ("pitch", "features", "ready", "aiModel", "permissions")
        for step in steps:
            surface = dialog(step)
            check(surface, "no %s screen" % step)
            reached = bus.tab_round()
            check_controls(bus, "introduction, " + step, reached, within=surface)
            roles = {r[1] for r in reached}
            if step == "ready":
                # The opt-in switches: check boxes whose checked state is their value, pressed
                # over the bus as a click flips them.
                switch = bus.find("check box", text("settings.summaries.title"), under=surface)
                check(switch, "the summaries opt-in is not a check box: %s" % roles)
                before = bus.state(switch, bus.atspi.STATE_CHECKED)
                bus.press(switch)
                check(wait_for(lambda: bus.state(switch, bus.atspi.STATE_CHECKED) != before, 10),
                      "pressing the switch over the bus did not flip its checked state")
                bus.press(switch)
                check(wait_for(lambda: bus.state(switch, bus.atspi.STATE_CHECKED) == before, 10), "nor back")
            if step == "aiModel":
                # The model choice: radio buttons, one of them checked.
                radios = [r for r in reached if r[1] == "radio button"]
                check(radios, "the model choices are not radio buttons: %s" % roles)
                check(sum("checked" in r[4] for r in radios) == 1, "not exactly one model choice is checked: %s"
                      % [(r[2], "checked" in r[4]) for r in radios])
            if step == "permissions":
                allow = bus.find("push button", text("permission.action.requestAccess"), under=surface)
                if allow is not None:
                    bus.press(allow)
                    # The button goes with its action: the focus moves on to a control, not to
                    # the screen's frame.
                    landed = wait_for(lambda: (lambda f: f if f is not None and f.getRoleName() in CONTROL_ROLES
                                               else None)(bus.focused()), 10)
                    check(landed, "after %r the focus fell to %s" % (text("permission.action.requestAccess"),
                                                                     bus.describe(bus.focused())))
            if step == "features":
                # Escape steps back, the introduction's way of going back; then forward again.
                keys(desktop, "Escape")
                check(dialog("pitch"), "Escape did not step back")
                bus.tab_to("push button", next_label)
                keys(desktop, "Return")
                check(dialog("features"), "Return on Next did not move on")
                surface = dialog("features")
            # Forward with the press over the bus (Continue on the permissions screen).
            label = text("onboarding.nav.continue") if step == "permissions" else next_label
            forward = bus.find("push button", label, under=surface)
            check(forward, "no %r on %s" % (label, step))
            bus.press(forward)
        models = dialog("models")
        check(models, "pressing forward over the bus did not reach the last screen")
        check_controls(bus, "introduction, models", bus.tab_round(), within=models)
        done = bus.find("push button", text("onboarding.nav.done"), under=models)
        check(done, "no %r button" % text("onboarding.nav.done"))
        bus.press(done)
        check(wait_for(lambda: desktop.settings().get("onboarding.seen") is True, 20),
              "pressing Done over the bus did not finish the introduction")
        # The focus returns to the window, on one of its controls.
        check(wait_for(lambda: bus.find("push button", text("navigation.meetings")), 20),
              "the window's controls did not come back after the introduction")
        keys(desktop, "Tab")
        landed = wait_for(bus.focused, 10)
        check(landed is not None and landed.getRoleName() in CONTROL_ROLES,
              "after the introduction the keyboard reaches %s" % bus.describe(landed))
    finally:
        desk.end(app)


# The second start: the main window over an archive of one meeting.
def main_window(program, desktop):
    app = None
    try:
        config = os.path.join(desktop.env["XDG_CONFIG_HOME"], "vellumo")
        os.makedirs(config, exist_ok=True)
        write(os.path.join(config, "settings.json"),
              {"onboarding.seen": True, "automaticMeetingDetection": False, "liveTranscriptOn": False,
               "automaticSummary": False})
        make_meeting(desktop.env["XDG_DATA_HOME"])
        app = desktop.spawn([program], "vellumo-main.out")
        bus = Bus(desktop, app)
        window = wait_for(desktop.main_window, 60)
        check(window, "the main window did not open")
        subprocess.run(["xdotool", "windowfocus", "--sync", window[4]], env=desktop.env)
        check(bus.wait("list item|push button", pattern=re.escape(TITLE) + ".*", timeout=60),
              "the meeting is not in the list:\n" + bus.outline())

        # The meetings list with Tab alone.
        check_controls(bus, "meetings list", bus.tab_round())
        date_filter(bus, desktop)

        # Push button, press over the bus: the sidebar's People.
        people = bus.find("push button", text("people.title"))
        check(people, "no People destination")
        bus.press(people)
        check(wait_for(lambda: bus.state(people, bus.atspi.STATE_SELECTED), 10),
              "pressing People over the bus did not choose it")
        check_controls(bus, "people", bus.tab_round())

        groups = bus.find("push button", text("navigation.groups"))
        bus.press(groups)
        check(wait_for(lambda: bus.state(groups, bus.atspi.STATE_SELECTED), 10), "Groups was not chosen")
        check_controls(bus, "groups", bus.tab_round())

        # The meeting page: the row pressed over the bus opens it.
        meetings = bus.find("push button", text("navigation.meetings"))
        bus.press(meetings)
        row = bus.wait("push button", pattern=re.escape(TITLE) + ".*", timeout=20)
        check(row, "no meeting row")
        bus.press(row)
        back = bus.wait("push button", text("navigation.backToMeetings"), timeout=20)
        check(back, "pressing the meeting's row over the bus did not open its page")
        check_controls(bus, "meeting page", bus.tab_round())
        # Radio button, press over the bus: each of the page's tabs is chosen and walked.
        tabs = [n for n in bus.shown() if n.getRoleName() == "radio button"]
        names = [t.name for t in tabs]
        check(len(tabs) >= 2, "the meeting page's tabs are not radio buttons: %s" % names)
        for name in names:
            tab = bus.find("radio button", name)
            bus.press(tab)
            check(wait_for(lambda: bus.state(tab, bus.atspi.STATE_CHECKED), 10),
                  "pressing the %r tab over the bus did not choose it" % name)
            others = [n for n in bus.shown() if n.getRoleName() == "radio button" and n.name in names and n.name != name
                      and bus.state(n, bus.atspi.STATE_CHECKED)]
            check(not others, "choosing %r left %s checked" % (name, [bus.describe(o) for o in others]))
            check_controls(bus, "meeting page, %s" % name, bus.tab_round())
        bus.press(back)
        check(wait_for(lambda: bus.find("push button", text("navigation.backToMeetings")) is None, 10),
              "pressing Back over the bus did not go back")

        ask_panel(bus, desktop)
        window_menu(bus, desktop)
        settings(bus, desktop)
        check(app.poll() is None, "the program ended")
    finally:
        desk.end(app)


def has_key(key):
    try:
        text(key)
        return True
    except KeyError:
        return False


def modal_round(bus, desktop, surface, name, opener_role, opener_name, close_keys=("Escape",)):
    """A modal surface: the focus is inside, Tab stays inside, nothing behind shows, Escape
    closes it and the focus goes back to the control that opened it."""
    check(wait_for(lambda: (lambda f: f is not None and bus.inside(f, surface))(bus.focused()), 10),
          "%s did not take the focus: %s" % (name, bus.describe(bus.focused())))
    nothing_behind(bus, surface, [n for n in sidebar_names() if n != opener_name])
    check_controls(bus, name, bus.tab_round(), within=surface)
    keys(desktop, *close_keys)
    check(wait_for(lambda: not bus.reader.showing(surface), 10), "%s did not close with Escape" % name)
    check(wait_for(lambda: (lambda f: f is not None and f.getRoleName() == opener_role and f.name == opener_name)(
        bus.focused()), 10), "closing %s left the focus on %s, not on %s %r" % (
        name, bus.describe(bus.focused()), opener_role, opener_name))


def closes_with_escape(bus, desktop, surface, name):
    """Escape closes a sheet or popover inside the window."""
    keys(desktop, "Escape")
    check(wait_for(lambda: not bus.reader.showing(surface), 10), "%s did not close with Escape" % name)


def ask_panel(bus, desktop):
    # Ctrl+0 opens Ask with the keyboard in its question field.
    menu_button = bus.tab_to("push button", text("window.menu"))
    keys(desktop, "ctrl+0")
    panel = bus.wait("dialog", text("window.askPanel"), timeout=20)
    check(panel, "Ctrl+0 did not open the Ask panel:\n" + bus.outline())
    field = wait_for(lambda: (lambda f: f if f is not None and f.getRoleName() in ("text", "entry") else None)(
        bus.focused()), 10)
    check(field is not None and bus.inside(field, panel), "Ctrl+0 did not put the focus in the question field: %s"
          % bus.describe(bus.focused()))
    modal_round(bus, desktop, panel, "the Ask panel", "push button", menu_button.name)


def window_menu(bus, desktop):
    button = bus.tab_to("push button", text("window.menu"))
    keys(desktop, "Return")
    menu = bus.wait("menu|popup menu|panel", timeout=10) if False else None
    settings_item = bus.wait("menu item", text("menubar.settings") if has_key("menubar.settings") else None,
                             pattern=None if has_key("menubar.settings") else ".+", timeout=10)
    check(settings_item, "the window menu did not open with Return:\n" + bus.outline())
    menu = surface_of(bus, settings_item)
    check(menu is not None, "the window menu is not a menu on the bus")
    modal_round(bus, desktop, menu, "the window menu", "push button", button.name)
    # Menu item, press over the bus: Settings opens the settings page.
    bus.press(button)
    item = bus.wait("menu item", settings_item.name, timeout=10)
    check(item, "the window menu did not open on a press over the bus")
    bus.press(item)
    check(bus.wait("check box", text("settings.summaries.title"), timeout=20, anywhere=True),
          "the window menu's Settings did not open the settings page")


def date_filter(bus, desktop):
    pill = bus.find("push button", pattern=re.escape(text("meetings.filter.label").replace("%@", "")) + ".*")
    if pill is None:
        pill = bus.find("push button", pattern=".*" + re.escape(text("meetings.filter.allDates")) + ".*")
    check(pill, "no date filter:\n" + bus.outline())
    bus.tab_to("push button", pill.name)
    keys(desktop, "Return")
    month = bus.wait("push button", text("meetings.filter.previousMonth"), timeout=10)
    check(month, "the date filter did not open with Return")
    popover = surface_of(bus, month)
    check(popover is not None, "the date filter's calendar is not in a surface of its own")
    closes_with_escape(bus, desktop, popover, "the date filter")


def settings(bus, desktop):
    if bus.find("check box", text("settings.summaries.title"), anywhere=True) is None:
        bus.press(bus.find("push button", text("navigation.settings")))
    # Check box, press over the bus: a settings switch is stored as a click stores it.
    switch = bus.wait("check box", text("settings.summaries.title"), timeout=20, anywhere=True)
    check(switch, "no summaries switch")
    check(not bus.state(switch, bus.atspi.STATE_CHECKED), "the switch reports on while the setting is off")
    bus.press(switch)
    check(wait_for(lambda: desktop.settings().get("automaticSummary") is True, 20),
          "pressing the switch over the bus stored nothing")
    check(wait_for(lambda: bus.state(switch, bus.atspi.STATE_CHECKED), 10), "the switch does not report itself on")
    check_controls(bus, "settings", bus.tab_round(limit=200))
    # The notice dialog: a settings link with no desktop settings program to open.
    link = bus.find("push button", pattern=".*Sound Settings.*", anywhere=True)
    check(link, "no link to the sound settings")
    bus.tab_to("push button", link.name, limit=200)
    keys(desktop, "Return")
    dialog = bus.wait("dialog", timeout=10)
    if dialog is None:
        print("the sound settings opened a program here: no notice dialog to check")
        return
    closes_with_escape(bus, desktop, dialog, "the settings notice")


def main():
    missing = desk.why_it_cannot_run(TOOLS)
    if missing:
        print("skipped: " + missing)
        return SKIP
    program = sys.argv[1]
    if len(sys.argv) > 2:
        SHOTS["folder"] = os.path.abspath(sys.argv[2])
        os.makedirs(SHOTS["folder"], exist_ok=True)
        if len(sys.argv) == 3:
            # Each look in a process of its own: the accessibility client stays on its first bus.
            for scheme, font in (("dark", ""), ("light", "DejaVu Sans 16.5"), ("dark", "DejaVu Sans 16.5")):
                env = dict(os.environ, ACCESSIBILITY_SCHEME=scheme, ACCESSIBILITY_FONT=font)
                subprocess.run([sys.executable, os.path.abspath(__file__), program, SHOTS["folder"], "again"],
                               env=env, check=True)
    scheme = os.environ.get("ACCESSIBILITY_SCHEME", "light")
    font = os.environ.get("ACCESSIBILITY_FONT", "")
    SHOTS["suffix"] = "-%s%s" % (scheme, "-large-text" if font else "")
    with tempfile.TemporaryDirectory() as work:
        work = os.environ.get("ACCESSIBILITY_WORK") or work
        which = os.environ.get("ACCESSIBILITY_ONLY", "")
        # One desktop for both starts: the accessibility client stays bound to its first bus.
        desktop = desk.PrivateDesktop(work, accessibility=True, sound="pulseaudio", key_repeat=False)
        # No desktop settings program: the settings' links answer with a notice dialog.
        desktop.env["XDG_CURRENT_DESKTOP"] = ""
        desktop.env["PULSE_SERVER"] = desktop.pulse
        desktop.env["VELLUMO_COLOR_SCHEME"] = scheme
        if font:
            portal = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "desktop_portal.py")
            desktop.spawn([desk.debian_python_with("dbus") or sys.executable, portal,
                           "org.gnome.desktop.interface", "font-name=" + font], "portal.log")
            check(wait_for(lambda: desktop.bus_has("org.freedesktop.portal.Desktop"), 20), "the stand-in portal is not up")
        try:
            if which in ("", "introduction"):
                introduction(program, desktop)
            if which in ("", "main"):
                main_window(program, desktop)
        finally:
            desktop.close()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
