(function () {
    var d = window.__DORVEXA__;
    if (!d || d.updater) return;
    class Update extends d.core.Resource {
        constructor(meta) {
            super(meta.rid);
            this.available = true;
            this.currentVersion = meta.currentVersion;
            this.version = meta.version;
            this.date = meta.date;
            this.body = meta.body;
            this.rawJson = meta.rawJson;
        }
        download(onEvent, options) {
            var c = new d.core.Channel(onEvent);
            return d
                .invoke(
                    'plugin:updater|download',
                    Object.assign({ rid: this.rid, onEvent: c.id }, options || {})
                )
                .finally(function () {
                    c.close();
                });
        }
        install() {
            return d.invoke('plugin:updater|install', { rid: this.rid });
        }
        downloadAndInstall(onEvent, options) {
            var c = new d.core.Channel(onEvent);
            return d
                .invoke(
                    'plugin:updater|download_and_install',
                    Object.assign({ rid: this.rid, onEvent: c.id }, options || {})
                )
                .finally(function () {
                    c.close();
                });
        }
    }
    d.updater = {
        Update: Update,
        check: function (options) {
            return d.invoke('plugin:updater|check', Object.assign({}, options || {})).then(function (meta) {
                return meta ? new Update(meta) : null;
            });
        }
    };
})();
