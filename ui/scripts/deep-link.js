(function () {
    var d = window.__DORVEXA__;
    if (!d || d.deepLink) return;
    d.deepLink = {
        getCurrent: function () {
            return d.invoke('plugin:deep-link|get_current');
        },
        register: function (scheme) {
            return d.invoke('plugin:deep-link|register', { protocol: scheme });
        },
        unregister: function (scheme) {
            return d.invoke('plugin:deep-link|unregister', { protocol: scheme });
        },
        isRegistered: function (scheme) {
            return d.invoke('plugin:deep-link|is_registered', { protocol: scheme });
        },
        onOpenUrl: function (handler) {
            d.deepLink.getCurrent().then(
                function (urls) {
                    if (urls) handler(urls);
                },
                function () {}
            );
            return d.event.listen('deep-link://new-url', function (e) {
                handler(e.payload);
            });
        }
    };
})();
