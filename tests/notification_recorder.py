#!/usr/bin/python3
"""A desktop notification server for a test's own session bus: owns
org.freedesktop.Notifications and appends the body of every notification it
is sent to FILE, one JSON string a line.

Usage: notification_recorder.py FILE"""
import json
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>"""


def main(path):
    count = [0]

    def called(connection, sender, object_path, interface, method, args, invocation):
        if method == "Notify":
            count[0] += 1
            with open(path, "a", encoding="utf-8") as f:
                f.write(json.dumps(args.unpack()[4]) + "\n")
            invocation.return_value(GLib.Variant("(u)", (count[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "vtrl-tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    def acquired(connection, name):
        connection.register_object("/org/freedesktop/Notifications",
                                   Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], called, None, None)

    loop = GLib.MainLoop()
    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                     acquired, None, lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    main(sys.argv[1])
