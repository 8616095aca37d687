/*
 * Tests the pure parts of the page bridge. These cover reading the calls a page sends as JSON text
 * and writing replies, and deciding whether a call's URL is the app's own origin. They also cover
 * making log lines, reading event targets and names, and matching events to listeners in the
 * listener registry, plus path helpers for pages. Calls are parsed whole or refused, and for a
 * refused call refused_call_id recovers the id from the raw text so a reply can still carry it.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/bridge/page_call.h"
#include "platform/bridge/page_events.h"
#include "platform/bridge/page_paths.h"

namespace dorvexa::platform {
namespace {

// The app's own origin, given to call_origin_of as the origin that counts as local.
constexpr const char* kLocal = "dorvexa://localhost";

// --- calls ---------------------------------------------------------------------------------

TEST(PageCall, ReadsTheCallAndRefusesWhatIsNotOne) {
    auto call = parse_page_call(R"({"id": 7, "cmd": "plugin:app|version", "args": {"a": [1]}})");
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->id, 7);
    EXPECT_EQ(call->cmd, "plugin:app|version");
    EXPECT_EQ(call->args, Json({{"a", {1}}}));
    // A call without args gets an empty object, not null.
    auto bare = parse_page_call(R"({"id": 1, "cmd": "x"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->args, Json::object());

    // Refused: empty text, a non-object, an id that is missing, fractional or a string, a cmd that
    // is missing or not a string, args that are not an object, text after the object, and ids past
    // the signed 64-bit range.
    for (const char* bad :
         {"", "[]", R"({"cmd": "x"})", R"({"id": 1.5, "cmd": "x"})", R"({"id": "1", "cmd": "x"})",
          R"({"id": 1})", R"({"id": 1, "cmd": 3})", R"({"id": 1, "cmd": "x", "args": [1]})",
          R"({"id": 1, "cmd": "x"} trailing)",
          // Above the signed range it would come back in the reply as another id.
          R"({"id": 9223372036854775808, "cmd": "x"})",
          R"({"id": 18446744073709551615, "cmd": "x"})"})
        EXPECT_FALSE(parse_page_call(bad)) << bad;
    auto largest = parse_page_call(R"({"id": 9223372036854775807, "cmd": "x"})");
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->id, INT64_MAX);
}

// Puts depth empty nested arrays as the payload inside the call object and its args object; depth
// 2 gives [[]] as the payload.
std::string call_with_args_nested(std::size_t depth) {
    return R"({"id": 12, "cmd": "plugin:event|emit", "args": {"event": "x", "payload": )" +
           std::string(depth, '[') + std::string(depth, ']') + "}}";
}

TEST(PageCall, ACallNestedTooDeeplyIsRefusedAndOneAtTheLimitIsRead) {
    // The call's object and its arguments take two levels of the limit.
    const auto deepest = parse_page_call(call_with_args_nested(kMaxJsonDepth - 2));
    ASSERT_TRUE(deepest) << deepest.error().message;
    EXPECT_EQ(deepest->id, 12);
    // Each level dumps as one opening and one closing bracket, so depth 3 writes [[[]]], six
    // characters.
    EXPECT_EQ(deepest->args.at("payload").dump().size(), 2 * (kMaxJsonDepth - 2));

    // kMaxJsonDepth - 1 levels plus the two outer levels is one past the limit, and 200000 checks
    // a tower far too deep to build. The id comes before the deep part, so refused_call_id still
    // finds 12.
    for (const std::size_t depth : {kMaxJsonDepth - 1, std::size_t{200000}}) {
        const std::string text = call_with_args_nested(depth);
        const auto refused = parse_page_call(text);
        ASSERT_FALSE(refused) << depth;
        // The parser's own message follows this prefix, so only the start is compared.
        const std::string expected = fmt::format(
            "the call does not parse: the JSON text nests deeper than {} levels", kMaxJsonDepth);
        EXPECT_TRUE(refused.error().message.starts_with(expected)) << refused.error().message;
        EXPECT_EQ(refused_call_id(text), 12);
    }
}

TEST(PageCall, ALoneSurrogateReadsAsTheReplacementCharacterAndTheCallGoesOn) {
    // What JSON.stringify writes for a title cut in the middle of an emoji.
    const auto call = parse_page_call(
        R"({"id":3,"cmd":"plugin:notification|notify","args":{"options":{"title":"hi \ud83d"}}})");
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->id, 3);
    EXPECT_EQ(call->args.at("options").at("title"), "hi \xEF\xBF\xBD");
}

TEST(PageCall, ACallOverTheSizeLimitIsRefusedUnreadWithItsId) {
    std::string text = R"({"id":99,"cmd":"plugin:app|version","args":{"pad":")";
    // Pads the text to one byte past kMaxCallText, leaving the string and objects open. The size
    // is refused without reading, so the message names the size and not the open string.
    text.append(kMaxCallText - text.size() + 1, 'a');
    const auto refused = parse_page_call(text);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the call is larger than 64 MiB");
    EXPECT_EQ(refused_call_id(text), 99);
}

struct RefusedIdCase {
    const char* text;
    std::int64_t id;
};

TEST(PageCall, TheIdOfARefusedCallIsReadWhereverItCanBe) {
    // The id is found when the text starts with {"id": and an integer, whatever follows, and
    // anywhere at the top level when the whole text parses. A fractional, quoted, zero-led or
    // malformed number, another key, an array around the object, or non-JSON text all give 0.
    const RefusedIdCase cases[] = {
        {R"({"id":7,"cmd":)", 7},                           // cut short
        {R"(  { "id" : 8 , "cmd": "x", "args": [1]})", 8},  // refused for its arguments
        {R"({"id":-4})", -4},
        {R"({"id":9223372036854775807,"cmd":1})", 9223372036854775807},
        {R"({"cmd": "x", "args": 1, "id": 5})", 5},  // not first, but the text parses
        {R"({"id":1.5,"cmd":"x"})", 0},
        {R"({"id":"3","cmd":"x"})", 0},
        {R"({"id":01,"cmd":"x"})", 0},
        {R"({"id":3x,"cmd":"x"})", 0},
        {R"({"idx":3})", 0},
        {R"([{"id":3}])", 0},
        {"", 0},
        {"not json", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refused_call_id(c.text), c.id) << c.text;
}

TEST(PageCall, ReplyTextsCarryTheValueOrTheError) {
    // A success reply is an object with id, ok true and value; a failure reply has id, ok false
    // and the error message.
    EXPECT_EQ(parse_json(reply_text(3, Json("0.1.8"))).value(),
              Json({{"id", 3}, {"ok", true}, {"value", "0.1.8"}}));
    EXPECT_EQ(
        parse_json(reply_text(4, fail("Command plugin:window|title not allowed by ACL"))).value(),
        Json({{"id", 4},
              {"ok", false},
              {"error", "Command plugin:window|title not allowed by ACL"}}));
    // A value with broken UTF-8 still makes a reply.
    EXPECT_TRUE(parse_json(reply_text(5, Json(std::string("a\xff"
                                                          "b")))));
}

struct OriginCase {
    const char* url;
    bool local;
};

TEST(PageCall, OnlyTheApplicationsOwnOriginIsLocal) {
    // A URL is local only when its scheme and host are exactly those of kLocal, in any letter
    // case. A port, a user part, a longer host, another host or another scheme makes it not local.
    // The URL is passed back as given in every case.
    const std::vector<OriginCase> cases = {
        {"dorvexa://localhost/error.html", true},
        {"dorvexa://localhost/", true},
        {"DORVEXA://LOCALHOST/index.html?x#y", true},
        {"dorvexa://localhost:8080/error.html", false},
        {"dorvexa://user@localhost/error.html", false},
        {"dorvexa://localhost.evil.test/error.html", false},
        {"dorvexa://other/error.html", false},
        {"https://localhost/error.html", false},
        {"https://app.dorvexa.test/new-web/userlogin", false},
        {"about:blank", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        const auto origin = call_origin_of(c.url, kLocal);
        EXPECT_EQ(origin.local, c.local) << c.url;
        EXPECT_EQ(origin.url, c.url);
    }
}

TEST(PageCall, LogLinesNameTheOriginNeverThePathAndStayOneLine) {
    // origin_for_log keeps the scheme, host and port and drops the path, query and fragment. A URL
    // without a host gives opaque with its scheme, and one that does not parse gives a fixed text.
    EXPECT_EQ(origin_for_log("https://app.dorvexa.test/a/b?token=secret#x"),
              "https://app.dorvexa.test");
    EXPECT_EQ(origin_for_log("http://app.dorvexa.test:8080/"), "http://app.dorvexa.test:8080");
    EXPECT_EQ(origin_for_log("dorvexa://localhost/error.html"), "dorvexa://localhost");
    EXPECT_EQ(origin_for_log("about:blank"), "opaque (about:)");
    EXPECT_EQ(origin_for_log("::"), "unparsable address");

    EXPECT_EQ(
        refusal_log_line("plugin:window|title", "main", "https://app.dorvexa.test", true),
        "[bridge] refused plugin:window|title in window \"main\" from https://app.dorvexa.test");
    // The newline in the command becomes ?, so a command cannot start a second log line; false as
    // the last argument adds (in a frame).
    EXPECT_EQ(refusal_log_line("plugin:x|y\n[bridge] forged", "main", "https://a.test", false),
              "[bridge] refused plugin:x|y?[bridge] forged in window \"main\" from https://a.test "
              "(in a frame)");
    // By default loggable keeps 200 bytes and then adds ... to mark the cut.
    EXPECT_EQ(loggable(std::string(300, 'a')), std::string(200, 'a') + "...");
    // A cut inside a character drops the character, a cut after one keeps it.
    EXPECT_EQ(loggable("ab你", 4), "ab...");
    EXPECT_EQ(loggable("ab你c", 5), "ab你...");
}

// --- events --------------------------------------------------------------------------------

using Kind = EventTarget::Kind;

TEST(PageEvents, TargetsReadAsPagesWriteThem) {
    // A missing or null target reads as the default target, and a plain string as any_label with
    // that label. An object is read by its kind: Window needs a label and App takes none. Numbers,
    // unknown kinds and empty objects are refused.
    EXPECT_EQ(parse_event_target(nullptr).value(), EventTarget{});
    const Json null;
    EXPECT_EQ(parse_event_target(&null).value(), EventTarget{});
    const Json label = "main";
    EXPECT_EQ(parse_event_target(&label).value(), (EventTarget{Kind::any_label, "main"}));
    const Json window = {{"kind", "Window"}, {"label", "splash"}};
    EXPECT_EQ(parse_event_target(&window).value(), (EventTarget{Kind::window, "splash"}));
    const Json app = {{"kind", "App"}};
    EXPECT_EQ(parse_event_target(&app).value(), (EventTarget{Kind::app, ""}));
    for (const Json& bad : {Json(3), Json({{"kind", "Window"}}),
                            Json({{"kind", "Elsewhere"}, {"label", "x"}}), Json::object()})
        EXPECT_FALSE(parse_event_target(&bad)) << bad.dump();
}

TEST(PageEvents, NamesAreLettersDigitsAndFourMarks) {
    // Letters, digits and the marks - / : _ are allowed. Spaces, dots, non-ASCII letters, newlines
    // and the empty name are refused.
    for (const char* good : {"deep-link://new-url", "a_b:c/d-1", "X"})
        EXPECT_TRUE(valid_event_name(good)) << good;
    for (const char* bad : {"", "a b", "a.b", "事件", "a\n"})
        EXPECT_FALSE(valid_event_name(bad)) << bad;
}

struct ReachCase {
    EventTarget to;
    EventTarget wants;
    bool reaches;
};

// When the listener wants any, the target is compared with the listener's own labels. window main
// reaches it, but window main-view misses because the window is main, while webview main-view,
// any_label main-view and webview_window main reach it. When the listener filters, the target is
// compared with the filter instead. window splash reaches a filter of window splash or any_label
// splash but not webview splash, and window main misses a listener filtering on app. Labels are
// case-sensitive.
TEST(PageEvents, WhichListenersAnEventReaches) {
    // The listener's page is in the window "main", web view "main-view".
    const std::vector<ReachCase> cases = {
        {{Kind::any, ""}, {Kind::app, ""}, true},
        {{Kind::any, ""}, {Kind::window, "splash"}, true},
        {{Kind::app, ""}, {Kind::app, ""}, true},
        {{Kind::app, ""}, {Kind::any, ""}, false},
        {{Kind::window, "main"}, {Kind::any, ""}, true},
        {{Kind::window, "main-view"}, {Kind::any, ""}, false},
        {{Kind::webview, "main-view"}, {Kind::any, ""}, true},
        {{Kind::any_label, "main-view"}, {Kind::any, ""}, true},
        {{Kind::webview_window, "main"}, {Kind::any, ""}, true},
        {{Kind::window, "splash"}, {Kind::any, ""}, false},
        {{Kind::window, "splash"}, {Kind::window, "splash"}, true},
        {{Kind::window, "splash"}, {Kind::any_label, "splash"}, true},
        {{Kind::any_label, "splash"}, {Kind::webview, "splash"}, true},
        {{Kind::window, "splash"}, {Kind::webview, "splash"}, false},
        {{Kind::webview_window, "splash"}, {Kind::webview, "splash"}, true},
        {{Kind::window, "splash"}, {Kind::window, "Splash"}, false},
        {{Kind::window, "main"}, {Kind::app, ""}, false},
    };
    for (const auto& c : cases) {
        const PageListener listener{.event = "e",
                                    .filter = c.wants,
                                    .window_label = "main",
                                    .webview_label = "main-view",
                                    .view = 1,
                                    .frame = "f",
                                    .handler = 1};
        EXPECT_EQ(reaches(c.to, listener), c.reaches)
            << "to " << int(c.to.kind) << ":" << c.to.label << ", wants " << int(c.wants.kind)
            << ":" << c.wants.label;
    }
    // Events aimed at any or at app reach native listeners, but one aimed at a window does not.
    EXPECT_TRUE(reaches_native({Kind::any, ""}));
    EXPECT_TRUE(reaches_native({Kind::app, ""}));
    EXPECT_FALSE(reaches_native({Kind::window, "main"}));
}

TEST(PageEvents, ListenersAreTakenAwayOnlyByTheirOwnView) {
    PageListeners listeners;
    // Each add returns a new event id. remove takes the event, the id and the view, and succeeds
    // only when all three match a listener still registered.
    auto add = [&](std::string event, std::uint64_t view, std::string frame) {
        PageListener listener;
        listener.event = std::move(event);
        listener.view = view;
        listener.frame = std::move(frame);
        listener.handler = 9;
        return listeners.add(std::move(listener));
    };
    const auto a = add("ping", 1, "f1");
    const auto b = add("ping", 2, "f2");
    const auto c = add("pong", 1, "f3");
    EXPECT_NE(a, b);
    EXPECT_EQ(listeners.matching("ping", {}).size(), 2u);
    EXPECT_FALSE(listeners.remove("ping", a, 2)) << "another view";
    EXPECT_FALSE(listeners.remove("pong", a, 1)) << "another event";
    EXPECT_TRUE(listeners.remove("ping", a, 1));
    EXPECT_FALSE(listeners.remove("ping", a, 1)) << "already gone";
    ASSERT_EQ(listeners.matching("ping", {}).size(), 1u);
    EXPECT_EQ(listeners.matching("ping", {})[0].event_id, b);

    // remove_frame takes the listeners of one frame in one view, here the one behind c, so no pong
    // listener is left; remove_view then takes the one later added on view 2.
    listeners.remove_frame(1, "f3");
    EXPECT_FALSE(listeners.any_for("pong"));
    add("pong", 2, "f4");
    listeners.remove_view(2);
    EXPECT_EQ(listeners.size(), 0u);
    EXPECT_NE(add("ping", 1, "f1"), c) << "ids are never reused";
}

TEST(PageEvents, MessagesAndBusPayloads) {
    // A message carries the event name, its id and the payload. payload_from_bus parses bus text
    // that is JSON and keeps any other text as a string.
    EXPECT_EQ(event_message("ping", 4, Json{{"n", 1}}),
              Json({{"event", "ping"}, {"id", 4}, {"payload", {{"n", 1}}}}));
    EXPECT_EQ(payload_from_bus(R"(["kelmora://open"])"), Json::array({"kelmora://open"}));
    EXPECT_EQ(payload_from_bus("plain words"), Json("plain words"));
    EXPECT_EQ(payload_from_bus("null"), Json(nullptr));
    // A bus text nested past the limit is not built: it reaches pages as the text it is.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_EQ(payload_from_bus(deep), Json(deep));
    const std::string deepest = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_EQ(event_message("e", 1, payload_from_bus(deepest)).dump(),
              R"({"event":"e","id":1,"payload":)" + deepest + "}");
}

// --- paths ---------------------------------------------------------------------------------

struct PathCase {
    const char* in;
    const char* out;
};

TEST(PagePaths, Normalize) {
    // Empty gives ., and a trailing slash is kept. A .. above the root of an absolute path is
    // dropped, but at the start of a relative path it is kept. A path that cancels out keeps its
    // trailing slash as ./.
    for (const auto& c : std::vector<PathCase>{{"", "."},
                                               {".", "."},
                                               {"./", "./"},
                                               {"a//b/./c", "a/b/c"},
                                               {"a/b/../../..", ".."},
                                               {"/../a", "/a"},
                                               {"/a/b/", "/a/b/"},
                                               {"//", "/"},
                                               {"a/../", "./"},
                                               {"../a/../../b", "../../b"}})
        EXPECT_EQ(normalize_path(c.in), c.out) << c.in;
}

TEST(PagePaths, JoinAndResolve) {
    // join_paths drops empty parts and normalizes the joined text, so a leading slash in a later
    // part acts only as a separator; an empty list gives ".".
    EXPECT_EQ(join_paths(std::vector<std::string>{"a", "", "b/../c", "d.txt"}), "a/c/d.txt");
    EXPECT_EQ(join_paths(std::vector<std::string>{"/a", "/b"}), "/a/b");
    EXPECT_EQ(join_paths(std::vector<std::string>{}), ".");
    // resolve_paths starts over at the last absolute part, and from the cwd when no part is
    // absolute. The trailing slash of c/ is not kept, and /.. stops at the root.
    EXPECT_EQ(resolve_paths(std::vector<std::string>{"a", "/b", "c/"}, "/cwd"), "/b/c");
    EXPECT_EQ(resolve_paths(std::vector<std::string>{"a", "../x"}, "/cwd"), "/cwd/x");
    EXPECT_EQ(resolve_paths(std::vector<std::string>{}, "/cwd"), "/cwd");
    EXPECT_EQ(resolve_paths(std::vector<std::string>{"/.."}, "/cwd"), "/");
}

TEST(PagePaths, PartsOfAPath) {
    // dirname_of ignores a trailing slash and treats repeated slashes as one, and a bare name lies
    // in ".".
    for (const auto& c : std::vector<PathCase>{{"/a/b/", "/a"},
                                               {"/a/b", "/a"},
                                               {"a", "."},
                                               {"/", "/"},
                                               {"", "."},
                                               {"/a", "/"},
                                               {"a//b", "a"}})
        EXPECT_EQ(dirname_of(c.in), c.out) << c.in;
    // extname_of takes the last dot in the last part, but not a dot that begins the name, so
    // .profile and .. have none, while a. gives . and x/.b.c/ gives .c.
    for (const auto& c : std::vector<PathCase>{{"a/b.tar.gz", ".gz"},
                                               {".profile", ""},
                                               {"a.", "."},
                                               {"a", ""},
                                               {"..", ""},
                                               {"x/.b.c/", ".c"}})
        EXPECT_EQ(extname_of(c.in), c.out) << c.in;
    EXPECT_EQ(basename_of("/x/y/report.tar.gz", ".gz"), "report.tar");
    EXPECT_EQ(basename_of("/x/y/", std::nullopt), "y");
    EXPECT_EQ(basename_of(".gz", ".gz"), ".gz") << "an extension that is the whole name stays";
    EXPECT_EQ(basename_of("/", std::nullopt), "");
    EXPECT_TRUE(is_absolute_path("/a"));
    EXPECT_FALSE(is_absolute_path("a/b"));
    EXPECT_FALSE(is_absolute_path(""));
}

TEST(PagePaths, BaseDirectoriesByNumber) {
    // 1, 14 and 23 map to names, while 0, 24 and -1 are refused.
    EXPECT_EQ(base_directory_name(1), "Audio");
    EXPECT_EQ(base_directory_name(14), "AppData");
    EXPECT_EQ(base_directory_name(23), "Template");
    EXPECT_FALSE(base_directory_name(0));
    EXPECT_FALSE(base_directory_name(24));
    EXPECT_FALSE(base_directory_name(-1));
}

}  // namespace
}  // namespace dorvexa::platform
