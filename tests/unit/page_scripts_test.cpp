/*
 * Checks the eight page scripts both as texts and by running them in node. The plain test compares
 * page_scripts() against page_script_services() and plugin_page_script(). The fixture writes each
 * script as <service>.js, then runs a node program after kPrelude, which builds fresh vm pages and
 * can play the shell's bridge on a page's document. The node tests check four things: plug-in
 * scripts leave a page without the core object alone, each one adds one member when the core
 * object exists, running a script again adds nothing, and calls carry the expected command keys
 * and arguments.
 */
#include <string>

#include <gtest/gtest.h>

#include "manifest/page_scripts.h"
#include "support/node_scratch.h"

namespace dorvexa::manifest {
namespace {

// Index 0 is the core script, which has no plug-in lookup. Each later index must equal
// plugin_page_script for the service at that index and must mention window.__DORVEXA__. Every text
// must be over 100 bytes and use only bytes 0x20 to 0x7e, so it holds no tab or newline and stays
// on one line. single-instance has no page script and yields an empty text.
TEST(PageScripts, EightOneLineAsciiTextsInTheirOrder) {
    const auto scripts = page_scripts();
    ASSERT_EQ(scripts.size(), 8u);
    EXPECT_EQ(
        std::vector<std::string_view>(page_script_services().begin(), page_script_services().end()),
        (std::vector<std::string_view>{"core", "autostart", "deep-link", "dialog", "notification",
                                       "opener", "updater", "window-state"}));
    EXPECT_EQ(scripts[0], core_page_script());
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const std::string_view text = scripts[i];
        EXPECT_GT(text.size(), 100u) << i;
        // ASSERT stops at the first bad byte, so one bad script gives one failure rather than one
        // per byte.
        for (char c : text)
            ASSERT_TRUE(c >= 0x20 && c < 0x7f) << "script " << i << " holds byte " << int(c);
        if (i > 0) {
            EXPECT_EQ(text, plugin_page_script(page_script_services()[i]));
            EXPECT_NE(text.find("window.__DORVEXA__"), std::string_view::npos) << i;
        }
    }
    EXPECT_TRUE(plugin_page_script("single-instance").empty());
}

// Runs a node program that gets the eight scripts as files; returns its exit code and output.
class PageScriptsInNode : public ::testing::Test {
  protected:
    // File names come from the service list, for example window-state.js, which the prelude's
    // script(name) reads back from DIR.
    void SetUp() override {
        for (std::size_t i = 0; i < page_scripts().size(); ++i)
            m_scratch.write(std::string(page_script_services()[i]) + ".js", page_scripts()[i]);
    }

    std::pair<int, std::string> run(const std::string& program) {
        return m_scratch.run(kPrelude, program);
    }

    // A page is a fresh global object whose `window` is itself, as in a browser.
    static constexpr const char* kPrelude = R"JS(
const fs = require('fs');
const vm = require('vm');
const assert = require('assert');
const script = (name) => fs.readFileSync(DIR + '/' + name + '.js', 'utf8');
const PLUGINS = ['autostart', 'deep-link', 'dialog', 'notification', 'opener', 'updater', 'window-state'];
function newPage() {
  const page = vm.createContext({});
  page.window = page;
  page.document = new EventTarget();
  page.CustomEvent = CustomEvent;
  page.setTimeout = setTimeout;
  return page;
}
// Plays the shell's bridge: answers each call event with `respond({cmd, args})`.
function fakeBridge(page, respond) {
  const reply = (detail) => page.document.dispatchEvent(new CustomEvent('__dorvexa_reply__', { detail: JSON.stringify(detail) }));
  page.document.addEventListener('__dorvexa_call__', (e) => {
    e.preventDefault();
    const call = JSON.parse(e.detail);
    Promise.resolve().then(() => respond({ cmd: call.cmd, args: call.args })).then(
      (value) => reply({ id: call.id, ok: true, value: value }),
      (error) => reply({ id: call.id, ok: false, error: error }));
  });
}
function run(page, name) { vm.runInContext(script(name), page, { filename: name + '.js' }); }
function names(page) { return Object.getOwnPropertyNames(page).sort().join(','); }
)JS";

    testing::NodeScratch m_scratch;
};

// For each plug-in, the page has an unrelated global and no __DORVEXA__. After the run, its sorted
// own property names must be unchanged, the unrelated object must keep only its own key, and
// __DORVEXA__ must still be undefined.
TEST_F(PageScriptsInNode, APlugInScriptLeavesAPageWithoutTheCoreObjectUnchanged) {
    const auto [code, output] = run(R"JS(
for (const name of PLUGINS) {
  const page = newPage();
  page.existing = { untouched: true };
  const before = names(page);
  run(page, name);
  assert.strictEqual(names(page), before, name + ' changed the page');
  assert.deepStrictEqual(Object.keys(page.existing), ['untouched'], name);
  assert.strictEqual(page.__DORVEXA__, undefined, name);
}
console.log('inert');
)JS");
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("inert"), std::string::npos) << output;
}

// After core runs, the object has thirteen known keys. Each plug-in must add one key, of type
// object, under its camelCase member name ('deep-link' becomes deepLink), and must add no global.
// Running the same script a second time must leave the count unchanged. Running core again must
// keep the same object, so the plug-in members already added stay in place.
TEST_F(PageScriptsInNode, EachPlugInAddsOneMemberToTheCoreObject) {
    const auto [code, output] = run(R"JS(
const page = newPage();
run(page, 'core');
const d = page.__DORVEXA__;
assert.ok(d, 'no core object');
const core = ['app', 'core', 'dpi', 'event', 'image', 'invoke', 'menu', 'mocks', 'path', 'tray', 'webview', 'webviewWindow', 'window'];
assert.deepStrictEqual(Object.keys(d).sort(), core);
const members = { 'autostart': 'autostart', 'deep-link': 'deepLink', 'dialog': 'dialog', 'notification': 'notification',
  'opener': 'opener', 'updater': 'updater', 'window-state': 'windowState' };
for (const name of PLUGINS) {
  const globals = names(page);
  const keys = Object.keys(d).length;
  run(page, name);
  assert.strictEqual(Object.keys(d).length, keys + 1, name);
  assert.strictEqual(typeof d[members[name]], 'object', name);
  assert.strictEqual(names(page), globals, name + ' added a global');
  run(page, name);  // a second run adds nothing
  assert.strictEqual(Object.keys(d).length, keys + 1, name);
}
run(page, 'core');  // and neither does the core script
assert.strictEqual(page.__DORVEXA__, d);
console.log('members');
)JS");
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("members"), std::string::npos) << output;
}

// The metadata names 'main' as the current window and webview, and fakeBridge records every call
// it answers. The final list of keys ties each helper to its command: sendNotification('hello')
// sends options.title, setTitle carries the window label, and path.join sends paths. innerSize
// returns a Physical size, and toLogical(2) turns 800x600 into 400x300. runCallback returns true
// while the listener exists and false after stop() sends unlisten.
TEST_F(PageScriptsInNode, CallsGoThroughTheBridgeWithTheirKeys) {
    const auto [code, output] = run(R"JS(
const page = newPage();
const posted = [];
page.__DORVEXA_METADATA__ = { currentWindow: { label: 'main' }, currentWebview: { label: 'main', windowLabel: 'main' } };
fakeBridge(page, (message) => {
  posted.push(JSON.parse(JSON.stringify(message)));
  if (message.cmd === 'plugin:window|set_title') return Promise.reject('Command plugin:window|set_title not allowed by ACL');
  if (message.cmd === 'plugin:event|listen') return Promise.resolve(41);
  if (message.cmd === 'plugin:window|inner_size') return Promise.resolve({ width: 800, height: 600 });
  if (message.cmd === 'plugin:updater|check') return Promise.resolve(null);
  return Promise.resolve('0.1.8');
});
run(page, 'core');
for (const name of PLUGINS) run(page, name);
const d = page.__DORVEXA__;
(async () => {
  assert.strictEqual(await d.invoke('plugin:app|version'), '0.1.8');
  assert.strictEqual(await d.app.getVersion(), '0.1.8');
  await d.notification.sendNotification('hello');
  await d.notification.sendNotification({ title: 't', body: 'b' });
  await assert.rejects(d.window.getCurrentWindow().setTitle('x'), (e) => e === 'Command plugin:window|set_title not allowed by ACL');
  const size = await d.window.getCurrentWindow().innerSize();
  assert.strictEqual(size.type, 'Physical');
  assert.deepStrictEqual(size.toLogical(2), new d.dpi.LogicalSize(400, 300));
  const received = [];
  const stop = await d.event.listen('ping', (e) => received.push(e.payload));
  const handler = posted[posted.length - 1].args.handler;
  assert.strictEqual(d.core.runCallback(handler, { event: 'ping', id: 41, payload: 7 }), true);
  assert.deepStrictEqual(received, [7]);
  await stop();
  assert.strictEqual(d.core.runCallback(handler, { payload: 8 }), false);
  await d.dialog.ask('sure?');
  await d.path.join('a', 'b');
  await d.autostart.isEnabled();
  await d.deepLink.getCurrent();
  await d.opener.openUrl('https://example.com/');
  assert.strictEqual(await d.updater.check(), null);
  await d.windowState.saveWindowState();
  const keys = posted.map((m) => m.cmd);
  assert.deepStrictEqual(keys, ['plugin:app|version', 'plugin:app|version', 'plugin:notification|notify',
    'plugin:notification|notify', 'plugin:window|set_title', 'plugin:window|inner_size', 'plugin:event|listen',
    'plugin:event|unlisten', 'plugin:dialog|message', 'plugin:path|join', 'plugin:autostart|is_enabled',
    'plugin:deep-link|get_current', 'plugin:opener|open_url', 'plugin:updater|check',
    'plugin:window-state|save_window_state']);
  assert.deepStrictEqual(posted[2].args, { options: { title: 'hello' } });
  assert.deepStrictEqual(posted[4].args, { label: 'main', value: 'x' });
  assert.deepStrictEqual(posted[6].args, { event: 'ping', target: { kind: 'Any' }, handler: handler });
  assert.deepStrictEqual(posted[9].args, { paths: ['a', 'b'] });
  d.mocks.mockIPC((cmd, args) => 'mocked ' + cmd);
  assert.strictEqual(await d.app.getName(), 'mocked plugin:app|name');
  d.mocks.clearMocks();
  console.log('calls');
})().catch((e) => { console.error(e); process.exit(1); });
)JS");
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("calls"), std::string::npos) << output;
}

// Without fakeBridge nothing calls preventDefault on the call event, and the test expects invoke
// to reject with text containing 'bridge'.
TEST_F(PageScriptsInNode, WithoutTheBridgeACallIsRejected) {
    const auto [code, output] = run(R"JS(
const page = newPage();
run(page, 'core');
page.__DORVEXA__.invoke('plugin:app|version').then(
  () => { console.error('resolved'); process.exit(1); },
  (e) => { assert.ok(String(e).includes('bridge')); console.log('rejected'); });
)JS");
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("rejected"), std::string::npos) << output;
}

}  // namespace
}  // namespace dorvexa::manifest
