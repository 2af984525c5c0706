"""Holds a text on the display's clipboard, as another program the user copied from does, until
it is ended. Prints "ready" once the text is there. Run with the system Python (it needs the
toolkit's introspection bindings)."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    clipboard = Gtk.Clipboard.get_default(Gdk.Display.get_default())
    clipboard.set_text(sys.argv[1], -1)
    print("ready", flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
