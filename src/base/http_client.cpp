#include "base/http_client.h"

#include <curl/curl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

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
    std::uint64_t received = 0;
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
            error = Error{fmt::format("HTTP status {} for {}", head.status, effective_url())};
            return false;
        }
        head.content_length = stated_length();
        if (!length_is_allowed(head.content_length))
            return false;
        return call([&] {
            if (handlers->on_head)
                handlers->on_head(head);
        });
    }

    std::string effective_url() const {
        char* url = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
        return url ? url : "";
    }

    std::optional<std::uint64_t> stated_length() const {
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length >= 0)
            return static_cast<std::uint64_t>(length);
        return std::nullopt;
    }

    bool length_is_allowed(std::optional<std::uint64_t> length) {
        if (!length || *length <= handlers->max_body_bytes)
            return true;
        error = Error{
            fmt::format("the response from {} announces {} bytes, more than the limit of {} bytes",
                        effective_url(), *length, handlers->max_body_bytes)};
        return false;
    }

    // Called with each header line; at the blank line that ends a final response's head, a
    // stated length over the cap ends the transfer before its body is read.
    bool on_header_line(std::string_view line) {
        if (line != "\r\n" && line != "\n")
            return true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // Interim answers and redirects are not the body anybody keeps (the cap on received
        // bytes still holds for them), and an error status is reported as such.
        if (status < 200 || status >= 300)
            return true;
        return length_is_allowed(stated_length());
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

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_activity = Clock::now();
    if (!t->on_header_line(std::string_view(data, size * count)))
        return 0;
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t->last_activity = Clock::now();
    if (!t->finish_head())
        return CURL_WRITEFUNC_ERROR;
    t->received += length;
    if (t->received > t->handlers->max_body_bytes) {
        t->error = Error{fmt::format("the response from {} is larger than the limit of {} bytes",
                                     t->effective_url(), t->handlers->max_body_bytes)};
        return CURL_WRITEFUNC_ERROR;
    }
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

Result<std::string> Client::get(const std::string& url, std::uint64_t max_body_bytes) {
    std::string body;
    StreamHandlers handlers;
    handlers.max_body_bytes = max_body_bytes;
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

// Faults in the pages of a reserved range ahead of the transfer, until told to stop. The
// pages' contents are not touched (they stay zero until the transfer writes them), so it
// needs no coordination with the writer beyond being joined before the memory is given
// back.
struct PagePreparer {
    static constexpr int kThreads = 1;
    static constexpr std::size_t kSlice = 4u << 20;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;

    PagePreparer(std::uint8_t* data, std::size_t length) {
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const std::uintptr_t first =
            (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + length) & ~(page - 1);
        try {
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([this, first, end, t] {
                    for (std::uintptr_t at = first + t * kSlice;
                         at < end && !stop.load(std::memory_order_relaxed);
                         at += kThreads * kSlice) {
                        const std::size_t slice = std::min<std::uintptr_t>(kSlice, end - at);
                        // A kernel without MADV_POPULATE_WRITE refuses it: the transfer then
                        // faults the pages in itself, as it would anyway.
                        if (::madvise(reinterpret_cast<void*>(at), slice, MADV_POPULATE_WRITE) != 0)
                            return;
                    }
                });
        } catch (const std::system_error&) {
            // No thread to spare: the transfer faults the remaining pages in itself.
        }
    }
    ~PagePreparer() {
        stop.store(true, std::memory_order_relaxed);
        for (std::thread& thread : threads)
            thread.join();
    }
};

BodyBuffer::BodyBuffer() = default;

BodyBuffer::~BodyBuffer() {
    stop_preparing();
}

void BodyBuffer::stop_preparing() {
    m_preparer.reset();
}

void BodyBuffer::reserve(std::uint64_t length) {
    stop_preparing();
    m_bytes.reserve(static_cast<std::size_t>(length));
    constexpr std::size_t kWorthPreparing = 16u << 20;
    const std::size_t free = m_bytes.capacity() - m_bytes.size();
    if (free < kWorthPreparing)
        return;
    // Huge pages where the system grants them: a 2 MiB page is one fault instead of 512. The
    // advice covers whole huge pages inside the reserved range only; a refusal changes nothing.
    constexpr std::uintptr_t kHugePage = 2u << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(m_bytes.data() + m_bytes.size());
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (begin + free) & ~(kHugePage - 1);
    if (first < end)
        (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    m_preparer = std::make_unique<PagePreparer>(m_bytes.data() + m_bytes.size(), free);
}

void BodyBuffer::append(std::span<const std::uint8_t> bytes) {
    // A growing vector moves: the helper must be done with the old memory first.
    if (bytes.size() > m_bytes.capacity() - m_bytes.size())
        stop_preparing();
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

void BodyBuffer::release() {
    stop_preparing();
    std::vector<std::uint8_t>().swap(m_bytes);
}

}  // namespace dorvexa::http
