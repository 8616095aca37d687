#include "base/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace dorvexa::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMaxReserve = 256ull << 20;

void ensure_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state of one transfer, reached from libcurl's callbacks.
struct Transfer {
    CURL* curl = nullptr;
    const StreamHandlers* handlers = nullptr;
    std::chrono::milliseconds stall_timeout{};
    Clock::time_point last_activity{};
    bool head_done = false;
    bool stalled = false;
    std::optional<Error> error;  // a status error or a handler's failure, which ends the transfer

    // Runs once, before the first chunk or after an empty body; false ends the transfer.
    bool finish_head() {
        if (head_done)
            return !error;
        head_done = true;
        ResponseHead head;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
        if (head.status >= 400 && head.status <= 599) {
            char* url = nullptr;
            curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
            error = Error{fmt::format("HTTP status {} for {}", head.status, url ? url : "")};
            return false;
        }
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length >= 0)
            head.content_length = static_cast<std::uint64_t>(length);
        return call([&] {
            if (handlers->on_head)
                handlers->on_head(head);
        });
    }

    template <class F>
    bool call(F&& f) {
        try {
            f();
            return true;
        } catch (const std::exception& e) {
            error = Error{e.what()};
        } catch (...) {
            error = Error{"unknown failure in a response handler"};
        }
        return false;
    }
};

std::size_t on_header(char* /*data*/, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->last_activity = Clock::now();
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t->last_activity = Clock::now();
    if (!t->finish_head())
        return CURL_WRITEFUNC_ERROR;
    const std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(data), length);
    if (!t->call([&] { t->handlers->on_chunk(chunk); }))
        return CURL_WRITEFUNC_ERROR;
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (Clock::now() - t->last_activity >= t->stall_timeout) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// Picks the proxy for `url` from the lookup's answer; nothing when there is no lookup.
Result<std::optional<std::string>> chosen_proxy(const ProxyLookup& lookup, const std::string& url) {
    if (!lookup)
        return std::optional<std::string>();
    auto proxies = lookup(url);
    if (!proxies)
        return fail(fmt::format("request to {} failed: its proxy could not be found: {}", url,
                                proxies.error().message));
    for (const std::string& proxy : *proxies)
        if (auto form = curl_proxy_form(proxy))
            return std::optional<std::string>(std::move(*form));
    return fail(fmt::format("request to {} failed: no usable proxy in [{}]", url,
                            fmt::join(*proxies, ", ")));
}

}  // namespace

std::optional<std::string> curl_proxy_form(const std::string& proxy) {
    if (proxy == "direct://")
        return std::string();
    const auto colon = proxy.find("://");
    if (colon == std::string::npos || colon + 3 == proxy.size())
        return std::nullopt;
    const std::string scheme = proxy.substr(0, colon);
    if (scheme == "socks")
        return "socks5h" + proxy.substr(colon);
    for (const char* known : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"})
        if (scheme == known)
            return proxy;
    return std::nullopt;
}

struct Client::Impl {
    ClientOptions options;
    CURL* curl = nullptr;

    explicit Impl(ClientOptions o) : options(o) {
        ensure_curl();
        curl = curl_easy_init();
    }
    ~Impl() {
        if (curl)
            curl_easy_cleanup(curl);
    }

    Result<void> run(const std::string& url, const StreamHandlers& handlers) {
        if (!curl)
            return fail(
                fmt::format("request to {} failed: the HTTP client could not be created", url));
        Transfer t;
        t.curl = curl;
        t.handlers = &handlers;
        t.stall_timeout = options.stall_timeout;
        t.last_activity = Clock::now();
        char error_text[CURL_ERROR_SIZE] = {};
        auto proxy = chosen_proxy(options.proxy_lookup, url);
        if (!proxy)
            return std::unexpected(proxy.error());
        // The same handle serves every request: each one sets its own rule. "" with no
        // exceptions is a direct connection whatever the environment says.
        curl_easy_setopt(curl, CURLOPT_PROXY, *proxy ? (*proxy)->c_str() : nullptr);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, *proxy ? "" : nullptr);

        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        // Larger reads than the 16 KiB default: fewer callbacks on a big package.
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options.connect_timeout.count()));
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

        const CURLcode rc = curl_easy_perform(curl);
        // The handle outlives this call: no pointer into this frame may stay in it.
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);

        if (t.error)
            return std::unexpected(*t.error);
        if (t.stalled)
            return fail(fmt::format("request to {} failed: no data received for {} ms", url,
                                    options.stall_timeout.count()));
        if (rc != CURLE_OK) {
            const char* why = error_text[0] ? error_text : curl_easy_strerror(rc);
            return fail(fmt::format("request to {} failed: {}", url, why));
        }
        if (!t.finish_head())
            return std::unexpected(*t.error);
        return {};
    }
};

Client::Client(ClientOptions options) : m_impl(std::make_unique<Impl>(options)) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Result<std::string> Client::get(const std::string& url) {
    std::string body;
    StreamHandlers handlers;
    handlers.on_head = [&](const ResponseHead& head) {
        // The stated length is the server's word only: reserve no more than a sane amount.
        if (head.content_length)
            body.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>(*head.content_length, kMaxReserve)));
    };
    handlers.on_chunk = [&](std::span<const std::uint8_t> chunk) {
        body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    };
    if (auto done = m_impl->run(url, handlers); !done)
        return std::unexpected(done.error());
    return body;
}

Result<void> Client::get_streamed(const std::string& url, const StreamHandlers& handlers) {
    return m_impl->run(url, handlers);
}

}  // namespace dorvexa::http
