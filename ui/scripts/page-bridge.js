(function () {
    'use strict';
    var handlers = window.webkit && window.webkit.messageHandlers;
    var bridge = handlers && handlers.dorvexa;
    if (!bridge) return;
    var doc = document;
    var bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    var frame = Array.from(bytes, function (b) {
        return (b + 256).toString(16).slice(1);
    }).join('');
    var polling = false;
    function who() {
        return { url: doc.URL, top: window.top === window, frame: frame };
    }
    function deliver(type, text) {
        doc.dispatchEvent(new CustomEvent(type, { detail: text }));
    }
    function poll() {
        polling = true;
        var m = who();
        m.poll = true;
        bridge.postMessage(m).then(
            function (text) {
                if (typeof text === 'string' && text !== '[]') deliver('__dorvexa_callbacks__', text);
                poll();
            },
            function () {
                polling = false;
            }
        );
    }
    // The id of a call text, also of one that does not parse (cut short, nested too deep): the
    // page script writes it first, as {"id":N,... (in the pattern, a dot stands for a quote and
    // blank for JSON's white space).
    var blank = '[ ' + String.fromCharCode(9, 10, 13) + ']*';
    var leadingId = new RegExp('^' + blank + '[{]' + blank + '.id.' + blank + ':' + blank + '(-?[0-9]+)');
    function callId(text) {
        var m = leadingId.exec(text);
        if (m) return Number(m[1]);
        try {
            var c = JSON.parse(text);
            return c && typeof c.id === 'number' ? c.id : null;
        } catch (x) {
            return null;
        }
    }
    // The text with every lone surrogate as U+FFFD (String.prototype.toWellFormed, where the
    // engine lacks it).
    function wellFormed(text) {
        if (typeof text.toWellFormed === 'function') return text.toWellFormed();
        var out = '';
        for (var i = 0; i < text.length; i++) {
            var c = text.charCodeAt(i);
            var pair = c >= 0xd800 && c <= 0xdbff && i + 1 < text.length;
            var next = pair ? text.charCodeAt(i + 1) : 0;
            if (pair && next >= 0xdc00 && next <= 0xdfff) {
                out += text.slice(i, i + 2);
                i++;
            } else {
                out += c >= 0xd800 && c <= 0xdfff ? String.fromCharCode(0xfffd) : text.charAt(i);
            }
        }
        return out;
    }
    doc.addEventListener('__dorvexa_call__', function (e) {
        var text = e.detail;
        if (typeof text !== 'string') return;
        e.preventDefault();
        // The engine cuts a string short at a lone surrogate when it hands it over as UTF-8;
        // U+FFFD is what the shell reads for an escaped one too.
        text = wellFormed(text);
        var m = who();
        m.call = text;
        bridge.postMessage(m).then(
            function (reply) {
                deliver('__dorvexa_reply__', String(reply));
            },
            function (err) {
                deliver(
                    '__dorvexa_reply__',
                    JSON.stringify({
                        id: callId(text),
                        ok: false,
                        error: String((err && err.message) || err)
                    })
                );
            }
        );
        if (!polling) poll();
    });
})();
