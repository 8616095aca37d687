(function () {
    'use strict';
    if (window.__DORVEXA__) return;
    var callbacks = new Map();
    var nextCallback = 1;
    var mockHandler = null;
    function metadata() {
        return window.__DORVEXA_METADATA__ || {};
    }
    function transformCallback(fn, once) {
        var id = nextCallback++;
        callbacks.set(id, function (data) {
            if (once) callbacks.delete(id);
            return fn ? fn(data) : undefined;
        });
        return id;
    }
    function unregisterCallback(id) {
        callbacks.delete(id);
    }
    function runCallback(id, data) {
        var f = callbacks.get(id);
        if (!f) return false;
        f(data);
        return true;
    }
    var pendingCalls = new Map();
    var nextCall = 1;
    function onReply(e) {
        var r;
        try {
            r = JSON.parse(e.detail);
        } catch (x) {
            return;
        }
        var p = r && pendingCalls.get(r.id);
        if (!p) return;
        pendingCalls.delete(r.id);
        if (r.ok) p.resolve(r.value);
        else p.reject(r.error);
    }
    function onCallbacks(e) {
        var list;
        try {
            list = JSON.parse(e.detail);
        } catch (x) {
            return;
        }
        if (Array.isArray(list))
            list.forEach(function (c) {
                try {
                    runCallback(c.id, c.data);
                } catch (x) {
                    setTimeout(function () {
                        throw x;
                    });
                }
            });
    }
    // document.open() takes every listener off the document while this global lives on, so
    // each call puts them back (adding a listener that is there already does nothing).
    function listenToShell() {
        document.addEventListener('__dorvexa_reply__', onReply);
        document.addEventListener('__dorvexa_callbacks__', onCallbacks);
    }
    listenToShell();
    function invoke(cmd, args) {
        var payload = args === undefined ? {} : args;
        if (mockHandler) {
            try {
                return Promise.resolve(mockHandler(cmd, payload));
            } catch (e) {
                return Promise.reject(e);
            }
        }
        var id = nextCall++;
        var text;
        try {
            text = JSON.stringify({ id: id, cmd: String(cmd), args: payload });
        } catch (e) {
            return Promise.reject(e);
        }
        return new Promise(function (resolve, reject) {
            pendingCalls.set(id, { resolve: resolve, reject: reject });
            listenToShell();
            if (
                document.dispatchEvent(
                    new CustomEvent('__dorvexa_call__', { detail: text, cancelable: true })
                )
            ) {
                pendingCalls.delete(id);
                reject(new Error('the shell bridge is not available'));
            }
        });
    }
    class Channel {
        constructor(onmessage) {
            this.onmessage = onmessage || function () {};
            var self = this;
            this.id = transformCallback(function (m) {
                self.onmessage(m);
            });
        }
        close() {
            unregisterCallback(this.id);
        }
    }
    class Resource {
        constructor(rid) {
            this.rid = rid;
        }
        close() {
            return invoke('plugin:resources|close', { rid: this.rid });
        }
    }
    var core = {
        invoke: invoke,
        transformCallback: transformCallback,
        unregisterCallback: unregisterCallback,
        runCallback: runCallback,
        Channel: Channel,
        Resource: Resource
    };
    class LogicalSize {
        constructor(width, height) {
            this.type = 'Logical';
            this.width = width;
            this.height = height;
        }
        toLogical() {
            return this;
        }
        toPhysical(scale) {
            return new PhysicalSize(this.width * scale, this.height * scale);
        }
    }
    class PhysicalSize {
        constructor(width, height) {
            this.type = 'Physical';
            this.width = width;
            this.height = height;
        }
        toPhysical() {
            return this;
        }
        toLogical(scale) {
            return new LogicalSize(this.width / scale, this.height / scale);
        }
    }
    class LogicalPosition {
        constructor(x, y) {
            this.type = 'Logical';
            this.x = x;
            this.y = y;
        }
        toLogical() {
            return this;
        }
        toPhysical(scale) {
            return new PhysicalPosition(this.x * scale, this.y * scale);
        }
    }
    class PhysicalPosition {
        constructor(x, y) {
            this.type = 'Physical';
            this.x = x;
            this.y = y;
        }
        toPhysical() {
            return this;
        }
        toLogical(scale) {
            return new LogicalPosition(this.x / scale, this.y / scale);
        }
    }
    var dpi = {
        LogicalSize: LogicalSize,
        PhysicalSize: PhysicalSize,
        LogicalPosition: LogicalPosition,
        PhysicalPosition: PhysicalPosition
    };
    function unlisten(event, eventId) {
        return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
    }
    function listen(event, handler, options) {
        var target = options && options.target !== undefined ? options.target : { kind: 'Any' };
        if (typeof target === 'string') target = { kind: 'AnyLabel', label: target };
        var handlerId = transformCallback(handler);
        return invoke('plugin:event|listen', { event: event, target: target, handler: handlerId }).then(
            function (eventId) {
                return function () {
                    unregisterCallback(handlerId);
                    return unlisten(event, eventId);
                };
            }
        );
    }
    function once(event, handler, options) {
        var stop = null;
        var fired = false;
        return listen(
            event,
            function (e) {
                if (fired) return;
                fired = true;
                if (stop) stop();
                handler(e);
            },
            options
        ).then(function (u) {
            stop = u;
            return u;
        });
    }
    function emit(event, payload) {
        return invoke('plugin:event|emit', { event: event, payload: payload });
    }
    function emitTo(target, event, payload) {
        if (typeof target === 'string') target = { kind: 'AnyLabel', label: target };
        return invoke('plugin:event|emit_to', { target: target, event: event, payload: payload });
    }
    var event = { listen: listen, once: once, emit: emit, emitTo: emitTo, unlisten: unlisten };
    function bytes(value) {
        return Array.from(value instanceof ArrayBuffer ? new Uint8Array(value) : value);
    }
    class Image extends Resource {
        static new(rgba, width, height) {
            return invoke('plugin:image|new', { rgba: bytes(rgba), width: width, height: height }).then(
                function (rid) {
                    return new Image(rid);
                }
            );
        }
        static fromBytes(data) {
            return invoke('plugin:image|from_bytes', { bytes: bytes(data) }).then(function (rid) {
                return new Image(rid);
            });
        }
        static fromPath(path) {
            return invoke('plugin:image|from_path', { path: path }).then(function (rid) {
                return new Image(rid);
            });
        }
        rgba() {
            return invoke('plugin:image|rgba', { rid: this.rid }).then(function (b) {
                return new Uint8Array(b);
            });
        }
        size() {
            return invoke('plugin:image|size', { rid: this.rid });
        }
    }
    function imageArg(icon) {
        return icon instanceof Image ? icon.rid : icon;
    }
    var image = { Image: Image };
    function menuInvoke(command, item, extra) {
        return invoke(
            'plugin:menu|' + command,
            Object.assign({ rid: item.rid, kind: item.kind }, extra || {})
        );
    }
    class MenuItem extends Resource {
        constructor(rid, id, kind) {
            super(rid);
            this.id = id;
            this.kind = kind;
        }
        static create(kind, options) {
            var handler = new Channel(
                options && options.action
                    ? function (id) {
                          options.action(id);
                      }
                    : null
            );
            var opts = Object.assign({}, options || {});
            delete opts.action;
            if (opts.icon) opts.icon = imageArg(opts.icon);
            return invoke('plugin:menu|new', { kind: kind, options: opts, handler: handler.id }).then(
                function (r) {
                    return new MenuItem(r[0], r[1], kind);
                }
            );
        }
        text() {
            return menuInvoke('text', this);
        }
        setText(text) {
            return menuInvoke('set_text', this, { text: text });
        }
        isEnabled() {
            return menuInvoke('is_enabled', this);
        }
        setEnabled(enabled) {
            return menuInvoke('set_enabled', this, { enabled: enabled });
        }
        setAccelerator(accelerator) {
            return menuInvoke('set_accelerator', this, { accelerator: accelerator });
        }
        isChecked() {
            return menuInvoke('is_checked', this);
        }
        setChecked(checked) {
            return menuInvoke('set_checked', this, { checked: checked });
        }
        setIcon(icon) {
            return menuInvoke('set_icon', this, { icon: imageArg(icon) });
        }
        append(items) {
            return menuInvoke('append', this, {
                items: [].concat(items).map(function (i) {
                    return [i.rid, i.kind];
                })
            });
        }
        prepend(items) {
            return menuInvoke('prepend', this, {
                items: [].concat(items).map(function (i) {
                    return [i.rid, i.kind];
                })
            });
        }
        insert(items, position) {
            return menuInvoke('insert', this, {
                items: [].concat(items).map(function (i) {
                    return [i.rid, i.kind];
                }),
                position: position
            });
        }
        remove(item) {
            return menuInvoke('remove', this, { item: [item.rid, item.kind] });
        }
        removeAt(position) {
            return menuInvoke('remove_at', this, { position: position });
        }
        items() {
            return menuInvoke('items', this);
        }
        get(id) {
            return menuInvoke('get', this, { id: id });
        }
        popup(at, window) {
            return menuInvoke('popup', this, { at: at, window: window ? window.label : null });
        }
        setAsAppMenu() {
            return menuInvoke('set_as_app_menu', this);
        }
        setAsWindowMenu(window) {
            return menuInvoke('set_as_window_menu', this, { window: window ? window.label : null });
        }
        setAsWindowsMenuForNSApp() {
            return menuInvoke('set_as_windows_menu_for_nsapp', this);
        }
        setAsHelpMenuForNSApp() {
            return menuInvoke('set_as_help_menu_for_nsapp', this);
        }
    }
    var menu = {
        MenuItem: MenuItem,
        newMenu: function (options) {
            return MenuItem.create('Menu', options);
        },
        newSubmenu: function (options) {
            return MenuItem.create('Submenu', options);
        },
        newItem: function (options) {
            return MenuItem.create('MenuItem', options);
        },
        newCheckItem: function (options) {
            return MenuItem.create('Check', options);
        },
        newIconItem: function (options) {
            return MenuItem.create('Icon', options);
        },
        newPredefinedItem: function (options) {
            return MenuItem.create('Predefined', options);
        },
        defaultMenu: function () {
            return invoke('plugin:menu|create_default').then(function (r) {
                return new MenuItem(r[0], r[1], 'Menu');
            });
        }
    };
    var mocks = {
        mockIPC: function (handler) {
            mockHandler = handler;
        },
        mockWindows: function (current) {
            window.__DORVEXA_METADATA__ = {
                currentWindow: { label: current },
                currentWebview: { label: current, windowLabel: current }
            };
        },
        clearMocks: function () {
            mockHandler = null;
            delete window.__DORVEXA_METADATA__;
        }
    };
    var BaseDirectory = {
        Audio: 1,
        Cache: 2,
        Config: 3,
        Data: 4,
        LocalData: 5,
        Document: 6,
        Download: 7,
        Picture: 8,
        Public: 9,
        Video: 10,
        Resource: 11,
        Temp: 12,
        AppConfig: 13,
        AppData: 14,
        AppLocalData: 15,
        AppCache: 16,
        AppLog: 17,
        Desktop: 18,
        Executable: 19,
        Font: 20,
        Home: 21,
        Runtime: 22,
        Template: 23
    };
    var path = {
        BaseDirectory: BaseDirectory,
        resolveDirectory: function (directory, p) {
            return invoke('plugin:path|resolve_directory', { directory: directory, path: p });
        },
        resolve: function () {
            return invoke('plugin:path|resolve', { paths: Array.from(arguments) });
        },
        normalize: function (p) {
            return invoke('plugin:path|normalize', { path: p });
        },
        join: function () {
            return invoke('plugin:path|join', { paths: Array.from(arguments) });
        },
        dirname: function (p) {
            return invoke('plugin:path|dirname', { path: p });
        },
        extname: function (p) {
            return invoke('plugin:path|extname', { path: p });
        },
        basename: function (p, ext) {
            return invoke('plugin:path|basename', { path: p, ext: ext });
        },
        isAbsolute: function (p) {
            return invoke('plugin:path|is_absolute', { path: p });
        }
    };
    Object.keys(BaseDirectory).forEach(function (name) {
        path[name.charAt(0).toLowerCase() + name.slice(1) + 'Dir'] = function () {
            return path.resolveDirectory(BaseDirectory[name]);
        };
    });
    class TrayIcon extends Resource {
        constructor(rid, id) {
            super(rid);
            this.id = id;
        }
        static new(options) {
            var opts = Object.assign({}, options || {});
            var handler = new Channel(opts.action ? opts.action : null);
            delete opts.action;
            if (opts.icon) opts.icon = imageArg(opts.icon);
            if (opts.menu) opts.menu = [opts.menu.rid, opts.menu.kind];
            return invoke('plugin:tray|new', { options: opts, handler: handler.id }).then(function (r) {
                return new TrayIcon(r[0], r[1]);
            });
        }
        static getById(id) {
            return invoke('plugin:tray|get_by_id', { id: id }).then(function (rid) {
                return rid == null ? null : new TrayIcon(rid, id);
            });
        }
        static removeById(id) {
            return invoke('plugin:tray|remove_by_id', { id: id });
        }
        setIcon(icon) {
            return invoke('plugin:tray|set_icon', { rid: this.rid, icon: icon ? imageArg(icon) : null });
        }
        setMenu(m) {
            return invoke('plugin:tray|set_menu', { rid: this.rid, menu: m ? [m.rid, m.kind] : null });
        }
        setTooltip(tooltip) {
            return invoke('plugin:tray|set_tooltip', { rid: this.rid, tooltip: tooltip });
        }
        setTitle(title) {
            return invoke('plugin:tray|set_title', { rid: this.rid, title: title });
        }
        setVisible(visible) {
            return invoke('plugin:tray|set_visible', { rid: this.rid, visible: visible });
        }
        setTempDirPath(p) {
            return invoke('plugin:tray|set_temp_dir_path', { rid: this.rid, path: p });
        }
        setIconAsTemplate(asTemplate) {
            return invoke('plugin:tray|set_icon_as_template', { rid: this.rid, asTemplate: asTemplate });
        }
        setIconWithAsTemplate(icon, asTemplate) {
            return invoke('plugin:tray|set_icon_with_as_template', {
                rid: this.rid,
                icon: imageArg(icon),
                asTemplate: asTemplate
            });
        }
        setShowMenuOnLeftClick(onLeft) {
            return invoke('plugin:tray|set_show_menu_on_left_click', { rid: this.rid, onLeft: onLeft });
        }
    }
    var tray = { TrayIcon: TrayIcon };
    function wrapResult(kind) {
        return function (v) {
            if (v == null || !kind) return v;
            if (kind === 'position') return new PhysicalPosition(v.x, v.y);
            if (kind === 'size') return new PhysicalSize(v.width, v.height);
            return v;
        };
    }
    var windowQueries = [
        ['title', 'title'],
        ['scaleFactor', 'scale_factor'],
        ['innerPosition', 'inner_position', 'position'],
        ['outerPosition', 'outer_position', 'position'],
        ['innerSize', 'inner_size', 'size'],
        ['outerSize', 'outer_size', 'size'],
        ['isFullscreen', 'is_fullscreen'],
        ['isMinimized', 'is_minimized'],
        ['isMaximized', 'is_maximized'],
        ['isFocused', 'is_focused'],
        ['isDecorated', 'is_decorated'],
        ['isResizable', 'is_resizable'],
        ['isMaximizable', 'is_maximizable'],
        ['isMinimizable', 'is_minimizable'],
        ['isClosable', 'is_closable'],
        ['isVisible', 'is_visible'],
        ['isEnabled', 'is_enabled'],
        ['theme', 'theme'],
        ['isAlwaysOnTop', 'is_always_on_top'],
        ['activityName', 'activity_name'],
        ['sceneIdentifier', 'scene_identifier'],
        ['currentMonitor', 'current_monitor'],
        ['primaryMonitor', 'primary_monitor'],
        ['availableMonitors', 'available_monitors'],
        ['internalToggleMaximize', 'internal_toggle_maximize'],
        ['center', 'center'],
        ['requestUserAttention', 'request_user_attention', null, 'value'],
        ['maximize', 'maximize'],
        ['unmaximize', 'unmaximize'],
        ['toggleMaximize', 'toggle_maximize'],
        ['minimize', 'minimize'],
        ['unminimize', 'unminimize'],
        ['show', 'show'],
        ['hide', 'hide'],
        ['close', 'close'],
        ['destroy', 'destroy'],
        ['startDragging', 'start_dragging'],
        ['startResizeDragging', 'start_resize_dragging', null, 'value']
    ];
    var windowSetters = [
        'always_on_bottom',
        'always_on_top',
        'background_color',
        'badge_count',
        'badge_label',
        'closable',
        'content_protected',
        'cursor_grab',
        'cursor_icon',
        'cursor_position',
        'cursor_visible',
        'decorations',
        'effects',
        'enabled',
        'focus',
        'focusable',
        'fullscreen',
        'fullscreen_on_monitor',
        'icon',
        'ignore_cursor_events',
        'max_size',
        'maximizable',
        'min_size',
        'minimizable',
        'overlay_icon',
        'position',
        'progress_bar',
        'resizable',
        'shadow',
        'simple_fullscreen',
        'size',
        'size_constraints',
        'skip_taskbar',
        'theme',
        'title',
        'title_bar_style',
        'visible_on_all_workspaces'
    ];
    function camel(name) {
        return name.replace(/_([a-z])/g, function (m, c) {
            return c.toUpperCase();
        });
    }
    class Window {
        constructor(label) {
            this.label = label;
        }
        listen(name, handler) {
            return listen(name, handler, { target: { kind: 'Window', label: this.label } });
        }
        once(name, handler) {
            return once(name, handler, { target: { kind: 'Window', label: this.label } });
        }
        emit(name, payload) {
            return emit(name, payload);
        }
        emitTo(target, name, payload) {
            return emitTo(target, name, payload);
        }
        monitorFromPoint(x, y) {
            return invoke('plugin:window|monitor_from_point', { label: this.label, x: x, y: y });
        }
        cursorPosition() {
            return invoke('plugin:window|cursor_position', { label: this.label }).then(
                wrapResult('position')
            );
        }
    }
    windowQueries.forEach(function (q) {
        Window.prototype[q[0]] = function (value) {
            var args = { label: this.label };
            if (q[3]) args[q[3]] = value;
            return invoke('plugin:window|' + q[1], args).then(wrapResult(q[2]));
        };
    });
    windowSetters.forEach(function (s) {
        Window.prototype[camel('set_' + s)] = function (value) {
            if (value instanceof Image) value = value.rid;
            return invoke('plugin:window|set_' + s, { label: this.label, value: value });
        };
    });
    function currentWindowLabel() {
        var m = metadata();
        return m.currentWindow ? m.currentWindow.label : undefined;
    }
    var windowModule = {
        Window: Window,
        getCurrentWindow: function () {
            return new Window(currentWindowLabel());
        },
        getAllWindows: function () {
            return invoke('plugin:window|get_all_windows').then(function (labels) {
                return labels.map(function (l) {
                    return new Window(l);
                });
            });
        },
        create: function (label, options) {
            return invoke('plugin:window|create', {
                options: Object.assign({}, options || {}, { label: label })
            }).then(function () {
                return new Window(label);
            });
        }
    };
    class Webview {
        constructor(label, windowLabel) {
            this.label = label;
            this.windowLabel = windowLabel;
        }
        position() {
            return invoke('plugin:webview|webview_position', { label: this.label }).then(
                wrapResult('position')
            );
        }
        size() {
            return invoke('plugin:webview|webview_size', { label: this.label }).then(wrapResult('size'));
        }
        internalToggleDevtools() {
            return invoke('plugin:webview|internal_toggle_devtools', { label: this.label });
        }
        close() {
            return invoke('plugin:webview|webview_close', { label: this.label });
        }
        show() {
            return invoke('plugin:webview|webview_show', { label: this.label });
        }
        hide() {
            return invoke('plugin:webview|webview_hide', { label: this.label });
        }
        setFocus() {
            return invoke('plugin:webview|set_webview_focus', { label: this.label });
        }
        setZoom(value) {
            return invoke('plugin:webview|set_webview_zoom', { label: this.label, value: value });
        }
        setSize(value) {
            return invoke('plugin:webview|set_webview_size', { label: this.label, value: value });
        }
        setPosition(value) {
            return invoke('plugin:webview|set_webview_position', { label: this.label, value: value });
        }
        setAutoResize(value) {
            return invoke('plugin:webview|set_webview_auto_resize', { label: this.label, value: value });
        }
        setBackgroundColor(color) {
            return invoke('plugin:webview|set_webview_background_color', { label: this.label, color: color });
        }
        reparent(windowLabel) {
            return invoke('plugin:webview|reparent', { label: this.label, window: windowLabel });
        }
        clearAllBrowsingData() {
            return invoke('plugin:webview|clear_all_browsing_data', { label: this.label });
        }
        print() {
            return invoke('plugin:webview|print', { label: this.label });
        }
    }
    function currentWebview() {
        var m = metadata();
        return m.currentWebview
            ? new Webview(m.currentWebview.label, m.currentWebview.windowLabel)
            : new Webview(undefined, currentWindowLabel());
    }
    var webview = {
        Webview: Webview,
        getCurrentWebview: currentWebview,
        getAllWebviews: function () {
            return invoke('plugin:webview|get_all_webviews').then(function (list) {
                return list.map(function (w) {
                    return new Webview(w.label, w.windowLabel);
                });
            });
        },
        create: function (windowLabel, label, options) {
            return invoke('plugin:webview|create_webview', {
                windowLabel: windowLabel,
                options: Object.assign({}, options || {}, { label: label })
            }).then(function () {
                return new Webview(label, windowLabel);
            });
        }
    };
    class WebviewWindow extends Window {
        constructor(label) {
            super(label);
            this.webview = new Webview(label, label);
        }
        position() {
            return this.webview.position();
        }
        size() {
            return this.webview.size();
        }
    }
    var webviewWindow = {
        WebviewWindow: WebviewWindow,
        getCurrentWebviewWindow: function () {
            return new WebviewWindow(currentWindowLabel());
        },
        getAllWebviewWindows: function () {
            return windowModule.getAllWindows().then(function (ws) {
                return ws.map(function (w) {
                    return new WebviewWindow(w.label);
                });
            });
        },
        create: function (label, options) {
            return invoke('plugin:webview|create_webview_window', {
                options: Object.assign({}, options || {}, { label: label })
            }).then(function () {
                return new WebviewWindow(label);
            });
        }
    };
    var app = {
        getName: function () {
            return invoke('plugin:app|name');
        },
        getVersion: function () {
            return invoke('plugin:app|version');
        },
        getIdentifier: function () {
            return invoke('plugin:app|identifier');
        },
        getShellVersion: function () {
            return invoke('plugin:app|sarvo_version');
        },
        getBundleType: function () {
            return invoke('plugin:app|bundle_type');
        },
        supportsMultipleWindows: function () {
            return invoke('plugin:app|supports_multiple_windows');
        },
        show: function () {
            return invoke('plugin:app|app_show');
        },
        hide: function () {
            return invoke('plugin:app|app_hide');
        },
        exit: function (code) {
            return invoke('plugin:app|exit', { code: code || 0 });
        },
        setTheme: function (theme) {
            return invoke('plugin:app|set_app_theme', { theme: theme });
        },
        setDockVisibility: function (visible) {
            return invoke('plugin:app|set_dock_visibility', { visible: visible });
        },
        defaultWindowIcon: function () {
            return invoke('plugin:app|default_window_icon').then(function (rid) {
                return rid == null ? null : new Image(rid);
            });
        },
        fetchDataStoreIdentifiers: function () {
            return invoke('plugin:app|fetch_data_store_identifiers');
        },
        removeDataStore: function (id) {
            return invoke('plugin:app|remove_data_store', { identifier: id });
        },
        registerListener: function (name, handler) {
            var id = transformCallback(handler);
            return invoke('plugin:app|register_listener', { event: name, handler: id }).then(function () {
                return function () {
                    unregisterCallback(id);
                    return invoke('plugin:app|remove_listener', { event: name, handler: id });
                };
            });
        }
    };
    var api = {
        invoke: invoke,
        core: core,
        app: app,
        dpi: dpi,
        event: event,
        image: image,
        menu: menu,
        mocks: mocks,
        path: path,
        tray: tray,
        webview: webview,
        webviewWindow: webviewWindow,
        window: windowModule
    };
    Object.defineProperty(window, '__DORVEXA__', {
        value: api,
        writable: false,
        enumerable: false,
        configurable: false
    });
})();
