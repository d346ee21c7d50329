#!/usr/bin/python3
"""A stand-in for KWin's screenshot interface on a private session bus, for
the KWin client's Linux-side tests (kwin_test.cpp): org.kde.KWin with
/org/kde/KWin/ScreenShot2's CaptureScreen, CaptureActiveScreen and
CaptureActiveWindow, each answering as the test sets it through
org.vtrltest.Control on /vtrltest:

  Set(json)  {"answer": "pixels" | "hold" | "refuse" | "invalid-window" |
              "invalid-screen" | "short" | "long" | "none", "format": QImage's
              number, "width", "height", "stride", "scale"}; "short" writes
              half the pixels, "long" a mebibyte more than them, "none" none
  Calls()    the methods called so far, with their options' include-decoration

Pixels: byte i of the raw picture is (7 * i + 3) % 251."""
import json
import os
import sys
import threading

from gi.repository import Gio, GLib

XML = """<node>
<interface name="org.kde.KWin.ScreenShot2">
<method name="CaptureScreen"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
<arg type="h" direction="in"/><arg type="a{sv}" direction="out"/></method>
<method name="CaptureActiveScreen"><arg type="a{sv}" direction="in"/><arg type="h" direction="in"/>
<arg type="a{sv}" direction="out"/></method>
<method name="CaptureActiveWindow"><arg type="a{sv}" direction="in"/><arg type="h" direction="in"/>
<arg type="a{sv}" direction="out"/></method>
</interface>
<interface name="org.vtrltest.Control">
<method name="Set"><arg type="s" direction="in"/></method>
<method name="Calls"><arg type="as" direction="out"/></method>
</interface>
</node>"""
ERROR = "org.kde.KWin.ScreenShot2.Error."


def main():
    mode = {"answer": "pixels", "format": 5, "width": 3, "height": 2, "stride": 12, "scale": 1.0}
    calls = []
    held = []

    def write(fd, data):
        with os.fdopen(fd, "wb") as pipe:
            try:
                pipe.write(data)
            except BrokenPipeError:
                pass

    def called(connection, sender, path, interface, method, args, invocation):
        if interface == "org.vtrltest.Control":
            if method == "Set":
                mode.clear()
                mode.update(json.loads(args.unpack()[0]))
                invocation.return_value(None)
            else:
                invocation.return_value(GLib.Variant("(as)", (calls,)))
            return
        values = args.unpack()
        options = values[-2]
        calls.append("%s %s" % (method, options.get("include-decoration", False)))
        answer = mode["answer"]
        if answer == "hold":
            held.append(invocation)  # never answered while the fake runs
            return
        if answer == "refuse":
            invocation.return_dbus_error(ERROR + "NoAuthorized", "The process is not authorized to take a screenshot")
            return
        if answer in ("invalid-window", "invalid-screen"):
            invocation.return_dbus_error(ERROR + ("InvalidWindow" if answer == "invalid-window" else "InvalidScreen"),
                                         "Invalid")
            return
        # Taken out of the message: its copy would keep the pipe open after the writing.
        fds = invocation.get_message().get_unix_fd_list().steal_fds()
        fd = fds[values[-1]]
        for other in fds:
            if other != fd:
                os.close(other)
        size = 0 if answer == "none" else mode["stride"] * mode["height"]
        data = bytes((7 * i + 3) % 251 for i in range(size))
        if answer == "short":
            data = data[:size // 2]
        elif answer == "long":
            data += bytes(1 << 20)
        results = {"type": GLib.Variant("s", "raw"), "format": GLib.Variant("u", mode["format"]),
                   "width": GLib.Variant("u", mode["width"]), "height": GLib.Variant("u", mode["height"]),
                   "stride": GLib.Variant("u", mode["stride"]), "scale": GLib.Variant("d", mode["scale"])}
        invocation.return_value(GLib.Variant("(a{sv})", (results,)))
        threading.Thread(target=write, args=(fd, data), daemon=True).start()

    def acquired(connection, name):
        node = Gio.DBusNodeInfo.new_for_xml(XML)
        connection.register_object("/org/kde/KWin/ScreenShot2", node.interfaces[0], called, None, None)
        connection.register_object("/vtrltest", node.interfaces[1], called, None, None)

    loop = GLib.MainLoop()
    Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.KWin", Gio.BusNameOwnerFlags.NONE, acquired, None,
                     lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
