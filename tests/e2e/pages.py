"""Pages of the stand-in web application. Each one fills the window with a colour of its own,
so a pixel tells which page a window shows, and reports what it sees to the server
(its address, user agent, local and session storage, the "chrome" object) as JSON posted to
/__e2e/report, so a test reads the state of the real engine from outside."""

from __future__ import annotations

import html
import json

# Background colours (R, G, B), far from the error page's dark blue and from white.
LOGIN = (0, 160, 80)
WELCOME = (230, 140, 0)
LANDING = (140, 60, 200)
LINKS = (200, 200, 0)
FRAME = (0, 200, 220)

_REPORTER = r"""
(function () {
  var doc = Math.random().toString(36).slice(2);
  function dump(storage) {
    var out = {};
    for (var i = 0; i < storage.length; i++) {
      var k = storage.key(i), v = storage.getItem(k);
      out[k] = v !== null && v.length > 500 ? {length: v.length} : v;
    }
    return out;
  }
  window.__e2eReport = function (event, extra) {
    var data = {event: event, doc: doc, page: __PAGE__, href: location.href, now: Date.now()};
    try { data.ua = navigator.userAgent; } catch (e) {}
    try { data.ls = dump(localStorage); } catch (e) { data.lsError = String(e); }
    try { data.ss = dump(sessionStorage); } catch (e) { data.ssError = String(e); }
    data.chrome = typeof window.chrome;
    data.chromeRuntime = window.chrome ? typeof window.chrome.runtime : "none";
    if (extra) for (var k in extra) data[k] = extra[k];
    var body = JSON.stringify(data);
    try {
      // keepalive lets a report outlive its page, but refuses bodies above 64 KiB.
      fetch("/__e2e/report", {method: "POST", body: body, keepalive: body.length < 60000});
    } catch (e) {}
  };
  addEventListener("load", function () { __e2eReport("load"); });
  if (__TICK__ > 0) setInterval(function () { __e2eReport("tick"); }, __TICK__);
})();
"""


def page(name: str, colour: tuple[int, int, int], body: str = "", script: str = "", tick_ms: int = 0,
         head_script: str = "") -> str:
    """A whole-window page of one colour; `script` runs after the reporter is installed."""
    reporter = _REPORTER.replace("__PAGE__", json.dumps(name)).replace("__TICK__", str(int(tick_ms)))
    r, g, b = colour
    return f"""<!doctype html>
<html><head><meta charset="utf-8"><title>{html.escape(name)}</title>
<script>{head_script}</script>
<style>html, body {{ margin: 0; height: 100%; background: rgb({r}, {g}, {b}); }}
a.fill {{ display: block; position: fixed; left: 0; top: 0; right: 0; bottom: 0; background: rgb({r}, {g}, {b}); }}
</style>
<script>{reporter}</script>
</head><body>{body}<script>{script}</script></body></html>
"""


def links_page(hrefs: list[str], target: str | None = None, name: str = "links", tick_ms: int = 0) -> str:
    """One link that covers the window. A click reports the link as the click sees it (after the
    program's capture-phase listener), then the link moves on to the next address."""
    target_attr = f' target="{html.escape(target)}"' if target is not None else ""
    script = """
var hrefs = %s, n = 0, a = document.getElementById("l");
a.href = hrefs[0];
a.addEventListener("click", function () {
  __e2eReport("click", {n: n, linkHref: a.getAttribute("href"), linkTarget: a.getAttribute("target")});
  n += 1;
  setTimeout(function () { if (n < hrefs.length) { a.href = hrefs[n]; __e2eReport("armed", {n: n}); } }, 50);
});
""" % json.dumps(hrefs)
    return page(name, LINKS, body=f'<a id="l" class="fill"{target_attr}>link</a>', script=script, tick_ms=tick_ms)


def window_open_page(url: str | None, name: str = "open") -> str:
    """A click anywhere calls window.open(url) and reports what it returned."""
    call = "window.open()" if url is None else f"window.open({json.dumps(url)}, 'other', 'width=300')"
    script = """
document.addEventListener("click", function () {
  var r = %s;
  __e2eReport("opened", {returned: r === null ? "null" : typeof r});
});
""" % call
    return page(name, LINKS, script=script)


def iframe_page(src: str, name: str = "with-frame") -> str:
    return page(name, LOGIN, body=f'<iframe src="{html.escape(src)}" width="400" height="300"></iframe>')


def default_pages(host: str, path: str, query: str):
    """What the stand-in application serves when a test has not set a page for a path."""
    known = {
        "/new-web/userlogin": ("login", LOGIN),
        "/new-web/welcome/page": ("welcome", WELCOME),
        "/e2e/landing": ("landing", LANDING),
        "/e2e/frame": ("frame", FRAME),
        "/e2e/idle": ("idle", LANDING),
    }
    if path in known:
        name, colour = known[path]
        return 200, page(name, colour).encode(), "text/html; charset=utf-8"
    return None
