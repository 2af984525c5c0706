"""Prints what a screen reader sees of one application, as JSON: every object with a name or an
interesting role, as {"role", "name", "states"}, found through the accessibility bus of the
session this runs in. Run with Debian's Python (pyatspi): atspi_tree.py APPLICATION-NAME."""

import json
import sys

import pyatspi

# Roles worth reporting even without a name.
ROLES = {"frame", "entry", "password text", "push button", "document web", "form", "label",
         "heading"}


def walk(node, depth, found):
    if node is None or depth > 60:
        return
    try:
        role = node.getRoleName()
        name = node.name or ""
        states = sorted(pyatspi.stateToString(s) for s in node.getState().getStates())
        count = node.childCount
    except Exception:  # noqa: BLE001  (an object that went away while walking)
        return
    if name or role in ROLES:
        found.append({"role": role, "name": name, "states": states})
    for index in range(min(count, 500)):
        try:
            child = node.getChildAtIndex(index)
        except Exception:  # noqa: BLE001
            continue
        walk(child, depth + 1, found)


def main():
    wanted = sys.argv[1]
    found = []
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name == wanted:
            walk(app, 0, found)
    print(json.dumps(found))


if __name__ == "__main__":
    main()
