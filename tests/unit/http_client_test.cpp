#include "base/http_client.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/http_test_server.h"

namespace dorvexa::http {
namespace {

using testing::HttpRoute;
using testing::HttpTestServer;

std::string big_body(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

TEST(HttpClient, GetsTheWholeBody) {
    HttpTestServer server;
    server.set_route("/latest.json", HttpRoute::ok("{\"version\":\"0.2.0\"}"));
    Client client;
    auto body = client.get(server.url("/latest.json"), kNoBodyLimit);
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(*body, "{\"version\":\"0.2.0\"}");
}

TEST(HttpClient, StatusFrom400To599IsAnError) {
    HttpTestServer server;
    for (int status : {400, 404, 500, 503, 599}) {
        server.set_route("/s", HttpRoute::with_status(status, "problem"));
        Client client;
        auto body = client.get(server.url("/s"), kNoBodyLimit);
        ASSERT_FALSE(body) << status;
        EXPECT_EQ(body.error().message,
                  fmt::format("HTTP status {} for {}", status, server.url("/s")));
    }
    server.set_route("/empty-error", HttpRoute::with_status(500));
    EXPECT_FALSE(Client().get(server.url("/empty-error"), kNoBodyLimit));
    server.set_route("/fine", HttpRoute::with_status(204));
    EXPECT_TRUE(Client().get(server.url("/fine"), kNoBodyLimit));
}

TEST(HttpClient, FollowsRedirects) {
    HttpTestServer server;
    server.set_route("/old", HttpRoute::redirect("/new"));
    server.set_route("/new", HttpRoute::ok("moved here"));
    auto body = Client().get(server.url("/old"), kNoBodyLimit);
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(*body, "moved here");
}

TEST(HttpClient, StreamsTheBodyInChunksWithTheExactLength) {
    HttpTestServer server;
    const std::string body = big_body(1 << 20);
    server.set_route("/package", HttpRoute::ok(body).writes(4096));
    std::vector<std::optional<std::uint64_t>> heads;
    std::string received;
    std::size_t chunks = 0;
    auto done = Client().get_streamed(
        server.url("/package"),
        {.on_head = [&](const ResponseHead& h) { heads.push_back(h.content_length); },
         .on_chunk =
             [&](std::span<const std::uint8_t> c) {
                 EXPECT_EQ(heads.size(), 1u) << "the head comes first";
                 received.append(reinterpret_cast<const char*>(c.data()), c.size());
                 ++chunks;
             }});
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(received, body);
    EXPECT_GT(chunks, 1u);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0], std::optional<std::uint64_t>(body.size()));
}

TEST(HttpClient, NoLengthWhenTheResponseStatesNone) {
    HttpTestServer server;
    server.set_route("/chunked",
                     HttpRoute::ok(big_body(100000)).length_mode(HttpRoute::Length::chunked));
    server.set_route("/close", HttpRoute::ok(big_body(5000)).length_mode(HttpRoute::Length::none));
    for (const char* path : {"/chunked", "/close"}) {
        std::optional<std::optional<std::uint64_t>> length;
        std::size_t size = 0;
        auto done = Client().get_streamed(
            server.url(path),
            {.on_head = [&](const ResponseHead& h) { length = h.content_length; },
             .on_chunk = [&](std::span<const std::uint8_t> c) { size += c.size(); }});
        ASSERT_TRUE(done) << path << ": " << done.error().message;
        ASSERT_TRUE(length.has_value()) << path;
        EXPECT_FALSE(length->has_value()) << path;
        EXPECT_EQ(size, std::string_view(path) == "/chunked" ? 100000u : 5000u);
    }
}

TEST(HttpClient, AnEmptyBodyStillReportsTheHead) {
    HttpTestServer server;
    server.set_route("/empty", HttpRoute::ok(""));
    std::optional<std::optional<std::uint64_t>> length;
    auto done = Client().get_streamed(
        server.url("/empty"), {.on_head = [&](const ResponseHead& h) { length = h.content_length; },
                               .on_chunk = [](std::span<const std::uint8_t>) { FAIL(); }});
    ASSERT_TRUE(done) << done.error().message;
    ASSERT_TRUE(length.has_value());
    EXPECT_EQ(*length, std::optional<std::uint64_t>(0));
}

TEST(HttpClient, AnErrorStatusDeliversNoChunk) {
    HttpTestServer server;
    server.set_route("/gone", HttpRoute::with_status(404, "an error page"));
    bool got_chunk = false;
    bool got_head = false;
    auto done = Client().get_streamed(server.url("/gone"),
                                      {.on_head = [&](const ResponseHead&) { got_head = true; },
                                       .on_chunk = [&](auto) { got_chunk = true; }});
    EXPECT_FALSE(done);
    EXPECT_FALSE(got_chunk);
    EXPECT_FALSE(got_head);
}

TEST(HttpClient, AConnectionRefusedIsAnError) {
    int port = 0;
    {
        HttpTestServer server;  // a port that was just free and is closed again
        port = std::stoi(server.host().substr(server.host().find(':') + 1));
    }
    auto body = Client().get(fmt::format("http://127.0.0.1:{}/x", port), kNoBodyLimit);
    ASSERT_FALSE(body);
    EXPECT_NE(body.error().message.find("request to http://127.0.0.1:"), std::string::npos)
        << body.error().message;
}

TEST(HttpClient, AStalledServerEndsTheTransfer) {
    HttpTestServer server;
    server.set_route("/stall-body", HttpRoute::ok(big_body(10000)).stalling_after(1000));
    server.set_route("/stall-head", HttpRoute::stalled_before_head());
    for (const char* path : {"/stall-body", "/stall-head"}) {
        Client client({.connect_timeout = std::chrono::seconds(5),
                       .stall_timeout = std::chrono::milliseconds(800)});
        std::size_t received = 0;
        auto done = client.get_streamed(
            server.url(path), {.on_head = {}, .on_chunk = [&](auto c) { received += c.size(); }});
        ASSERT_FALSE(done) << path;
        EXPECT_EQ(
            done.error().message,
            fmt::format("request to {} failed: no data received for 800 ms", server.url(path)));
        EXPECT_EQ(received, std::string_view(path) == "/stall-body" ? 1000u : 0u);
    }
}

TEST(HttpClient, ASlowButSteadyServerIsNotAStall) {
    HttpTestServer server;
    const std::string body = big_body(20 * 100);
    server.set_route("/slow", HttpRoute::ok(body).writes(100, std::chrono::milliseconds(100)));
    Client client({.connect_timeout = std::chrono::seconds(5),
                   .stall_timeout = std::chrono::milliseconds(800)});
    auto got = client.get(server.url("/slow"), kNoBodyLimit);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, body);
}

TEST(HttpClient, AHandlerThatThrowsEndsTheTransferWithItsText) {
    HttpTestServer server;
    server.set_route("/p", HttpRoute::ok(big_body(10000)));
    auto done = Client().get_streamed(server.url("/p"), {.on_head = {}, .on_chunk = [](auto) {
                                                             throw std::runtime_error("disk full");
                                                         }});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "disk full");
}

TEST(HttpClient, RefusesSchemesOtherThanHttp) {
    auto body = Client().get("file:///etc/hostname", kNoBodyLimit);
    EXPECT_FALSE(body);
}

TEST(HttpClient, OneClientServesManyRequests) {
    HttpTestServer server;
    server.set_route("/a", HttpRoute::ok("A"));
    server.set_route("/b", HttpRoute::ok("B"));
    Client client;
    EXPECT_EQ(client.get(server.url("/a"), kNoBodyLimit).value_or(""), "A");
    EXPECT_EQ(client.get(server.url("/b"), kNoBodyLimit).value_or(""), "B");
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/a", "/b"}));
}

TEST(HttpClient, ABodyOverTheCapIsRefused) {
    HttpTestServer server;
    constexpr std::uint64_t kCap = 100000;
    // A stated length over the cap is refused from the head: no byte of the body is taken.
    server.set_route(
        "/lying",
        HttpRoute::ok(big_body(1000)).announcing_length(10ull << 30).stalling_after(1000));
    server.set_route("/stated", HttpRoute::ok(big_body(kCap + 1)));
    // Without a stated length the body is cut off as it passes the cap.
    server.set_route(
        "/endless-chunked",
        HttpRoute::ok(big_body(64 * 1024)).length_mode(HttpRoute::Length::chunked).without_end());
    server.set_route(
        "/endless-close",
        HttpRoute::ok(big_body(64 * 1024)).length_mode(HttpRoute::Length::none).without_end());
    server.set_route("/redirected", HttpRoute::redirect("/stated"));
    const struct {
        const char* path;
        std::string error;
        std::uint64_t most_received;
    } cases[] = {
        {"/lying",
         fmt::format("the response from {} announces {} bytes, more than the limit of {} bytes",
                     server.url("/lying"), 10ull << 30, kCap),
         0},
        {"/stated",
         fmt::format("the response from {} announces {} bytes, more than the limit of {} bytes",
                     server.url("/stated"), kCap + 1, kCap),
         0},
        {"/redirected",
         fmt::format("the response from {} announces {} bytes, more than the limit of {} bytes",
                     server.url("/stated"), kCap + 1, kCap),
         0},
        {"/endless-chunked",
         fmt::format("the response from {} is larger than the limit of {} bytes",
                     server.url("/endless-chunked"), kCap),
         kCap},
        {"/endless-close",
         fmt::format("the response from {} is larger than the limit of {} bytes",
                     server.url("/endless-close"), kCap),
         kCap},
    };
    for (const auto& c : cases) {
        std::uint64_t received = 0;
        bool head = false;
        Client client(
            {.connect_timeout = std::chrono::seconds(5), .stall_timeout = std::chrono::seconds(5)});
        StreamHandlers handlers{.on_head = [&](const ResponseHead&) { head = true; },
                                .on_chunk = [&](auto chunk) { received += chunk.size(); },
                                .max_body_bytes = kCap};
        auto done = client.get_streamed(server.url(c.path), handlers);
        ASSERT_FALSE(done) << c.path;
        EXPECT_EQ(done.error().message, c.error) << c.path;
        EXPECT_LE(received, c.most_received) << c.path;
        EXPECT_EQ(head, c.most_received != 0) << c.path;

        auto whole = client.get(server.url(c.path), kCap);
        ASSERT_FALSE(whole) << c.path;
        EXPECT_EQ(whole.error().message, c.error) << c.path;
    }
}

TEST(HttpClient, ABodyOfExactlyTheCapIsTaken) {
    HttpTestServer server;
    const std::string body = big_body(100000);
    server.set_route("/exact", HttpRoute::ok(body));
    server.set_route("/chunked", HttpRoute::ok(body).length_mode(HttpRoute::Length::chunked));
    for (const char* path : {"/exact", "/chunked"}) {
        auto got = Client().get(server.url(path), body.size());
        ASSERT_TRUE(got) << path << ": " << got.error().message;
        EXPECT_EQ(*got, body);
    }
}

// The buffer a package is held in: sized from the stated length, it keeps every byte in
// order whether the body is shorter, exactly as long, or longer than stated (a longer one
// moves the buffer while its pages are still being made ready), or states nothing.
TEST(BodyBuffer, HoldsTheBodyWhateverLengthWasStated) {
    const std::string body = big_body(40u << 20);  // above the size worth preparing pages for
    for (const std::optional<std::size_t> stated :
         {std::optional<std::size_t>(body.size()), std::optional<std::size_t>(body.size() / 3),
          std::optional<std::size_t>(body.size() * 2), std::optional<std::size_t>()}) {
        SCOPED_TRACE(stated ? std::to_string(*stated) : "no length");
        BodyBuffer buffer;
        if (stated)
            buffer.reserve(*stated);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
        for (std::size_t at = 0; at < body.size(); at += 256 * 1024)
            buffer.append({bytes + at, std::min<std::size_t>(256 * 1024, body.size() - at)});
        ASSERT_EQ(buffer.size(), body.size());
        EXPECT_TRUE(std::equal(buffer.bytes().begin(), buffer.bytes().end(), bytes));
        buffer.release();
        EXPECT_EQ(buffer.size(), 0u);
    }
}

TEST(BodyBuffer, IsFilledByAStreamedDownload) {
    HttpTestServer server;
    const std::string body = big_body(20u << 20);
    server.set_route("/pkg", HttpRoute::ok(body));
    BodyBuffer buffer;
    Client client;
    auto done = client.get_streamed(
        server.url("/pkg"), {[&](const ResponseHead& head) {
                                 if (head.content_length)
                                     buffer.reserve(*head.content_length);
                             },
                             [&](std::span<const std::uint8_t> chunk) { buffer.append(chunk); }});
    ASSERT_TRUE(done) << done.error().message;
    ASSERT_EQ(buffer.size(), body.size());
    EXPECT_TRUE(std::equal(buffer.bytes().begin(), buffer.bytes().end(),
                           reinterpret_cast<const std::uint8_t*>(body.data())));
}

// The lookup's answer decides where each request goes, over what the environment says.
TEST(HttpClientProxy, EachRequestGoesWhereTheLookupSends) {
    HttpTestServer proxy;  // a proxy receives the absolute address as the request target
    HttpTestServer origin;
    const std::string remote = "http://updates.dorvexa.invalid/kelmoraAPP/latest.json";
    proxy.set_route(remote, HttpRoute::ok("through the proxy"));
    origin.set_route("/latest.json", HttpRoute::ok("direct"));
    // A proxy variable that a request honouring it could not get through.
    struct ProxyVariable {
        ProxyVariable() { ::setenv("http_proxy", "http://127.0.0.1:9", 1); }
        ~ProxyVariable() { ::unsetenv("http_proxy"); }
    } variable;
    struct Case {
        const char* name;
        std::string url;
        std::vector<std::string> answer;
        std::string body;  // empty: an error with this text inside
        std::string error;
    };
    const std::string via = proxy.url("");
    const Case cases[] = {
        {"direct", origin.url("/latest.json"), {"direct://"}, "direct", ""},
        {"http proxy", remote, {via}, "through the proxy", ""},
        {"the first usable kind",
         remote,
         {"ftp://127.0.0.1:9", via, "direct://"},
         "through the proxy",
         ""},
        {"no usable kind",
         remote,
         {"ftp://127.0.0.1:9", "nonsense"},
         "",
         "request to " + remote + " failed: no usable proxy in [ftp://127.0.0.1:9, nonsense]"},
        {"no answer", remote, {}, "", "request to " + remote + " failed: no usable proxy in []"},
    };
    std::vector<std::string> asked;
    ClientOptions options;
    const Case* current = nullptr;
    options.proxy_lookup = [&](const std::string& url) -> Result<std::vector<std::string>> {
        asked.push_back(url);
        return current->answer;
    };
    Client client(options);
    for (const Case& c : cases) {
        current = &c;
        asked.clear();
        auto body = client.get(c.url, 1 << 20);
        EXPECT_EQ(asked, std::vector<std::string>{c.url}) << c.name;
        if (c.body.empty()) {
            ASSERT_FALSE(body) << c.name;
            EXPECT_EQ(body.error().message, c.error) << c.name;
        } else {
            ASSERT_TRUE(body) << c.name << ": " << body.error().message;
            EXPECT_EQ(*body, c.body) << c.name;
        }
    }
    EXPECT_EQ(proxy.requests(), (std::vector<std::string>{remote, remote}));
    EXPECT_EQ(origin.requests(), std::vector<std::string>{"/latest.json"});
}

TEST(HttpClientProxy, AFailedLookupIsTheRequestsError) {
    ClientOptions options;
    options.proxy_lookup = [](const std::string&) -> Result<std::vector<std::string>> {
        return fail("no resolver");
    };
    Client client(options);
    auto body = client.get("http://127.0.0.1:9/x", 1 << 20);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().message,
              "request to http://127.0.0.1:9/x failed: its proxy could not be found: no resolver");
}

TEST(HttpClientProxy, ResolverFormsBecomeLibcurlForms) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"direct://", ""},
        {"http://10.0.0.1:3128", "http://10.0.0.1:3128"},
        {"http://user:secret@proxy:8080", "http://user:secret@proxy:8080"},
        {"https://proxy:443", "https://proxy:443"},
        {"socks://proxy:1080", "socks5h://proxy:1080"},
        {"socks4://proxy:1080", "socks4://proxy:1080"},
        {"socks4a://proxy:1080", "socks4a://proxy:1080"},
        {"socks5://proxy:1080", "socks5://proxy:1080"},
        {"socks5h://proxy:1080", "socks5h://proxy:1080"},
        {"ftp://proxy:21", std::nullopt},
        {"http://", std::nullopt},
        {"proxy:3128", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(curl_proxy_form(in), out) << in;
}

}  // namespace
}  // namespace dorvexa::http
