// The main window's hook for top-level navigations that make no request (about:, data:,
// blob:), run in an isolated world of the top frame before any page script. It keeps to what
// the page cannot change: the event object and our own world's message handler.
(function () {
    'use strict';
    var nav = window.navigation;
    var handlers = window.webkit && window.webkit.messageHandlers;
    var post = handlers && handlers['navigation'];
    if (!nav || !post) return;
    // The schemes whose loads make a request that the navigation gate judges; the shell puts
    // the application's own scheme in place of the placeholder (navigation_hook_script).
    var gated = { http: 1, https: 1, 'APP_SCHEME': 1 };
    nav.addEventListener('navigate', function (e) {
        try {
            if (e.destination.sameDocument || !e.cancelable) return;
            var url = String(e.destination.url);
            var colon = url.indexOf(':');
            // A link the user clicks would have the engine connect to its host before the request
            // meets the gate, so the handler decides it first; forms and downloads go on to the gate.
            var clicked =
                e.userInitiated === true &&
                e.navigationType === 'push' &&
                !e.formData &&
                e.downloadRequest === null;
            if (colon > 0 && gated[url.slice(0, colon).toLowerCase()] === 1 && !clicked) return;
            e.preventDefault();
            post.postMessage(url);
        } catch (err) {}
    });
})();
