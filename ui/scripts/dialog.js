(function () {
    var d = window.__DORVEXA__;
    if (!d || d.dialog) return;
    function options(value) {
        return typeof value === 'string' ? { title: value } : Object.assign({}, value || {});
    }
    function message(text, opts) {
        var o = options(opts);
        return d.invoke('plugin:dialog|message', {
            message: String(text),
            title: o.title,
            kind: o.kind,
            buttons: o.buttons || (o.okLabel ? { OkCustom: o.okLabel } : 'Ok')
        });
    }
    function question(text, opts, ok, cancel) {
        var o = options(opts);
        return d
            .invoke('plugin:dialog|message', {
                message: String(text),
                title: o.title,
                kind: o.kind,
                buttons: { OkCancelCustom: [o.okLabel || ok, o.cancelLabel || cancel] }
            })
            .then(function (answer) {
                return answer === true || answer === 'Ok' || answer === (o.okLabel || ok);
            });
    }
    d.dialog = {
        message: message,
        ask: function (text, opts) {
            return question(text, opts, 'Yes', 'No');
        },
        confirm: function (text, opts) {
            return question(text, opts, 'Ok', 'Cancel');
        },
        open: function (opts) {
            return d.invoke('plugin:dialog|open', { options: Object.assign({}, opts || {}) });
        },
        save: function (opts) {
            return d.invoke('plugin:dialog|save', { options: Object.assign({}, opts || {}) });
        }
    };
})();
