#!/usr/bin/python3
"""A stand-in desktop portal offering only GlobalShortcuts, on the session bus of the test that starts it.

Prints one JSON line per thing the test checks ({"ready"}, {"session"}, {"bound": [...]}) and reads commands from
stdin, one per line: "press ID", "repeat ID", "release ID" send Activated and Deactivated to the bound client, as a
desktop does when the shortcut's keys go down, stay down and come up.
"""
import json
import sys

from gi.repository import Gio, GLib

NAME = 'org.freedesktop.portal.Desktop'
PATH = '/org/freedesktop/portal/desktop'
IFACE = 'org.freedesktop.portal.GlobalShortcuts'
XML = f'''<node><interface name="{IFACE}">
  <method name="CreateSession"><arg type="a{{sv}}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{{sv}})" direction="in"/>
    <arg type="s" direction="in"/><arg type="a{{sv}}" direction="in"/><arg type="o" direction="out"/></method>
  <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{{sv}}"/></signal>
  <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{{sv}}"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>'''

state = {'client': None, 'session': None}
loop = GLib.MainLoop()


def say(record):
    print(json.dumps(record), flush=True)


def path_part(sender):
    return sender[1:].replace('.', '_')


def respond(conn, sender, handle, results):
    # After the method's own reply, as a real portal answers.
    def send():
        conn.emit_signal(sender, handle, 'org.freedesktop.portal.Request', 'Response',
                         GLib.Variant('(ua{sv})', (0, results)))
        return False
    GLib.idle_add(send)


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == 'CreateSession':
        (options,) = params.unpack()
        handle = f'{PATH}/request/{path_part(sender)}/{options["handle_token"]}'
        session = f'{PATH}/session/{path_part(sender)}/{options["session_handle_token"]}'
        state.update(client=sender, session=session)
        invocation.return_value(GLib.Variant('(o)', (handle,)))
        say({'session': session})
        respond(conn, sender, handle, {'session_handle': GLib.Variant('s', session)})
    elif method == 'BindShortcuts':
        session, shortcuts, _parent, options = params.unpack()
        handle = f'{PATH}/request/{path_part(sender)}/{options["handle_token"]}'
        invocation.return_value(GLib.Variant('(o)', (handle,)))
        say({'bound': [[sid, props.get('description'), props.get('preferred_trigger')] for sid, props in shortcuts],
             'same_session': session == state['session']})
        # The desktop keeps its own key for "stop" and assigns ours to the rest.
        assigned = [(sid, {'description': GLib.Variant('s', props.get('description', '')),
                           'trigger_description': GLib.Variant('s', 'Meta+S' if sid == 'stop' else props.get('preferred_trigger', ''))})
                    for sid, props in shortcuts]
        respond(conn, sender, handle, {'shortcuts': GLib.Variant('a(sa{sv})', assigned)})


def on_get(conn, sender, path, iface, prop):
    return GLib.Variant('u', 1)


def on_command(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    verb, sid = line.split()
    signal = 'Deactivated' if verb == 'release' else 'Activated'
    conn.emit_signal(state['client'], PATH, IFACE, signal,
                     GLib.Variant('(osta{sv})', (state['session'], sid, GLib.get_monotonic_time() // 1000, {})))
    conn.flush_sync(None)
    say({'sent': line.strip()})
    return True


conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
conn.register_object(PATH, info, on_call, on_get, None)


def on_name(*_):
    say({'ready': True})


Gio.bus_own_name_on_connection(conn, NAME, Gio.BusNameOwnerFlags.NONE, on_name, lambda *_: loop.quit())
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_command)
loop.run()
