/*
 * Provides the plug-in page scripts as compile-time JavaScript texts and returns one by service
 * name. The scripts' methods call window.__DORVEXA__.invoke with a command key
 * 'plugin:<service>|<command>' and an argument object. Most other members of the core object they
 * use are looked up only when a method runs, so those must exist by then rather than when the
 * script loads. These include event.listen, core.transformCallback, core.Channel and
 * window.getCurrentWindow.
 */
#include "manifest/page_scripts.h"

namespace dorvexa::manifest {
namespace {

// Each plug-in script is one line. It leaves a page without the core object untouched and
// adds nothing twice.

// "autostart"
constexpr std::string_view kAutostartScript =
    "(function () { "
    "var d = window.__DORVEXA__; "
    "if (!d || d.autostart) return; "
    "d.autostart = { "
    "enable: function () { return d.invoke('plugin:autostart|enable'); }, "
    "disable: function () { return d.invoke('plugin:autostart|disable'); }, "
    "isEnabled: function () { return d.invoke('plugin:autostart|is_enabled'); } "
    "}; "
    "})();";

// "deep-link"
constexpr std::string_view kDeepLinkScript =
    "(function () { "
    "var d = window.__DORVEXA__; "
    "if (!d || d.deepLink) return; "
    "d.deepLink = { "
    "getCurrent: function () { return d.invoke('plugin:deep-link|get_current'); }, "
    "register: function (scheme) { return d.invoke('plugin:deep-link|register', { protocol: scheme }); }, "
    "unregister: function (scheme) { return d.invoke('plugin:deep-link|unregister', { protocol: scheme }); }, "
    "isRegistered: function (scheme) { return d.invoke('plugin:deep-link|is_registered', { protocol: scheme }); }, "
    "onOpenUrl: function (handler) { "
    "d.deepLink.getCurrent().then(function (urls) { if (urls) handler(urls); }, function () {}); "
    "return d.event.listen('deep-link://new-url', function (e) { handler(e.payload); }); "
    "} "
    "}; "
    "})();";

// "dialog"
constexpr std::string_view kDialogScript =
    "(function () { "
    "var d = window.__DORVEXA__; "
    "if (!d || d.dialog) return; "
    "function options(value) { return typeof value === 'string' ? { title: value } : Object.assign({}, value || {}); } "
    "function message(text, opts) { "
    "var o = options(opts); "
    "return d.invoke('plugin:dialog|message', { message: String(text), title: o.title, kind: o.kind, buttons: o.buttons || (o.okLabel ? { OkCustom: o.okLabel } : 'Ok') }); "
    "} "
    "function question(text, opts, ok, cancel) { "
    "var o = options(opts); "
    "return d.invoke('plugin:dialog|message', { message: String(text), title: o.title, kind: o.kind, buttons: { OkCancelCustom: [o.okLabel || ok, o.cancelLabel || cancel] } }).then(function (answer) { return answer === true || answer === 'Ok' || answer === (o.okLabel || ok); }); "
    "} "
    "d.dialog = { "
    "message: message, "
    "ask: function (text, opts) { return question(text, opts, 'Yes', 'No'); }, "
    "confirm: function (text, opts) { return question(text, opts, 'Ok', 'Cancel'); }, "
    "open: function (opts) { return d.invoke('plugin:dialog|open', { options: Object.assign({}, opts || {}) }); }, "
    "save: function (opts) { return d.invoke('plugin:dialog|save', { options: Object.assign({}, opts || {}) }); } "
    "}; "
    "})();";

// "notification"
constexpr std::string_view kNotificationScript =
    "(function () { "
    "var d = window.__DORVEXA__; "
    "if (!d || d.notification) return; "
    "function call(command, args) { return d.invoke('plugin:notification|' + command, args); } "
    "function listener(name, handler) { "
    "var id = d.core.transformCallback(handler); "
    "return call('register_listener', { event: name, handler: id }).then(function () { return function () { d.core.unregisterCallback(id); }; }); "
    "} "
    "d.notification = { "
    "Importance: { None: 0, Min: 1, Low: 2, Default: 3, High: 4 }, "
    "Visibility: { Secret: -1, Private: 0, Public: 1 }, "
    "isPermissionGranted: function () { return call('is_permission_granted'); }, "
    "requestPermission: function () { return call('request_permission'); }, "
    "checkPermissions: function () { return call('check_permissions'); }, "
    "permissionState: function () { return call('permission_state'); }, "
    "sendNotification: function (options) { return call('notify', { options: typeof options === 'string' ? { title: options } : options }); }, "
    "show: function (options) { return call('show', { options: options }); }, "
    "batch: function (notifications) { return call('batch', { notifications: notifications }); }, "
    "registerActionTypes: function (types) { return call('register_action_types', { types: types }); }, "
    "pending: function () { return call('get_pending'); }, "
    "cancel: function (ids) { return call('cancel', { notifications: ids }); }, "
    "cancelAll: function () { return call('cancel', { notifications: [] }); }, "
    "active: function () { return call('get_active'); }, "
    "removeActive: function (items) { return call('remove_active', { notifications: items }); }, "
    "removeAllActive: function () { return call('remove_active', {}); }, "
    "createChannel: function (channel) { return call('create_channel', channel); }, "
    "removeChannel: function (id) { return call('delete_channel', { id: id }); }, "
    "channels: function () { return call('list_channels'); }, "
    "onNotificationReceived: function (handler) { return listener('notification', handler); }, "
    "onAction: function (handler) { return listener('actionPerformed', handler); } "
    "}; "
    "})();";

// "opener"
constexpr std::string_view kOpenerScript =
    "(function () { "
    "var d = window.__DORVEXA__; "
    "if (!d || d.opener) return; "
    "d.opener = { "
    "openUrl: function (url, openWith) { return d.invoke('plugin:opener|open_url', { url: String(url), with: openWith }); }, "
    "openPath: function (path, openWith) { return d.invoke('plugin:opener|open_path', { path: path, with: openWith }); }, "
    "revealItemInDir: function (path) { return d.invoke('plugin:opener|reveal_item_in_dir', { paths: [].concat(path) }); } "
    "}; "
    "})();";

// "updater"
constexpr std::string_view kUpdaterScript =
    "(function () { "
    "var d = window.__DORVEXA__; "
    "if (!d || d.updater) return; "
    "class Update extends d.core.Resource { "
    "constructor(meta) { "
    "super(meta.rid); "
    "this.available = true; "
    "this.currentVersion = meta.currentVersion; "
    "this.version = meta.version; "
    "this.date = meta.date; "
    "this.body = meta.body; "
    "this.rawJson = meta.rawJson; "
    "} "
    "download(onEvent, options) { var c = new d.core.Channel(onEvent); return d.invoke('plugin:updater|download', Object.assign({ rid: this.rid, onEvent: c.id }, options || {})).finally(function () { c.close(); }); } "
    "install() { return d.invoke('plugin:updater|install', { rid: this.rid }); } "
    "downloadAndInstall(onEvent, options) { var c = new d.core.Channel(onEvent); return d.invoke('plugin:updater|download_and_install', Object.assign({ rid: this.rid, onEvent: c.id }, options || {})).finally(function () { c.close(); }); } "
    "} "
    "d.updater = { "
    "Update: Update, "
    "check: function (options) { return d.invoke('plugin:updater|check', Object.assign({}, options || {})).then(function (meta) { return meta ? new Update(meta) : null; }); } "
    "}; "
    "})();";

// "window-state"
constexpr std::string_view kWindowStateScript =
    "(function () { "
    "var d = window.__DORVEXA__; "
    "if (!d || d.windowState) return; "
    "var StateFlags = { SIZE: 1, POSITION: 2, MAXIMIZED: 4, VISIBLE: 8, DECORATIONS: 16, FULLSCREEN: 32, ALL: 63 }; "
    "function flags(value) { return value === undefined ? StateFlags.ALL : value; } "
    "d.windowState = { "
    "StateFlags: StateFlags, "
    "filename: function () { return d.invoke('plugin:window-state|filename'); }, "
    "saveWindowState: function (value) { return d.invoke('plugin:window-state|save_window_state', { flags: flags(value) }); }, "
    "restoreState: function (label, value) { return d.invoke('plugin:window-state|restore_state', { label: label, flags: flags(value) }); }, "
    "restoreStateCurrent: function (value) { return d.windowState.restoreState(d.window.getCurrentWindow().label, value); } "
    "}; "
    "})();";

}  // namespace

// Exact byte comparison of the name, with no case folding. The seven names are the plug-in names
// of kServices in page_scripts.cpp; anything else gives an empty view.
std::string_view plugin_page_script(std::string_view service) {
    // autostart: enable, disable and isEnabled send no arguments, and isEnabled calls the command
    // is_enabled.
    if (service == "autostart") return kAutostartScript;
    if (service == "deep-link") return kDeepLinkScript;
    // dialog: a string option becomes {title}, and an object is copied. message sends its own
    // buttons, else {OkCustom: okLabel} when okLabel is set, else 'Ok'. ask and confirm also call
    // 'plugin:dialog|message', with an OkCancelCustom pair, and resolve true when the reply is
    // true, 'Ok' or the OK label. For example, ask('Delete?') sends ['Yes', 'No'], and a reply of
    // 'Yes' gives true.
    if (service == "dialog") return kDialogScript;
    // notification: a string given to sendNotification becomes {title}. cancelAll sends an empty
    // list, and removeAllActive an empty argument object. A listener registers the handler through
    // d.core.transformCallback and sends register_listener with the event name and that id. It
    // resolves to a function that calls d.core.unregisterCallback(id) and sends no command.
    if (service == "notification") return kNotificationScript;
    // opener: the URL is turned into a string, and openWith is sent as with. revealItemInDir wraps
    // a single path in an array ('a' gives ['a']) and passes an array through unchanged.
    if (service == "opener") return kOpenerScript;
    // updater: unlike the other members used, d.core.Resource is read when the script runs,
    // because the class heritage is evaluated then. check resolves to an Update, or to null for a
    // falsy reply. download and downloadAndInstall open a Channel for onEvent, send its id, and
    // close it after success or failure. Options are assigned last and so can override rid and
    // onEvent.
    if (service == "updater") return kUpdaterScript;
    // window-state: an omitted flags value becomes ALL, 63, which is the sum 1+2+4+8+16+32 of the
    // other flags. restoreStateCurrent takes the label from d.window.getCurrentWindow().
    if (service == "window-state") return kWindowStateScript;
    return {};
}

}  // namespace dorvexa::manifest
