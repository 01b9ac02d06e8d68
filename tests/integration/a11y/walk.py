#!/usr/bin/python3
"""The window as assistive technology sees it, read through AT-SPI.

On every screen reached, every control on show must carry a name, no two controls of one parent
may share a name and role, and in a language other than English no name may be the English
text. The screens are reached with key presses only (Tab and Shift+Tab to move, Space or Enter
to press), and each must be left again the same way. Waits poll the tree up to a bounded time;
what was missing is printed with its role and path.
"""
import argparse
import json
import os
import subprocess
import sys
import time

import pyatspi  # noqa: F401 (registers the AT-SPI client with the bus)
from gi.repository import Atspi

# Controls a person operates; each must have a name.
CONTROLS = {
    Atspi.Role.PUSH_BUTTON,
    Atspi.Role.TOGGLE_BUTTON,
    Atspi.Role.CHECK_BOX,
    Atspi.Role.RADIO_BUTTON,
    Atspi.Role.ENTRY,
    Atspi.Role.PASSWORD_TEXT,
    Atspi.Role.SPIN_BUTTON,
    Atspi.Role.COMBO_BOX,
    Atspi.Role.LIST_ITEM,
}
TEXT_ROLES = {Atspi.Role.TEXT, Atspi.Role.PARAGRAPH}

WAIT_SECONDS = 20
TAB_LIMIT = 80


class Failure(Exception):
    pass


def role_name(obj):
    try:
        return obj.get_role_name()
    except Exception:  # noqa: BLE001 (the object went away)
        return "?"


def role_of(obj):
    try:
        return obj.get_role()
    except Exception:  # noqa: BLE001 (the object went away)
        return None


def name_of(obj):
    try:
        return obj.get_name() or ""
    except Exception:  # noqa: BLE001
        return ""


def states(obj):
    try:
        return obj.get_state_set()
    except Exception:  # noqa: BLE001
        return None


def showing(obj):
    s = states(obj)
    return s is not None and s.contains(Atspi.StateType.SHOWING) and s.contains(Atspi.StateType.VISIBLE)


def children(obj):
    try:
        count = obj.get_child_count()
    except Exception:  # noqa: BLE001
        return []
    found = []
    for i in range(count):
        try:
            child = obj.get_child_at_index(i)
        except Exception:  # noqa: BLE001
            child = None
        if child is not None:
            found.append(child)
    return found


def visible(obj):
    s = states(obj)
    return s is not None and s.contains(Atspi.StateType.VISIBLE)


def walk_tree(root):
    """(object, path, parent number) for every visible object below root, depth first; objects
    of one parent share its number."""
    stack = [(root, [], -1)]
    parents = 0
    while stack:
        obj, path, parent = stack.pop()
        here = path + ["%s %r" % (role_name(obj), name_of(obj))]
        yield obj, here, parent
        parents += 1
        for child in reversed(children(obj)):
            if visible(child):
                stack.append((child, here, parents))


def is_control(obj):
    try:
        role = obj.get_role()
    except Exception:  # noqa: BLE001 (the object went away)
        return False
    if role in CONTROLS:
        return True
    s = states(obj)
    return role in TEXT_ROLES and s is not None and s.contains(Atspi.StateType.EDITABLE)


def english_only(name):
    letters = [c for c in name if c.isalpha()]
    return bool(letters) and all(c.isascii() for c in letters)


class Window:
    def __init__(self, pid, texts, english, language):
        self.pid = pid
        self.texts = texts
        self.language = language
        # English texts the language keeps as they are (product names, "PIN", ...).
        self.kept = {texts[k] for k in texts if texts[k] == english.get(k) and english_only(texts[k])}
        self.app = None

    def text(self, key):
        return self.texts[key]

    def wait(self, what, condition, seconds=WAIT_SECONDS):
        deadline = time.monotonic() + seconds
        while True:
            if self.app is not None:
                # Read afresh: the bridge's cached states lag behind the window.
                Atspi.Accessible.clear_cache(self.app)
            result = condition()
            if result:
                return result
            if time.monotonic() > deadline:
                raise Failure("waited %d s for %s" % (seconds, what))
            time.sleep(0.1)

    def find_app(self):
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == self.pid:
                    return app
            except Exception:  # noqa: BLE001
                continue
        return None

    def frame(self):
        for child in children(self.app):
            if showing(child):
                return child
        return None

    def objects(self):
        root = self.frame()
        return [(obj, path) for obj, path, _ in walk_tree(root)] if root is not None else []

    def controls(self):
        root = self.frame()
        return [found for found in walk_tree(root) if is_control(found[0])] if root is not None else []

    def focused(self):
        """The innermost object with the focus (the scopes around it report the focus too)."""
        best = None
        for obj, path in self.objects():
            s = states(obj)
            if s is not None and s.contains(Atspi.StateType.FOCUSED) and (best is None or len(path) > len(best[1])):
                best = (obj, path)
        return best

    def named(self, name, roles=None):
        for obj, path in self.objects():
            if name_of(obj) == name and (roles is None or role_of(obj) in roles):
                return obj
        return None

    # Keys go where the X server's focus is, as a person's would.
    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), check=True)

    def start(self):
        self.app = self.wait("the window's application on the accessibility bus", self.find_app, 60)
        self.wait("the window on show", self.frame, 60)
        # No window manager: give the window the keyboard explicitly.
        window = subprocess.run(
            ["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.pid)],
            check=True, capture_output=True, text=True, timeout=60).stdout.split()
        if not window:
            raise Failure("no X window of the application")
        subprocess.run(["xdotool", "windowfocus", "--sync", window[-1]], check=True, timeout=30)
        subprocess.run(["xdotool", "windowraise", window[-1]], check=True, timeout=30)

    def problems(self):
        """What a screen reader would stumble on among the controls now on show."""
        found = []
        siblings = {}
        for obj, path, parent in self.controls():
            try:
                name = (obj.get_name() or "").strip()
                role = obj.get_role()
            except Exception:  # noqa: BLE001 (gone while being read, as a closing dialog's)
                continue
            shown = " > ".join(path)
            if not name:
                found.append("no name: %s" % shown)
                continue
            if self.language != "en" and english_only(name) and name not in self.kept:
                found.append("English name in %s: %s" % (self.language, shown))
            siblings.setdefault((parent, name, role), []).append(shown)
        for (_, name, _), paths in siblings.items():
            if len(paths) > 1:
                found.append("%d siblings named %r: %s" % (len(paths), name, paths[0]))
        return found

    def audit(self, where, quiet=False):
        """Every control on show is named, uniquely among its siblings, in the interface language.
        A control just made may be read before its name is bound: the tree is read again for a
        few seconds before what remains counts."""
        deadline = time.monotonic() + 3
        while True:
            Atspi.Accessible.clear_cache(self.app)
            found = self.problems()
            if not found:
                break
            if time.monotonic() > deadline:
                raise Failure("on %s:\n  %s" % (where, "\n  ".join(found)))
            time.sleep(0.2)
        if not quiet:
            print("named: %s" % where)

    def moved_from(self, before):
        """A condition: the focus is on something other than before."""
        def condition():
            now = self.focused()
            return now if now is not None and (before is None or now[0] != before) else None
        return condition

    def focus(self, name, backwards=False, where=None):
        """Moves the focus with Tab (or Shift+Tab) until the control named name has it, checking
        the names of the controls on show at every stop on the way."""
        key = "shift+Tab" if backwards else "Tab"
        where = where or "the way to %r" % name
        seen = []
        current = self.focused()
        if current is not None and name_of(current[0]) == name:
            return current[0]
        for _ in range(TAB_LIMIT):
            self.key(key)
            try:
                current = self.wait("the focus to move", self.moved_from(current[0] if current else None), 5)
            except Failure:
                current = self.focused()  # a chain of one control
            if current is None:
                continue
            self.audit(where, quiet=True)
            now = name_of(current[0])
            if now == name:
                if not showing(current[0]):
                    raise Failure("%r has the focus out of sight: %s" % (name, " > ".join(current[1])))
                return current[0]
            stop = "%s %r" % (role_name(current[0]), now)
            seen.append(stop)
            if seen.count(stop) > 2:
                break  # round the whole chain twice
        raise Failure("%s does not reach %r; the focus went through: %s" % (key, name, ", ".join(seen)))

    def press(self, name, key="space", backwards=False):
        self.focus(name, backwards)
        self.key(key)


BUTTON = {Atspi.Role.PUSH_BUTTON}
FIELD = {Atspi.Role.ENTRY, Atspi.Role.PASSWORD_TEXT, Atspi.Role.TEXT}


def on_show(window, key, roles=BUTTON):
    """A condition: a control named by the catalogue text key is on show."""
    return lambda: window.named(window.text(key), roles)


def gone(window, key, roles=BUTTON):
    return lambda: window.named(window.text(key), roles) is None


def open_and_close_dialog(window, opener, marker, where, key="space"):
    """Opens a dialog from the control named opener, checks it, and closes it with its close button."""
    window.press(window.text(opener), key)
    window.wait(where, on_show(window, *marker))
    window.audit(where)
    window.press(window.text("close"))
    window.wait("%s to close" % where, gone(window, *marker))


def leave(window, where, back_to, roles=BUTTON):
    """Leaves a screen with its back button (reached with Shift+Tab), back to the screen marked by
    the control named back_to."""
    window.press(window.text("back"), backwards=True)
    window.wait("the way back from %s" % where, on_show(window, back_to, roles))


def walk(window):
    window.wait("the home screen", on_show(window, "viewPeers"), 60)
    window.audit("home")
    open_and_close_dialog(window, "shareText", ("enterTextToShare", FIELD), "the share-text dialog")

    window.press(window.text("viewPeers"))
    window.wait("the devices screen", on_show(window, "refresh"))
    window.audit("devices")
    leave(window, "devices", "viewPeers")

    window.press(window.text("viewDownloads"))
    window.wait("the downloads screen", on_show(window, "downloadHistory"))
    window.audit("downloads")
    window.press(window.text("downloadHistory"))
    window.wait("the download history", on_show(window, "downloadHistory", {Atspi.Role.LABEL}))
    window.audit("download history")
    leave(window, "the download history", "downloadHistory")
    leave(window, "downloads", "viewPeers")

    window.press(window.text("settings"))
    window.wait("the settings screen", on_show(window, "deviceName"))
    window.audit("settings")
    # Cards open with Enter, buttons with Space.
    open_and_close_dialog(window, "deviceName", ("name", FIELD), "the device-name dialog", "Return")
    open_and_close_dialog(window, "bandwidthLimit", ("limitKbPerSecond", FIELD), "the bandwidth dialog", "Return")
    window.press(window.text("feedbackTitle"), "Return")
    window.wait("the feedback screen", on_show(window, "description", FIELD))
    window.audit("feedback")
    leave(window, "feedback", "settings", {Atspi.Role.PAGE_TAB})
    leave(window, "settings", "viewPeers")


def dump(window):
    for obj, path in window.objects():
        s = states(obj)
        flags = "".join(c for c, st in (("F", Atspi.StateType.FOCUSED), ("f", Atspi.StateType.FOCUSABLE))
                        if s is not None and s.contains(st))
        print("  " * (len(path) - 1) + "%s %r %s" % (role_name(obj), name_of(obj), flags))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--language", required=True)
    parser.add_argument("--catalogues", required=True)
    parser.add_argument("--dump", action="store_true", default=bool(os.environ.get("QF_A11Y_DUMP")))
    args = parser.parse_args()
    with open(os.path.join(args.catalogues, "en.json"), encoding="utf-8") as f:
        english = json.load(f)
    with open(os.path.join(args.catalogues, args.language + ".json"), encoding="utf-8") as f:
        texts = json.load(f)
    window = Window(args.pid, texts, english, args.language)
    try:
        window.start()
        if args.dump:
            window.wait("home", lambda: window.named(window.text("settings")))
            dump(window)
            return 0
        walk(window)
    except (Failure, subprocess.SubprocessError) as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        try:
            dump(window)
        except Exception:  # noqa: BLE001
            pass
        return 1
    print("PASS: every screen named and left by keyboard (%s)" % args.language)
    return 0


if __name__ == "__main__":
    sys.exit(main())
