"""What the GNOME tests do inside the shell's session, on its bus:

  screenshot PATH   the shell's own picture of the screen as a PNG (the shell
                    answers a caller that owns org.gnome.Screenshot)
  keys NAME...      each key pressed and let go, through a session of
                    mutter's remote desktop interface (keyboard only)
  windows           the shell's windows, one a line as JSON: title, app id,
                    focus (the shell answers a caller that owns the name of
                    a portal backend; GTK's, which no test session runs)
  portal N          N non-interactive requests of the screenshot portal, one
                    after another: the milliseconds of each from the call to
                    its answer, one a line (each picture removed)
  boxes APP         the texts of the message boxes that APP shows, one box a
                    line as a JSON list, read through the accessibility bus
"""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

KEYSYMS = {"Tab": 0xff09, "Return": 0xff0d, "Escape": 0xff1b, "Print": 0xff61}
TIMEOUT_MS = 20000


def call(bus, name, path, interface, method, args=None, reply=None):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, TIMEOUT_MS, None)


def own(bus, name):
    owned = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                 GLib.Variant("(su)", (name, 4)), "(u)").unpack()[0]
    if owned != 1:
        sys.exit("%s is taken (%d)" % (name, owned))


def screenshot(bus, path):
    own(bus, "org.gnome.Screenshot")
    done, used = call(bus, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                      "Screenshot", GLib.Variant("(bbs)", (False, False, path)), "(bs)").unpack()
    if not done:
        sys.exit("the shell took no screenshot")
    print(used)


def keys(bus, names):
    desktop = "org.gnome.Mutter.RemoteDesktop"
    session = call(bus, desktop, "/org/gnome/Mutter/RemoteDesktop", desktop, "CreateSession", None, "(o)").unpack()[0]
    interface = desktop + ".Session"
    call(bus, desktop, session, interface, "Start")
    try:
        for name in names:
            for pressed in (True, False):
                call(bus, desktop, session, interface, "NotifyKeyboardKeysym",
                     GLib.Variant("(ub)", (KEYSYMS[name], pressed)))
    finally:
        call(bus, desktop, session, interface, "Stop")


def windows(bus):
    own(bus, "org.freedesktop.impl.portal.desktop.gtk")
    found = call(bus, "org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect", "org.gnome.Shell.Introspect",
                 "GetWindows", None, "(a{ta{sv}})").unpack()[0]
    for properties in found.values():
        print(json.dumps({"title": properties.get("title"), "app-id": properties.get("app-id"),
                          "focus": properties.get("has-focus")}))


def boxes(name):
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or app.name != name:
            continue
        for j in range(app.childCount):
            box = app.getChildAtIndex(j)
            if box is None or box.getRole() != pyatspi.ROLE_ALERT or not box.getState().contains(pyatspi.STATE_SHOWING):
                continue
            labels = [box.getChildAtIndex(k) for k in range(box.childCount)]
            print(json.dumps([label.name for label in labels if label is not None and label.getRole() == pyatspi.ROLE_LABEL]))


def portal(bus, rounds):
    import os
    import time
    from urllib.parse import unquote, urlparse
    name = bus.get_unique_name()[1:].replace(".", "_")
    loop = GLib.MainLoop()
    for n in range(rounds):
        token = "bench%d" % n
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (name, token)
        answer = []

        def on_response(connection, sender, object_path, interface, signal, parameters):
            answer.append(parameters.unpack())
            loop.quit()
        subscription = bus.signal_subscribe("org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request",
                                            "Response", path, None, Gio.DBusSignalFlags.NONE, on_response)
        began = time.monotonic()
        call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Screenshot",
             "Screenshot", GLib.Variant("(sa{sv})", ("", {"handle_token": GLib.Variant("s", token),
                                                         "interactive": GLib.Variant("b", False)})), "(o)")
        loop.run()
        took = time.monotonic() - began
        bus.signal_unsubscribe(subscription)
        response, results = answer[0]
        if response != 0:
            sys.exit("the portal answered %d" % response)
        os.unlink(unquote(urlparse(results["uri"]).path))
        print("%.1f" % (took * 1000))


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    if sys.argv[1:2] == ["screenshot"] and len(sys.argv) == 3:
        screenshot(bus, sys.argv[2])
    elif sys.argv[1:2] == ["portal"] and len(sys.argv) == 3:
        portal(bus, int(sys.argv[2]))
    elif sys.argv[1:2] == ["boxes"] and len(sys.argv) == 3:
        boxes(sys.argv[2])
    elif sys.argv[1:] == ["windows"]:
        windows(bus)
    elif sys.argv[1:2] == ["keys"] and len(sys.argv) > 2:
        keys(bus, sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
