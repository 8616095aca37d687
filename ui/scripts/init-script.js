(function () {
  'use strict';

  var MIRROR_KEY = '__qvSessionMirror';
  var TOKEN_KEY = 'token';
  var LAST_ACTIVE_KEY = '__qvLastActive';
  var LOGIN_FLAG_KEY = 'isLogin';
  var LOGIN_FLAG_VALUE = '1';
  var FRESHNESS_MS = 34200000; // 9.5 hours
  var HOME_PATH = '/new-web/welcome/page';
  var SNAPSHOT_PERIOD_MS = 3000;
  var FULL_WRITE_STRIDE = 10;

  // Per document: the size of the last written snapshot and the number of snapshots taken.
  var lastWrittenSize = -1;
  var snapshotCount = 0;

  function hasToken() {
    var token = window.localStorage.getItem(TOKEN_KEY);
    return token !== null && token !== '';
  }

  // The mirror as an object, or null when it is missing or not a JSON object.
  // Malformed JSON throws; the caller's catch ends the procedure.
  function readMirror() {
    var text = window.localStorage.getItem(MIRROR_KEY);
    if (text === null) return null;
    var parsed = JSON.parse(text);
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
    return parsed;
  }

  function installChromeObject() {
    try {
      if (window.chrome === undefined || window.chrome === null) {
        window.chrome = { runtime: {} };
      }
    } catch (e) {}
  }

  function nearestLink(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    if (path.length === 0) {
      for (var node = event.target; node; node = node.parentNode) path.push(node);
    }
    for (var i = 0; i < path.length; i++) {
      var element = path[i];
      if (element && element.nodeType === 1 && typeof element.matches === 'function' &&
          element.matches('a[href], area[href]')) {
        return element;
      }
    }
    return null;
  }

  // Runs in the capture phase, before the click's default action reads the target.
  function keepBlankLinksInWindow(event) {
    try {
      var link = nearestLink(event);
      if (link && link.getAttribute('target') === '_blank') link.setAttribute('target', '_self');
    } catch (e) {}
  }

  function openInThisWindow(u) {
    try {
      if (u !== undefined && u !== null && String(u) !== '') window.location.href = String(u);
    } catch (e) {}
    return null;
  }

  function restoreSession() {
    try {
      if (!hasToken()) return;
      var mirror = readMirror();
      if (mirror === null) return;
      var keys = Object.keys(mirror);
      for (var i = 0; i < keys.length; i++) {
        var key = keys[i];
        var value = mirror[key];
        if (value !== null && window.sessionStorage.getItem(key) === null) {
          window.sessionStorage.setItem(key, value);
        }
      }
    } catch (e) {}
  }

  function skipLoginIfFresh() {
    try {
      if (window.location.pathname.indexOf('userlogin') === -1) return;
      if (!hasToken()) return;
      var mirror = readMirror();
      if (mirror === null || mirror[LOGIN_FLAG_KEY] !== LOGIN_FLAG_VALUE) return;
      var stored = window.localStorage.getItem(LAST_ACTIVE_KEY);
      var lastActive = stored === null ? 0 : Number(stored);
      if (lastActive === 0 || isNaN(lastActive)) return;
      if (Date.now() - lastActive > FRESHNESS_MS) return;
      window.location.replace(window.location.origin + HOME_PATH);
    } catch (e) {}
  }

  // One pass over the session storage: its keys, its values (the strings the storage hands
  // out, not copies of them) and the snapshot size, key plus value lengths in UTF-16 code units.
  function readSession(storage) {
    var keys = [];
    var values = [];
    var size = 0;
    for (var i = 0; i < storage.length; i++) {
      var key = storage.key(i);
      if (key === null) continue;
      var value = storage.getItem(key);
      keys.push(key);
      values.push(value);
      size += key.length;
      if (value !== null) size += value.length;
    }
    return { keys: keys, values: values, size: size };
  }

  function takeSnapshot() {
    try {
      var storage = window.sessionStorage;
      if (hasToken() && storage.getItem(LOGIN_FLAG_KEY) === LOGIN_FLAG_VALUE) {
        window.localStorage.setItem(LAST_ACTIVE_KEY, String(Date.now()));
      }
      var session = readSession(storage);
      if (session.size === lastWrittenSize && snapshotCount % FULL_WRITE_STRIDE !== 0) {
        snapshotCount += 1;
        return;
      }
      snapshotCount += 1;
      // No prototype, so that a key such as "__proto__" is copied like any other.
      var copy = Object.create(null);
      for (var i = 0; i < session.keys.length; i++) copy[session.keys[i]] = session.values[i];
      lastWrittenSize = session.size;
      window.localStorage.setItem(MIRROR_KEY, JSON.stringify(copy));
    } catch (e) {}
  }

  installChromeObject();
  try {
    document.addEventListener('click', keepBlankLinksInWindow, true);
  } catch (e) {}
  try {
    window.open = openInThisWindow;
  } catch (e) {}
  restoreSession();
  skipLoginIfFresh();
  try {
    window.setInterval(takeSnapshot, SNAPSHOT_PERIOD_MS);
    window.addEventListener('pagehide', takeSnapshot);
    document.addEventListener('visibilitychange', function () {
      if (document.visibilityState === 'hidden') takeSnapshot();
    });
  } catch (e) {}
})();
