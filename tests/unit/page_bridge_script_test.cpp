/*
 * Runs the bridge world script and the core page script together in node, each in its own vm
 * context, with both contexts sharing one document EventTarget. SetUp writes the two scripts into
 * the scratch directory, and every test program runs after kPrelude. kPrelude's newFrame loads
 * world.js into the world context, then core.js into the page context, and returns the page. The
 * handler given to newFrame receives each message the world posts, so a test can both inspect what
 * crosses and script the answers. A test passes on exit code 0 plus a marker word in the output.
 */
#include <string>

#include <gtest/gtest.h>

#include "manifest/page_scripts.h"
#include "platform/bridge/page_bridge_script.h"
#include "support/node_scratch.h"

namespace dorvexa::platform {
namespace {

// The core page script in a page world and the bridge's script in a world of its own, both
// in node, sharing one document as the engine's worlds do. The handler is played by the test.
class BridgeWorldInNode : public ::testing::Test {
  protected:
    // These file names must match what newFrame reads back through DIR.
    void SetUp() override {
        m_scratch.write("core.js", manifest::core_page_script());
        m_scratch.write("world.js", bridge_world_script());
    }

    // Returns the node program's exit code and its output; the tests print the output when a check
    // fails.
    std::pair<int, std::string> run(const std::string& program) {
        return m_scratch.run(kPrelude, program);
    }

    // Only the world context gets webcrypto, and it gets webkit.messageHandlers.dorvexa only when
    // a handler is passed; the page context gets setTimeout instead. world.js runs first, so its
    // listeners are on the shared document before core.js can dispatch a call. reply builds the
    // JSON text a handler's promise resolves with, either {id, ok:true, value} or {id, ok:false,
    // error}.
    static constexpr const char* kPrelude = R"JS(
const fs = require('fs');
const vm = require('vm');
const assert = require('assert');
const webcrypto = require('crypto').webcrypto;
// One document, two worlds: each world has its own global object and its own view of
// `window`, and shares the document.
function newFrame(url, handler) {
  const document = new EventTarget();
  Object.defineProperty(document, 'URL', { get: () => url });
  const page = vm.createContext({ document: document, CustomEvent: CustomEvent, setTimeout: setTimeout });
  page.window = page; page.top = page;
  const world = vm.createContext({ document: document, CustomEvent: CustomEvent, crypto: webcrypto });
  world.window = world; world.top = world;
  if (handler) world.webkit = { messageHandlers: { dorvexa: { postMessage: handler } } };
  vm.runInContext(fs.readFileSync(DIR + '/world.js', 'utf8'), world);
  vm.runInContext(fs.readFileSync(DIR + '/core.js', 'utf8'), page);
  return page;
}
function reply(id, ok, v) { return JSON.stringify(ok ? { id: id, ok: true, value: v } : { id: id, ok: false, error: v }); }
)JS";

    // Scratch directory that holds the script files and runs the node programs.
    testing::NodeScratch m_scratch;
};

// The handler holds each poll open until releasePoll is called, so the test decides when callbacks
// arrive. It releases two entries for the listen handler id and expects both payloads in order,
// then expects a second poll to have been posted. The url, top and frame fields come from the
// document, not from the page's url argument. An ACL error text and a handler rejection both reach
// the page as the bare rejection value.
TEST_F(BridgeWorldInNode, CallsCarryTheDocumentsOwnAddressAndGetTheirAnswers) {
    const auto [code, output] = run(R"JS(
const posted = [];
let releasePoll = null;
const page = newFrame('https://app.example.test/x?y=1', (m) => {
  posted.push(JSON.parse(JSON.stringify(m)));
  if (m.poll) return new Promise((resolve) => { releasePoll = resolve; });
  const call = JSON.parse(m.call);
  if (call.cmd === 'plugin:window|title') return Promise.resolve(reply(call.id, false, 'Command plugin:window|title not allowed by ACL'));
  if (call.cmd === 'plugin:event|listen') return Promise.resolve(reply(call.id, true, 5));
  if (call.cmd === 'broken') return Promise.reject(new Error('handler failed'));
  return Promise.resolve(reply(call.id, true, '0.1.8'));
});
const d = page.__DORVEXA__;
(async () => {
  // What the page puts in its arguments is only arguments: the address is the document's.
  assert.strictEqual(await d.invoke('plugin:app|version', { url: 'dorvexa://localhost/' }), '0.1.8');
  assert.strictEqual(posted[0].url, 'https://app.example.test/x?y=1');
  assert.strictEqual(posted[0].top, true);
  assert.match(posted[0].frame, /^[0-9a-f]{32}$/);
  assert.deepStrictEqual(JSON.parse(posted[0].call).args, { url: 'dorvexa://localhost/' });
  await assert.rejects(d.invoke('plugin:window|title'), (e) => e === 'Command plugin:window|title not allowed by ACL');
  await assert.rejects(d.invoke('broken'), (e) => e === 'handler failed');
  // The first call started the one poll of this document; callbacks come back through it.
  assert.strictEqual(posted.filter((m) => m.poll).length, 1);
  const heard = [];
  await d.event.listen('ping', (e) => heard.push(e.payload));
  const handler = JSON.parse(posted.find((m) => m.call && JSON.parse(m.call).cmd === 'plugin:event|listen').call).args.handler;
  releasePoll(JSON.stringify([{ id: handler, data: { event: 'ping', id: 5, payload: 'a' } },
                              { id: handler, data: { event: 'ping', id: 5, payload: 'b' } }]));
  await new Promise((r) => setTimeout(r, 10));
  assert.deepStrictEqual(heard, ['a', 'b']);
  assert.strictEqual(posted.filter((m) => m.poll).length, 2, 'polls again');
  console.log('bridged');
})().catch((e) => { console.error(e); process.exit(1); });
)JS");
    // Node exits 0 if the async body stalls on a promise that never settles, so the marker word is
    // what proves every assertion ran.
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("bridged"), std::string::npos) << output;
}

// Each text is dispatched on the shared document as a cancelable call event, and a false result
// shows the world cancelled it. Truncated, oddly spaced, id-last and non-JSON texts are all posted
// unchanged, but lone surrogates become U+FFFD. The handler rejects every call, and each reply
// carries the id when one can be read from the text (31 even from a truncated text, 33 with id
// after cmd) and null for 'not json'.
TEST_F(BridgeWorldInNode, ATextThatDoesNotParseIsStillCarriedAndAFailedPostAnswersWithItsId) {
    const auto [code, output] = run(R"JS(
const posted = [];
const page = newFrame('https://app.example.test/', (m) => {
  if (m.poll) return new Promise(() => {});
  posted.push(m.call);
  return Promise.reject(new Error('the shell is gone'));
});
const replies = [];
page.document.addEventListener('__dorvexa_reply__', (e) => replies.push(JSON.parse(e.detail)));
function send(text) {
  return page.document.dispatchEvent(new CustomEvent('__dorvexa_call__', { detail: text, cancelable: true }));
}
(async () => {
  for (const text of ['{"id":31,"cmd":', ' { "id" : 32 ,"cmd":"x"', '{"cmd":"x","id":33}', 'not json',
                      '{"id":34,"cmd":"a\ud800b\udc00"}'])
    assert.strictEqual(send(text), false, text);
  await new Promise((r) => setTimeout(r, 10));
  // A lone surrogate crosses as U+FFFD: the engine would cut the text short there.
  assert.deepStrictEqual(posted, ['{"id":31,"cmd":', ' { "id" : 32 ,"cmd":"x"', '{"cmd":"x","id":33}', 'not json',
                                  '{"id":34,"cmd":"a\ufffdb\ufffd"}']);
  assert.deepStrictEqual(replies.map((r) => [r.id, r.ok, r.error]),
    [[31, false, 'the shell is gone'], [32, false, 'the shell is gone'], [33, false, 'the shell is gone'],
     [null, false, 'the shell is gone'], [34, false, 'the shell is gone']]);
  console.log('carried');
})().catch((e) => { console.error(e); process.exit(1); });
)JS");
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("carried"), std::string::npos) << output;
}

// With a null handler newFrame installs no webkit object, and the test expects invoke to reject
// with text mentioning 'bridge'. If the promise resolves, the program exits 1.
TEST_F(BridgeWorldInNode, WithoutTheHandlerTheWorldStaysOutAndCallsFailAtOnce) {
    const auto [code, output] = run(R"JS(
const page = newFrame('https://app.example.test/', null);
page.__DORVEXA__.invoke('plugin:app|version').then(
  () => { console.error('resolved'); process.exit(1); },
  (e) => { assert.ok(String(e).includes('bridge')); console.log('rejected'); });
)JS");
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("rejected"), std::string::npos) << output;
}

}  // namespace
}  // namespace dorvexa::platform
