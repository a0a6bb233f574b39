#!/usr/bin/python3
"""Prints what assistive technology hears from a running application, as JSON lines.

usage: atspi_events.py PID SECONDS

Listens on the desktop's accessibility bus, as a screen reader does, for SECONDS (or until it is
ended) and prints each event of the application with process id PID as one line:
{"type": ..., "role": ..., "name": ..., "detail1": ..., "data": ...}. A line "ready" says the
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


def main():
    pid = int(sys.argv[1])
    seconds = float(sys.argv[2])

    def heard(event):
        try:
            source = event.source
            if source is None or source.get_process_id() != pid:
                return
            data = event.any_data
            if hasattr(data, "name"):
                data = {"role": data.getRoleName(), "name": data.name or ""}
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
