// Runs inside every web process of the program. Before the request of a top-level page load
// leaves the process, it asks the program (over the navigation gate) whether the load may go
// on; when the answer is no or does not come, the request goes to a refusal address of the
// program's own instead, so it never leaves and the load fails with the current page kept. Loads of
// iframes and subresources pass untouched: they are not the program's business.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <webkit2/webkit-web-extension.h>

#include "base/fd.h"
#include "platform/gtk/web/navigation_gate_protocol.h"

namespace {

namespace gate = dorvexa::platform::gtk::gate;

struct GateClient {
    std::string name;
    dorvexa::Fd fd;
    std::uint64_t sequence = 0;
};

GateClient g_client;

void warn(const std::string& text) {
    const std::string line = "[shell] web process: " + text + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
}

bool connect_gate() {
    if (g_client.fd.valid())
        return true;
    if (g_client.name.empty() || g_client.name.size() + 1 > sizeof(sockaddr_un::sun_path))
        return false;
    dorvexa::Fd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, g_client.name.data(), g_client.name.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + g_client.name.size());
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return false;
    g_client.fd = std::move(fd);
    return true;
}

void drop_connection() {
    g_client.fd.reset();
}

// One round trip; nothing when the program cannot be reached or stays silent.
std::optional<bool> ask_once(const gate::Ask& ask) {
    if (!connect_gate())
        return std::nullopt;
    const std::string message = gate::encode(ask);
    if (send(g_client.fd.get(), message.data(), message.size(), MSG_NOSIGNAL) < 0) {
        drop_connection();
        return std::nullopt;
    }
    std::vector<char> buffer(gate::kMaxMessage);
    for (;;) {
        pollfd ready{g_client.fd.get(), POLLIN, 0};
        const int polled = poll(&ready, 1, gate::kAnswerTimeoutMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0) {
            // A late answer would be read as the answer to the next question: start afresh.
            drop_connection();
            return std::nullopt;
        }
        const ssize_t n = recv(g_client.fd.get(), buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            drop_connection();
            return std::nullopt;
        }
        auto answer =
            gate::decode_answer(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (answer && answer->sequence == ask.sequence)
            return answer->allow;
        // An answer to an older question (after a drop) is skipped.
    }
}

bool program_allows(WebKitWebPage* page, const char* url, bool redirect) {
    gate::Ask ask{webkit_web_page_get_id(page), ++g_client.sequence, redirect, url};
    if (ask.url.size() > gate::kMaxMessage / 2)
        return false;
    // A connection that broke since the last question gets one fresh try.
    auto allowed = ask_once(ask);
    if (!allowed)
        allowed = ask_once(ask);
    if (!allowed) {
        warn(std::string("no answer from the program, page load cancelled: ") + url);
        return false;
    }
    return *allowed;
}

// Whether the request is the document request of the page's top-level frame.
bool is_top_level_document(WebKitWebPage* page, WebKitURIRequest* request,
                           WebKitURIResponse* redirected) {
    // The engine marks navigation requests to trustworthy origins with their destination;
    // pages cannot set Sec-* headers, so this is authoritative when present.
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
        if (const char* destination = soup_message_headers_get_one(headers, "Sec-Fetch-Dest"))
            return g_strcmp0(destination, "document") == 0;
    }
    // Elsewhere: from the moment a top-level load starts, the page's address is the
    // address being loaded (and across a redirect, still the one redirected from or
    // already the new one); a frame's or a resource's request carries another address.
    const char* page_url = webkit_web_page_get_uri(page);
    if (page_url == nullptr)
        return false;
    if (g_strcmp0(webkit_uri_request_get_uri(request), page_url) == 0)
        return true;
    return redirected != nullptr &&
           g_strcmp0(webkit_uri_response_get_uri(redirected), page_url) == 0;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected, gpointer) {
    if (!is_top_level_document(page, request, redirected))
        return FALSE;
    if (!program_allows(page, webkit_uri_request_get_uri(request), redirected != nullptr))
        webkit_uri_request_set_uri(request, gate::kRefusedNavigationUrl);
    return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
    if (data != nullptr && g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE_STRING))
        g_client.name = g_variant_get_string(const_cast<GVariant*>(data), nullptr);
    if (g_client.name.empty())
        warn("the navigation gate's address is missing: every page load will be cancelled");
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
