(function () {
    var d = window.__DORVEXA__;
    if (!d || d.autostart) return;
    d.autostart = {
        enable: function () {
            return d.invoke('plugin:autostart|enable');
        },
        disable: function () {
            return d.invoke('plugin:autostart|disable');
        },
        isEnabled: function () {
            return d.invoke('plugin:autostart|is_enabled');
        }
    };
})();
