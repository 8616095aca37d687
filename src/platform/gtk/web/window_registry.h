#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/window.h"

namespace dorvexa::platform::gtk {

class WebWindow;

// Every live window by label and id. Labels and handles may be looked up from any thread;
// the WebWindow objects themselves are only touched on the main thread.
class WindowRegistry {
  public:
    WindowRegistry();
    ~WindowRegistry();

    // Takes the label for a window about to be built; refused while a live window has it.
    Result<Window> reserve(const std::string& label);
    // Gives back a reserved label whose window could not be built.
    void release(const Window& handle);
    void attach(const Window& handle, std::unique_ptr<WebWindow> window);
    // Takes a window out (it is being destroyed); the caller disposes of it.
    std::unique_ptr<WebWindow> detach(const Window& handle);

    std::optional<Window> find(std::string_view label) const;
    bool is_live(const Window& handle) const;
    // Main thread only.
    WebWindow* get(const Window& handle) const;
    WebWindow* by_page_id(std::uint64_t page_id) const;
    std::vector<Window> all() const;

  private:
    struct Entry {
        Window handle;
        std::unique_ptr<WebWindow> window;  // empty while reserved
    };
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Entry> m_entries;
    std::uint64_t m_next_id = 1;
};

}  // namespace dorvexa::platform::gtk
