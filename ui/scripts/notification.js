(function () {
    var d = window.__DORVEXA__;
    if (!d || d.notification) return;
    function call(command, args) {
        return d.invoke('plugin:notification|' + command, args);
    }
    function listener(name, handler) {
        var id = d.core.transformCallback(handler);
        return call('register_listener', { event: name, handler: id }).then(function () {
            return function () {
                d.core.unregisterCallback(id);
            };
        });
    }
    d.notification = {
        Importance: { None: 0, Min: 1, Low: 2, Default: 3, High: 4 },
        Visibility: { Secret: -1, Private: 0, Public: 1 },
        isPermissionGranted: function () {
            return call('is_permission_granted');
        },
        requestPermission: function () {
            return call('request_permission');
        },
        checkPermissions: function () {
            return call('check_permissions');
        },
        permissionState: function () {
            return call('permission_state');
        },
        sendNotification: function (options) {
            return call('notify', { options: typeof options === 'string' ? { title: options } : options });
        },
        show: function (options) {
            return call('show', { options: options });
        },
        batch: function (notifications) {
            return call('batch', { notifications: notifications });
        },
        registerActionTypes: function (types) {
            return call('register_action_types', { types: types });
        },
        pending: function () {
            return call('get_pending');
        },
        cancel: function (ids) {
            return call('cancel', { notifications: ids });
        },
        cancelAll: function () {
            return call('cancel', { notifications: [] });
        },
        active: function () {
            return call('get_active');
        },
        removeActive: function (items) {
            return call('remove_active', { notifications: items });
        },
        removeAllActive: function () {
            return call('remove_active', {});
        },
        createChannel: function (channel) {
            return call('create_channel', channel);
        },
        removeChannel: function (id) {
            return call('delete_channel', { id: id });
        },
        channels: function () {
            return call('list_channels');
        },
        onNotificationReceived: function (handler) {
            return listener('notification', handler);
        },
        onAction: function (handler) {
            return listener('actionPerformed', handler);
        }
    };
})();
