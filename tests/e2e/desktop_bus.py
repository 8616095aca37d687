"""Desktop services played on the test's session bus, and a client for calling the program.

    watcher = StatusNotifierWatcher(session.bus_address).start()   # a tray host's watcher
    daemon = NotificationDaemon(session.bus_address).start()       # a notification daemon
    bus = BusClient(session.bus_address)
    bus.call(name, path, interface, method, GLib.Variant("(ii)", (0, 0)))

Each player owns its name on a connection of its own, served by a GLib main loop on a thread
of its own, and records what it was sent. Needs PyGObject (Debian's python3-gi).
"""

from __future__ import annotations

import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

_WATCHER_XML = """<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
 </interface>
</node>"""

_NOTIFICATIONS_XML = """<node>
 <interface name="org.freedesktop.Notifications">
  <method name="Notify">
   <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
   <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
   <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
   <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
   <arg type="s" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
 </interface>
</node>"""


def _connect(address: str) -> Gio.DBusConnection:
    return Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


class _Player:
    """A bus name served on a thread of its own."""

    name = ""
    path = ""
    xml = ""

    def __init__(self, address: str):
        self.address = address
        self._lock = threading.Lock()
        self._ready = threading.Event()
        self._loop: GLib.MainLoop | None = None
        self._thread: threading.Thread | None = None
        self._error: BaseException | None = None
        self.connection: Gio.DBusConnection | None = None

    def start(self) -> "_Player":
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()
        if not self._ready.wait(10):
            raise RuntimeError(f"{self.name}: the player did not start")
        if self._error:
            raise self._error
        return self

    def _serve(self) -> None:
        context = GLib.MainContext.new()
        context.push_thread_default()
        try:
            self.connection = _connect(self.address)
            info = Gio.DBusNodeInfo.new_for_xml(self.xml).interfaces[0]
            self.connection.register_object(self.path, info, self._on_call, self._on_get_property, None)
            acquired = threading.Event()
            Gio.bus_own_name_on_connection(self.connection, self.name, Gio.BusNameOwnerFlags.NONE,
                                           lambda *_: acquired.set(), lambda *_: None)
            self._loop = GLib.MainLoop.new(context, False)
            source = GLib.idle_source_new()
            source.set_callback(lambda *_: self._wait_acquired(acquired))
            source.attach(context)
            self._loop.run()
        except BaseException as exc:  # noqa: BLE001 - handed to start()
            self._error = exc
            self._ready.set()
        finally:
            context.pop_thread_default()

    def _wait_acquired(self, acquired: threading.Event) -> bool:
        if acquired.is_set():
            self._ready.set()
            return False
        return True

    def stop(self) -> None:
        if self._loop:
            self._loop.quit()
        if self._thread:
            self._thread.join(5)
        if self.connection:
            self.connection.close_sync(None)
            self.connection = None

    def _on_get_property(self, connection, sender, path, interface, prop):
        return None

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


class StatusNotifierWatcher(_Player):
    """What a tray host runs: items register with it, and the test then plays the host."""

    name = "org.kde.StatusNotifierWatcher"
    path = "/StatusNotifierWatcher"
    xml = _WATCHER_XML

    def __init__(self, address: str):
        super().__init__(address)
        self._items: list[tuple[str, str]] = []  # (sender, service as given)

    def items(self) -> list[tuple[str, str]]:
        with self._lock:
            return list(self._items)

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            with self._lock:
                self._items.append((sender, service))
            invocation.return_value(None)
            connection.emit_signal(None, self.path, self.name, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (service,)))
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            super()._on_call(connection, sender, path, interface, method, params, invocation)

    def _on_get_property(self, connection, sender, path, interface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [service for _, service in self.items()])
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None


class NotificationDaemon(_Player):
    """Takes every notification and answers with a fresh id; `silent` makes it never answer."""

    name = "org.freedesktop.Notifications"
    path = "/org/freedesktop/Notifications"
    xml = _NOTIFICATIONS_XML

    def __init__(self, address: str, silent: bool = False):
        super().__init__(address)
        self.silent = silent
        self._received: list[dict] = []
        self._held: list = []

    def received(self) -> list[dict]:
        with self._lock:
            return list(self._received)

    def _on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "Notify":
            app_name, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            with self._lock:
                self._received.append({"app_name": app_name, "replaces_id": replaces, "app_icon": icon,
                                       "summary": summary, "body": body, "actions": actions,
                                       "hints": hints, "expire_timeout": timeout})
                number = len(self._received)
            if self.silent:
                self._held.append(invocation)  # never answered
            else:
                invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("e2e", "tests", "1", "1.2")))
        elif method == "CloseNotification":
            invocation.return_value(None)
        else:
            super()._on_call(connection, sender, path, interface, method, params, invocation)


class BusClient:
    """Calls into the program the way a tray host does."""

    def __init__(self, address: str):
        self.connection = _connect(address)

    def close(self) -> None:
        self.connection.close_sync(None)

    def call(self, name: str, path: str, interface: str, method: str, params: GLib.Variant | None = None,
             reply: str | None = None, timeout_ms: int = 5000):
        result = self.connection.call_sync(name, path, interface, method, params,
                                           GLib.VariantType.new(reply) if reply else None,
                                           Gio.DBusCallFlags.NONE, timeout_ms, None)
        return result.unpack() if result is not None else None

    def get_property(self, name: str, path: str, interface: str, prop: str):
        (value,) = self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", (interface, prop)), "(v)")
        return value

    def name_has_owner(self, name: str) -> bool:
        (owned,) = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")
        return owned

