(function () {
    var d = window.__DORVEXA__;
    if (!d || d.windowState) return;
    var StateFlags = {
        SIZE: 1,
        POSITION: 2,
        MAXIMIZED: 4,
        VISIBLE: 8,
        DECORATIONS: 16,
        FULLSCREEN: 32,
        ALL: 63
    };
    function flags(value) {
        return value === undefined ? StateFlags.ALL : value;
    }
    d.windowState = {
        StateFlags: StateFlags,
        filename: function () {
            return d.invoke('plugin:window-state|filename');
        },
        saveWindowState: function (value) {
            return d.invoke('plugin:window-state|save_window_state', { flags: flags(value) });
        },
        restoreState: function (label, value) {
            return d.invoke('plugin:window-state|restore_state', { label: label, flags: flags(value) });
        },
        restoreStateCurrent: function (value) {
            return d.windowState.restoreState(d.window.getCurrentWindow().label, value);
        }
    };
})();
