(function () {
    var d = window.__DORVEXA__;
    if (!d || d.opener) return;
    d.opener = {
        openUrl: function (url, openWith) {
            return d.invoke('plugin:opener|open_url', { url: String(url), with: openWith });
        },
        openPath: function (path, openWith) {
            return d.invoke('plugin:opener|open_path', { path: path, with: openWith });
        },
        revealItemInDir: function (path) {
            return d.invoke('plugin:opener|reveal_item_in_dir', { paths: [].concat(path) });
        }
    };
})();
