#include "platform/page_bridge_script.h"

namespace dorvexa::platform {
namespace {

// document.URL is the document's own address, fixed when it was made: a stale reference to
// a document that has since been replaced still tells that document's address, never the
// frame's next one.
constexpr std::string_view kWorldScript =
    "(function () { "
    "'use strict'; "
    "var handlers = window.webkit && window.webkit.messageHandlers; "
    "var bridge = handlers && handlers.dorvexa; "
    "if (!bridge) return; "
    "var doc = document; "
    "var bytes = new Uint8Array(16); "
    "crypto.getRandomValues(bytes); "
    "var frame = Array.from(bytes, function (b) { return (b + 256).toString(16).slice(1); "
    "}).join(''); "
    "var polling = false; "
    "function who() { return { url: doc.URL, top: window.top === window, frame: frame }; } "
    "function deliver(type, text) { doc.dispatchEvent(new CustomEvent(type, { detail: text })); } "
    "function poll() { "
    "polling = true; "
    "var m = who(); m.poll = true; "
    "bridge.postMessage(m).then(function (text) { "
    "if (typeof text === 'string' && text !== '[]') deliver('__dorvexa_callbacks__', text); "
    "poll(); "
    "}, function () { polling = false; }); "
    "} "
    "function callId(text) { "
    "var m = /^\\s*\\{\\s*\"id\"\\s*:\\s*(-?\\d+)/.exec(text); "
    "if (m) return Number(m[1]); "
    "try { var c = JSON.parse(text); return c && typeof c.id === 'number' ? c.id : null; } catch (x) { return null; } "
    "} "
    "doc.addEventListener('__dorvexa_call__', function (e) { "
    "var text = e.detail; "
    "if (typeof text !== 'string') return; "
    "e.preventDefault(); "
    // The engine cuts a string short at a lone surrogate when it hands it over as UTF-8;
    // U+FFFD is what the shell reads for an escaped one too.
    "if (typeof text.toWellFormed === 'function') text = text.toWellFormed(); "
    "var m = who(); m.call = text; "
    "bridge.postMessage(m).then(function (reply) { deliver('__dorvexa_reply__', String(reply)); }, "
    "function (err) { "
    "deliver('__dorvexa_reply__', JSON.stringify({ id: callId(text), ok: false, error: String(err && "
    "err.message || err) })); "
    "}); "
    "if (!polling) poll(); "
    "}); "
    "})();";

}  // namespace

std::string_view bridge_world_script() {
    return kWorldScript;
}

}  // namespace dorvexa::platform
