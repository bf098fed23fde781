#!/usr/bin/python3
"""Reads the running program's window through AT-SPI, as a screen reader on Linux does, and checks
that every input of the panel is found by its name, with its role, what it shows and the label tied
to it. Prints what it found; exits non-zero on any fault. Run by scripts/atspi-check.sh."""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# name: (role, what it shows as text or value, the label that names it)
EXPECTED = {
    "控制面板": ("panel", None, None),
    "文件路径": ("text", "", None),
    "打开图片": ("push button", None, None),
    "品质": ("text", "100", "品质:"),
    "品质微调": ("scroll bar", 100.0, None),
    "品质滑块": ("slider", 100.0, None),
    "压缩率": ("combo box", "1", "压缩率:"),
    "缩放": ("slider", 100.0, "缩放: 100%"),
    "保存": ("push button", None, None),
    "另存为": ("push button", None, None),
}


def application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def shown(node):
    """What the node shows: its value where it has one, else its text, else None."""
    interfaces = node.get_interfaces()
    if "Value" in interfaces:
        return Atspi.Value.get_current_value(node)
    if "Text" in interfaces:
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    return None


def label_of(node):
    for relation in node.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            return relation.get_target(0).get_name()
    return None


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def window_of(name, seconds):
    """The nodes of the program's window by name, once it shows every expected name (or the
    deadline has passed: then what there is)."""
    deadline = time.monotonic() + seconds
    found = {}
    while time.monotonic() < deadline:
        app = application(name)
        found = {node.get_name(): node for node in walk(app)} if app else {}
        if all(name in found for name in EXPECTED):
            break
        time.sleep(0.3)
    return found


def main():
    found = window_of(sys.argv[1], 30)
    if not found:
        print(f"atspi-check: {sys.argv[1]} did not appear on the accessibility bus")
        return 1
    faults = 0
    for name, expected in EXPECTED.items():
        node = found.get(name)
        seen = (node.get_role_name(), shown(node), label_of(node)) if node else None
        ok = seen == expected
        faults += not ok
        print(f"{'ok   ' if ok else 'FAULT'} {name}: {seen if node else 'not found'}"
              + ("" if ok else f", expected {expected}"))
    frames = [name for name, node in found.items() if node.get_role_name() == "frame"]
    if frames:
        print(f"FAULT frames inside the window, which readers take for windows: {frames}")
        faults += 1
    print(f"atspi-check: {faults} fault(s)" if faults else "atspi-check: every input is found as expected")
    return 1 if faults else 0


sys.exit(main())
