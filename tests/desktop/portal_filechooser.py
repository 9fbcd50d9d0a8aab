"""A python3-dbusmock template of the desktop portal's FileChooser for the launch picker's tests.

    /usr/bin/python3 -m dbusmock --session -t portal_filechooser.py -l LOG \
        -p '{"response": 0, "uris": ["file:///opt/app"], "caller_pid": 1234}'

OpenFile (added with AddMethod) answers with a request handle and then emits that request's
Response with the given response code (0 chosen, 1 cancelled, 2 ended otherwise) and "uris". The
portal sends Response to the caller only, on the path made of the caller's unique name and the
call's handle_token; the mock cannot see the caller, so it sends one to every other connection on
the (private) bus, or to the connections of the process "caller_pid" when that is given, each on
that connection's own path, and only the caller listens there.
Once the method is in place the mock writes "portal mock ready" on standard error."""

import sys

import dbus

BUS_NAME = "org.freedesktop.portal.Desktop"
MAIN_OBJ = "/org/freedesktop/portal/desktop"
MAIN_IFACE = "org.freedesktop.portal.FileChooser"
SYSTEM_BUS = False

OPEN_FILE = """
import dbus.lowlevel
from gi.repository import GLib
# The code runs with a dictionary of its own for locals: nested scopes see only what is passed in.
token = args[2].get('handle_token', 'none')
own = self.connection.get_unique_name()
bus = self.connection.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus')
paths = []
for name in bus.ListNames(dbus_interface='org.freedesktop.DBus'):
    if not name.startswith(':') or name == own:
        continue
    pid = bus.GetConnectionUnixProcessID(name, dbus_interface='org.freedesktop.DBus')
    if self.portal_caller_pid is None or pid == self.portal_caller_pid:
        paths.append((name, '/org/freedesktop/portal/desktop/request/' + name[1:].replace('.', '_') + '/' + token))
def respond(paths=paths, mock=self, lowlevel=dbus.lowlevel, dbus=dbus):
    for name, path in paths:
        message = lowlevel.SignalMessage(path, 'org.freedesktop.portal.Request', 'Response')
        message.set_destination(name)
        message.append(dbus.UInt32(mock.portal_response),
                       dbus.Dictionary({'uris': dbus.Array(mock.portal_uris, signature='s')}, signature='sv'),
                       signature='ua{sv}')
        mock.connection.send_message(message)
    return False
# After the handle went back, as a portal answers once the user closed the dialog.
GLib.idle_add(respond)
# The handle is the path the caller expects; the tests have one caller.
ret = dbus.ObjectPath(paths[0][1] if paths else '/org/freedesktop/portal/desktop/request/none/' + token)
"""


def load(mock, parameters):
    mock.portal_response = int(parameters.get("response", 0))
    mock.portal_uris = list(parameters.get("uris", []))
    mock.portal_caller_pid = parameters.get("caller_pid")
    mock.AddMethod(MAIN_IFACE, "OpenFile", "ssa{sv}", "o", OPEN_FILE)
    sys.stderr.write("portal mock ready\n")
    sys.stderr.flush()
