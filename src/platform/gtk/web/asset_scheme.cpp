/*
 * Answers requests on the application's scheme from an AssetTable. serve_asset parses each URI and
 * fails the refusal address with a cancelled error. Any host other than localhost, and any file
 * that is absent or does not decode, fails as not found. Otherwise the file's bytes are streamed
 * with status 200 and a content type taken from the path. register_asset_scheme hands the table to
 * WebKit as untyped handler data with no destroy function, and marks the scheme as both secure and
 * local.
 */
#include "platform/gtk/web/asset_scheme.h"

#include <gio/gio.h>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/gtk/glib_ownership.h"
#include "platform/gtk/web/navigation_gate_protocol.h"

namespace dorvexa::platform::gtk {
namespace {

void finish_missing(WebKitURISchemeRequest* request, const std::string& why) {
    const GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = *static_cast<const AssetTable*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);

    // Only the one origin exists; another host under the scheme finds nothing.
    GUriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr));
    const std::string host = parsed != nullptr && g_uri_get_host(parsed.get()) != nullptr
                                 ? g_uri_get_host(parsed.get())
                                 : "";
    const std::string path = parsed != nullptr ? g_uri_get_path(parsed.get()) : "";
    const bool local = host == "localhost";
    // Host and path are already copied into strings, so the parsed URI can be released here.
    parsed.reset();
    // A top-level request the navigation handler refused (see navigation_gate_protocol.h).
    if (host == gate::kRefusedNavigationHost && path == "/") {
        const GErrorPtr error(
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "navigation refused"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    if (!local) {
        finish_missing(request, fmt::format("{} is not on the application's origin", uri));
        return;
    }

    // An empty outer result means the path is not in the table. An inner error means the entry
    // exists but fails to decode.
    auto bytes = assets.read(path);
    if (!bytes) {
        finish_missing(request, fmt::format("no embedded file at {}", path));
        return;
    }
    if (!*bytes) {
        log_err(fmt::format("[shell] embedded file {} does not decode: {}", path,
                            bytes->error().message));
        finish_missing(request, fmt::format("embedded file {} is damaged", path));
        return;
    }

    std::vector<std::uint8_t>& content = **bytes;
    // Taken before the next line moves the vector out, which leaves `content` empty.
    const gsize length = content.size();
    // The vector moves to the heap without its bytes being copied. The free function deletes it
    // once the last GBytes reference goes, after the stream and response are done with it.
    auto* owned = new std::vector<std::uint8_t>(std::move(content));
    GBytesPtr body(g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
    // Only this reference is dropped; the memory stream still holds the bytes.
    body.reset();

    const GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
    const std::string content_type(asset_content_type(path));
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// app_page_url("index.html") gives kAppOrigin followed by "/index.html".
std::string app_page_url(std::string_view path) {
    return fmt::format("{}/{}", kAppOrigin, path);
}

void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets) {
    webkit_web_context_register_uri_scheme(context, kAppScheme, serve_asset,
                                           const_cast<AssetTable*>(&assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    // Local: remote pages can neither frame nor link to the embedded pages, which carry the
    // local grants. The program's own loads (the error page after a give-up) still reach them.
    webkit_security_manager_register_uri_scheme_as_local(security, kAppScheme);
}

}  // namespace dorvexa::platform::gtk
