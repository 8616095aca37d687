/*
 * Decides whether a page may call a command. Denied grants are checked first, then allowed grants
 * by origin and labels. `PageOrigin` parses the page URL lazily, at most once per `allows` call,
 * into a 4096-byte buffer of its own. It turns to a heap-allocated `Url` only when that parse
 * failed and the URL might simply be too long for the buffer.
 */
#include "manifest/command_authority.h"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "base/url.h"

namespace dorvexa::manifest {
namespace {

// The calling page, its URL parsed at most once per call and only when a remote rule asks.
class PageOrigin {
  public:
    explicit PageOrigin(const CallOrigin& origin) : m_origin(origin) {}

    // A local rule matches only local pages. A remote rule never matches a local page, nor a page
    // whose URL does not parse.
    bool matches(const OriginRule& rule) {
        if (std::holds_alternative<LocalOrigin>(rule))
            return m_origin.local;
        if (m_origin.local)
            return false;
        const UrlView* url = parsed();
        return url != nullptr && std::get<RemoteOrigin>(rule).pattern.matches(*url);
    }

  private:
    const UrlView* parsed() {
        if (!m_tried) {
            m_tried = true;
            // The view may point into `m_storage` or `m_heap`, so it is valid only while this
            // object lives.
            m_view = parse_url_into(m_origin.url, m_storage);
            // The heap retry runs only when 3 × length + 16 exceeds 4096, that is, for URLs of
            // 1361 characters or more. A shorter URL that fails is taken as not parsable.
            if (!m_view && 3 * m_origin.url.size() + 16 > m_storage.size()) {
                // Too long for the buffer, perhaps: the rare case that allocates.
                if (auto url = parse_url(m_origin.url)) {
                    m_heap = std::move(*url);
                    m_view = view_of(*m_heap);
                }
            }
        }
        return m_view ? &*m_view : nullptr;
    }

    // Only a reference is held, so a `PageOrigin` must not outlive the `CallOrigin` it was made
    // from.
    const CallOrigin& m_origin;
    bool m_tried = false;
    std::array<char, 4096> m_storage;
    std::optional<UrlView> m_view;
    std::optional<Url> m_heap;
};

}  // namespace

CommandAuthority::CommandAuthority(ManifestMap manifests, PermissionTable allowed,
                                   PermissionTable denied, ScopeTables scopes)
    : m_manifests(std::move(manifests)),
      m_allowed(std::move(allowed)),
      m_denied(std::move(denied)),
      m_scopes(std::move(scopes)) {}

bool CommandAuthority::allows(std::string_view key, const CallOrigin& origin,
                              std::string_view window_label, std::string_view webview_label) const {
    PageOrigin page(origin);
    // Denials ignore the window and web-view labels: a matching origin refuses the call whatever
    // the labels.
    if (const auto* denied = m_denied.find(key))
        for (const CommandGrant& grant : *denied)
            if (page.matches(grant.origin_rule))
                return false;
    const auto* grants = m_allowed.find(key);
    if (grants == nullptr)
        return false;
    // The first grant that matches both the labels and the origin allows the call. No match leaves
    // it refused.
    for (const CommandGrant& grant : *grants)
        if (grant.matches_labels(window_label, webview_label) && page.matches(grant.origin_rule))
            return true;
    return false;
}

std::string refusal_text(std::string_view key) {
    return fmt::format("Command {} not allowed by ACL", key);
}

}  // namespace dorvexa::manifest
