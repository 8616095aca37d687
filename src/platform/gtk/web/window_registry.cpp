/*
 * Keeps a mutex-guarded map from a numeric id to an entry that holds a window handle (label plus
 * id) and, once it is built, the WebWindow it owns. A window's life runs reserve, then attach or,
 * if building fails, release, and finally detach, which hands ownership back to the caller. A
 * reserved entry has a null window, so find, all and by_page_id skip it, while reserve still
 * counts its label as taken. Lookups by handle in get and is_live match both the id and the label.
 */
#include "platform/gtk/web/window_registry.h"

#include "platform/gtk/web/web_window.h"

namespace dorvexa::platform::gtk {

WindowRegistry::WindowRegistry() = default;
WindowRegistry::~WindowRegistry() = default;

// Scans every entry, reserved or attached, so a label is refused even while its window is still
// being built. Ids come from a counter that only grows, so no id is handed out twice by one
// registry.
Result<Window> WindowRegistry::reserve(const std::string& label) {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, entry] : m_entries)
        if (entry.handle.label == label)
            return fail("a window with the label \"" + label + "\" already exists");
    Window handle{label, m_next_id++};
    m_entries.emplace(handle.id, Entry{handle, nullptr});
    return handle;
}

void WindowRegistry::release(const Window& handle) {
    std::lock_guard lock(m_mutex);
    m_entries.erase(handle.id);
}

// If the handle's entry was already released or detached, the window is ignored and destroyed when
// this returns.
void WindowRegistry::attach(const Window& handle, std::unique_ptr<WebWindow> window) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_entries.find(handle.id); it != m_entries.end())
        it->second.window = std::move(window);
}

// Returns null for an unknown handle. The entry is erased under the lock, but the WebWindow itself
// is destroyed by the caller, outside the lock.
std::unique_ptr<WebWindow> WindowRegistry::detach(const Window& handle) {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(handle.id);
    if (it == m_entries.end())
        return nullptr;
    std::unique_ptr<WebWindow> window = std::move(it->second.window);
    m_entries.erase(it);
    return window;
}

std::optional<Window> WindowRegistry::find(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, entry] : m_entries)
        if (entry.window && entry.handle.label == label)
            return entry.handle;
    return std::nullopt;
}

bool WindowRegistry::is_live(const Window& handle) const {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(handle.id);
    return it != m_entries.end() && it->second.window && it->second.handle.label == handle.label;
}

WebWindow* WindowRegistry::get(const Window& handle) const {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(handle.id);
    if (it == m_entries.end() || it->second.handle.label != handle.label)
        return nullptr;
    return it->second.window.get();
}

// A linear scan over attached windows; the first one whose page_id matches is returned.
WebWindow* WindowRegistry::by_page_id(std::uint64_t page_id) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, entry] : m_entries)
        if (entry.window && entry.window->page_id() == page_id)
            return entry.window.get();
    return nullptr;
}

std::vector<Window> WindowRegistry::all() const {
    std::lock_guard lock(m_mutex);
    std::vector<Window> handles;
    for (const auto& [id, entry] : m_entries)
        if (entry.window)
            handles.push_back(entry.handle);
    return handles;
}

}  // namespace dorvexa::platform::gtk
