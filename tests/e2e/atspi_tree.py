#!/usr/bin/python3
"""Prints what assistive technology reads of a running application, as JSON lines.

usage: atspi_tree.py PID

Each accessible object of the application with process id PID becomes one line:
{"role": ..., "name": ..., "text": ..., "depth": ..., "attributes": {...}}. The tree is read from the desktop's
accessibility bus, as a screen reader reads it.
"""
import json
import sys

import pyatspi


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return ""
    return text.getText(0, text.characterCount)


def attributes_of(node):
    try:
        pairs = node.getAttributes() or []
    except Exception:
        return {}
    return dict(pair.split(":", 1) for pair in pairs if ":" in pair)


def walk(node, depth, out):
    if node is None:
        return
    try:
        line = {"role": node.getRoleName(), "name": node.name or "", "text": text_of(node), "depth": depth,
                "attributes": attributes_of(node)}
    except Exception:  # an object gone while it is read; the rest of the tree still counts
        return
    out.write(json.dumps(line) + "\n")
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1, out)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            walk(app, 0, sys.stdout)
            return 0
    print(f"no application with process id {pid} on the accessibility bus", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
