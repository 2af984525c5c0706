"""Prints what a screen reader sees of one application, as JSON: every object with a name or an
interesting role, as {"role", "name", "states"}, found through the accessibility bus of the
session this runs in. With --press NAME it activates the push button NAME instead, as a screen
reader user does, and prints whether it found one. With --dialogs it looks only into the
application's dialogs and alerts, never into the web page, whose process may be slow to answer.
Run with Debian's Python (pyatspi): atspi_tree.py APPLICATION-NAME [--press NAME | --dialogs]."""

import json
import sys

import pyatspi

# Roles worth reporting even without a name.
ROLES = {"frame", "entry", "password text", "push button", "document web", "form", "label",
         "heading"}


def walk(node, depth, found, nodes=None):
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
        if nodes is not None:
            nodes.append(node)
    for index in range(min(count, 500)):
        try:
            child = node.getChildAtIndex(index)
        except Exception:  # noqa: BLE001
            continue
        walk(child, depth + 1, found, nodes)


def main():
    wanted = sys.argv[1]
    press = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--press" else None
    dialogs_only = sys.argv[2:3] == ["--dialogs"]
    found, nodes = [], []
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is None or app.name != wanted:
            continue
        if not dialogs_only:
            walk(app, 0, found, nodes)
            continue
        for child in range(app.childCount):
            top = app.getChildAtIndex(child)
            if top is not None and top.getRoleName() in ("alert", "dialog"):
                walk(top, 0, found, nodes)
    if press is None:
        print(json.dumps(found))
        return
    for seen, node in zip(found, nodes):
        if seen["role"] == "push button" and seen["name"] == press:
            action = node.queryAction()
            print(json.dumps({"pressed": bool(action.doAction(0))}))
            return
    print(json.dumps({"pressed": False}))


if __name__ == "__main__":
    main()
