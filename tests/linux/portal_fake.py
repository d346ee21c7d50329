#!/usr/bin/python3
"""A stand-in for the desktop portal's frontend on a private session bus, for
the portal clients' Linux-side tests (portal_test.cpp): the Screenshot and
GlobalShortcuts interfaces with their Request and Session objects, and the
permission store's Lookup, each answering as the test sets it through
org.vtrltest.Control on /vtrltest:

  Set(what, value)  screenshot: answer | hold | error | refuse | fail | wrong-handle
                    uri: the file:// URI a screenshot answers with
                    create: answer | hold | refuse | error (CreateSession)
                    bind: bind | nothing | no-trigger | refuse (BindShortcuts)
                    store: yes | no | "" (nothing stored: Lookup fails)
  Release()         answers every held request as its mode now says
  Count(what)       calls so far: screenshot, create, bind, close-request,
                    close-session
  Requests()        the requests not answered or closed yet
  Sessions()        the sessions open
  Activate(s, id)   the portal's own Activated for session s and shortcut id
  Notifications(b)  whether a notification server (org.freedesktop.Notifications) runs
  Notified()        the bodies of the notifications it was sent

Started by the bus (it is activatable there), it answers a screenshot with
the URI in VTRL_FAKE_PORTAL_URI until told otherwise.

Requests and sessions take the paths the real portal gives them: the
caller's unique name and its token. Signals go to the caller alone, as the
real portal sends them."""
import os
import sys

from gi.repository import Gio, GLib

PORTAL = "org.freedesktop.portal.Desktop"
STORE = "org.freedesktop.impl.portal.PermissionStore"
PATH = "/org/freedesktop/portal/desktop"

XML = """<node>
<interface name="org.freedesktop.portal.Screenshot">
  <method name="Screenshot"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="o" direction="out"/></method>
  <property name="version" type="u" access="read"/>
</interface>
<interface name="org.freedesktop.portal.GlobalShortcuts">
  <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
    <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <property name="version" type="u" access="read"/>
</interface>
<interface name="org.freedesktop.portal.Request"><method name="Close"/></interface>
<interface name="org.freedesktop.portal.Session"><method name="Close"/></interface>
<interface name="org.freedesktop.impl.portal.PermissionStore">
  <method name="Lookup"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="a{sas}" direction="out"/><arg type="v" direction="out"/></method>
</interface>
<interface name="org.vtrltest.Control">
  <method name="Set"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
  <method name="Release"/>
  <method name="Count"><arg type="s" direction="in"/><arg type="i" direction="out"/></method>
  <method name="Requests"><arg type="as" direction="out"/></method>
  <method name="Sessions"><arg type="as" direction="out"/></method>
  <method name="Activate"><arg type="o" direction="in"/><arg type="s" direction="in"/></method>
  <method name="Notifications"><arg type="b" direction="in"/></method>
  <method name="Notified"><arg type="as" direction="out"/></method>
</interface>
<interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
</interface>
</node>"""
NODE = Gio.DBusNodeInfo.new_for_xml(XML)
IFACE = {i.name: i for i in NODE.interfaces}

# A portal the bus starts again after a crash answers with the picture the
# test put in the bus's activation environment.
modes = {"screenshot": "answer", "uri": os.environ.get("VTRL_FAKE_PORTAL_URI", ""), "create": "answer", "bind": "bind",
         "store": "yes"}
counts = {}
requests = {}  # path -> (registration id, sender, kind, data)
sessions = {}  # path -> (registration id, sender)
held = []  # paths of requests waiting for Release
bus = None
notified = []
notifications = []  # the name's ownership while the server runs


def count(what):
    counts[what] = counts.get(what, 0) + 1


def sender_part(sender):
    return sender[1:].replace(".", "_")


def emit(sender, path, interface, name, args):
    bus.emit_signal(sender, path, interface, name, args)


def close_request(path):
    registration = requests.pop(path, None)
    if registration:
        bus.unregister_object(registration[0])
    if path in held:
        held.remove(path)


def respond(path):
    """The Response a request's kind and the mode now give, once."""
    _, sender, kind, data = requests[path]
    if kind == "screenshot":
        mode = modes["screenshot"]
        results = {"uri": GLib.Variant("s", modes["uri"])} if mode not in ("refuse", "fail") else {}
        response = {"refuse": 1, "fail": 2}.get(mode, 0)
    elif kind == "create":
        mode = modes["create"]
        response = 0 if mode != "refuse" else 2
        results = {"session_handle": GLib.Variant("s", data)} if response == 0 else {}
        if response != 0:
            close_session(data)
    else:
        mode = modes["bind"]
        response = 1 if mode == "refuse" else 0
        listed = []
        if mode in ("bind", "no-trigger"):
            for shortcut_id, properties in data:
                trigger = properties.get("preferred_trigger", "") if mode == "bind" else ""
                listed.append((shortcut_id, {"description": GLib.Variant("s", properties.get("description", "")),
                                             "trigger_description": GLib.Variant("s", trigger)}))
        results = {"shortcuts": GLib.Variant("a(sa{sv})", listed)} if response == 0 else {}
    close_request(path)
    emit(sender, path, "org.freedesktop.portal.Request", "Response", GLib.Variant("(ua{sv})", (response, results)))


def start_request(invocation, kind, token, data, mode):
    sender = invocation.get_sender()
    path = "%s/request/%s/%s" % (PATH, sender_part(sender), token)
    registration = bus.register_object(path, IFACE["org.freedesktop.portal.Request"], on_call, None, None)
    requests[path] = (registration, sender, kind, data)
    reply = path if mode != "wrong-handle" else "%s/request/%s/other" % (PATH, sender_part(sender))
    invocation.return_value(GLib.Variant("(o)", (reply,)))
    if mode == "hold":
        held.append(path)
    else:
        # After the reply, as the real portal answers.
        GLib.idle_add(lambda: respond(path) if path in requests else None)


def close_session(path):
    registration = sessions.pop(path, None)
    if registration:
        bus.unregister_object(registration[0])


def on_call(connection, sender, path, interface, method, parameters, invocation):
    args = parameters.unpack()
    if interface == "org.freedesktop.portal.Screenshot":
        count("screenshot")
        if modes["screenshot"] == "error":
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "refused by the test")
            return
        start_request(invocation, "screenshot", args[1]["handle_token"], None, modes["screenshot"])
    elif method == "CreateSession":
        count("create")
        if modes["create"] == "error":
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "refused by the test")
            return
        session = "%s/session/%s/%s" % (PATH, sender_part(sender), args[0]["session_handle_token"])
        if session in sessions:
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "session exists: " + session)
            return
        sessions[session] = (bus.register_object(session, IFACE["org.freedesktop.portal.Session"], on_call,
                                                 None, None), sender)
        start_request(invocation, "create", args[0]["handle_token"], session, modes["create"])
    elif method == "BindShortcuts":
        count("bind")
        if args[0] not in sessions:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no session " + args[0])
            return
        start_request(invocation, "bind", args[3]["handle_token"], args[1], "answer")
    elif interface == "org.freedesktop.portal.Request":
        count("close-request")
        close_request(path)
        invocation.return_value(None)
    elif interface == "org.freedesktop.portal.Session":
        count("close-session")
        close_session(path)
        invocation.return_value(None)
    elif method == "Lookup":
        if not modes["store"]:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no table")
            return
        invocation.return_value(GLib.Variant("(a{sas}v)", ({"": [modes["store"]]}, GLib.Variant("s", ""))))
    elif method == "Set":
        modes[args[0]] = args[1]
        invocation.return_value(None)
    elif method == "Release":
        for path in list(held):
            held.remove(path)
            if path in requests:
                respond(path)
        invocation.return_value(None)
    elif method == "Count":
        invocation.return_value(GLib.Variant("(i)", (counts.get(args[0], 0),)))
    elif method == "Requests":
        invocation.return_value(GLib.Variant("(as)", (sorted(requests),)))
    elif method == "Sessions":
        invocation.return_value(GLib.Variant("(as)", (sorted(sessions),)))
    elif method == "Notify":
        notified.append(args[4])
        invocation.return_value(GLib.Variant("(u)", (len(notified),)))
    elif method == "Notifications":
        if args[0] and not notifications:
            notifications.append(Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications",
                                                                Gio.BusNameOwnerFlags.NONE, None, None))
        elif not args[0] and notifications:
            Gio.bus_unown_name(notifications.pop())
        invocation.return_value(None)
    elif method == "Notified":
        invocation.return_value(GLib.Variant("(as)", (notified,)))
    elif method == "Activate":
        owner = sessions.get(args[0], (None, None))[1]
        emit(owner, PATH, "org.freedesktop.portal.GlobalShortcuts", "Activated",
             GLib.Variant("(osta{sv})", (args[0], args[1], 0, {})))
        invocation.return_value(None)


def get_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 1)


def main():
    global bus
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for name in ("org.freedesktop.portal.Screenshot", "org.freedesktop.portal.GlobalShortcuts"):
        bus.register_object(PATH, IFACE[name], on_call, get_property, None)
    bus.register_object("/org/freedesktop/impl/portal/PermissionStore", IFACE[STORE], on_call, None, None)
    bus.register_object("/vtrltest", IFACE["org.vtrltest.Control"], on_call, None, None)
    bus.register_object("/org/freedesktop/Notifications", IFACE["org.freedesktop.Notifications"], on_call, None, None)
    loop = GLib.MainLoop()
    for name in (STORE, PORTAL):
        Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, None, lambda *a: loop.quit())
    loop.run()
    sys.exit(1)


if __name__ == "__main__":
    main()
