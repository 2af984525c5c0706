"""A stand-in for the desktop's notification service on a session bus of the tests' own: it owns
org.freedesktop.Notifications, writes each notification it is asked to show to a log (one JSON
object a line), and, when told through its own test interface, reports a click on one of them
the way a desktop does (ActionInvoked with the "default" action). Given a delay, it answers each
call that long after it came, as a busy service does.

    DBUS_SESSION_BUS_ADDRESS=... /usr/bin/python3 notification_service.py LOG [DELAY_MS]"""

import json
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = """<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="com.korvane.Tests.Notifications">
    <method name="Click"><arg type="u" direction="in"/></method>
  </interface>
</node>"""


def main(log_path, delay_ms=0):
    log = open(log_path, "a", buffering=1)
    counter = [0]

    def write(entry):
        log.write(json.dumps(entry) + "\n")

    def emit(connection, signal, parameters):
        connection.emit_signal(None, PATH, NAME, signal, parameters)

    def on_call(connection, _sender, _path, interface, method, parameters, invocation):
        write({"call": method})
        if not delay_ms:
            answer(connection, interface, method, parameters, invocation)
            return

        def later():
            answer(connection, interface, method, parameters, invocation)
            return GLib.SOURCE_REMOVE
        GLib.timeout_add(delay_ms, later)

    def answer(connection, interface, method, parameters, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tests", "1.0", "1.2")))
        elif method == "Notify":
            app, replaces, _icon, summary, body, actions, _hints, _timeout = parameters.unpack()
            counter[0] += 1
            number = replaces or counter[0]
            write({"notify": number, "app": app, "summary": summary, "body": body,
                   "actions": actions})
            invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "CloseNotification":
            (number,) = parameters.unpack()
            write({"closed": number})
            invocation.return_value(None)
            emit(connection, "NotificationClosed", GLib.Variant("(uu)", (number, 3)))
        elif interface == "com.korvane.Tests.Notifications" and method == "Click":
            (number,) = parameters.unpack()
            write({"clicked": number})
            invocation.return_value(None)
            emit(connection, "ActionInvoked", GLib.Variant("(us)", (number, "default")))
            emit(connection, "NotificationClosed", GLib.Variant("(uu)", (number, 2)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for interface in info.interfaces:
        bus.register_object(PATH, interface, on_call, None, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: write({"ready": True}), lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 0)
