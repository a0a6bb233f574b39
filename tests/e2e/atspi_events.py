#!/usr/bin/python3
"""Prints what assistive technology hears from a running application, as JSON lines.

usage: atspi_events.py PID SECONDS

Listens on the desktop's accessibility bus, as a screen reader does, for SECONDS (or until it is
ended) and prints each event of the application with process id PID (or of a process it started,
such as a web engine's) as one line:
{"type": ..., "role": ..., "name": ..., "detail1": ..., "data": ...}, where a child added or
removed is {"role": ..., "name": ..., "text": ...}. A line "ready" says the
listener is in place.
"""
import json
import sys

import pyatspi
from gi.repository import GLib

EVENTS = (
    "object:children-changed",
    "object:text-changed:insert",
    "object:state-changed",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:announcement",
)


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return ""


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            # The command's name, in parentheses, may hold spaces: the fields after it are plain.
            return int(stat.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return 0


def main():
    pid = int(sys.argv[1])
    seconds = float(sys.argv[2])
    known = {}

    # The page's objects are served by the web engine's own process, a descendant of the
    # application's: an event belongs to the application when its process descends from PID.
    def belongs(source_pid):
        if source_pid not in known:
            ancestor, hops = source_pid, 0
            while ancestor > 1 and ancestor != pid and hops < 16:
                ancestor, hops = parent_of(ancestor), hops + 1
            known[source_pid] = ancestor == pid
        return known[source_pid]

    def heard(event):
        try:
            source = event.source
            if source is None or not belongs(source.get_process_id()):
                return
            data = event.any_data
            if hasattr(data, "name"):
                # What a screen reader says of a node added to a live region is its text.
                data = {"role": data.getRoleName(), "name": data.name or "", "text": text_of(data)}
            line = {"type": event.type, "role": source.getRoleName(), "name": source.name or "", "detail1": event.detail1,
                    "data": data if isinstance(data, (str, int, dict)) else str(data)}
        except Exception:  # an object gone while it is read
            return
        print(json.dumps(line), flush=True)

    pyatspi.Registry.registerEventListener(heard, *EVENTS)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop())
    GLib.idle_add(lambda: print("ready", flush=True) and False)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
