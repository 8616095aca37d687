#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/application.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/window_state_service.h"

namespace dorvexa::platform::gtk {

struct GtkBackendOptions {
    // Where the web-process extension is; by default the executable's own copy, put in place at
    // start-up.
    std::optional<std::filesystem::path> web_extension_dir;
};

// The Linux backend: GTK 3 on X11 with WebKitGTK 4.1.
class GtkBackend final : public Backend {
  public:
    explicit GtkBackend(GtkBackendOptions options = {}) : m_options(std::move(options)) {}

    Result<void> build(AppBuilder builder, manifest::AppContext context) override;
    [[noreturn]] void run() override;

    // The shell once build() succeeded (main thread).
    const std::shared_ptr<GtkShell>& shell() const { return m_shell; }

  private:
    Result<void> start_services();

    GtkBackendOptions m_options;
    AppBuilder m_builder;
    std::shared_ptr<GtkShell> m_shell;
    std::shared_ptr<SingleInstance> m_single_instance;
    std::shared_ptr<WindowStateService> m_window_state;
};

// GTK on the X11 backend (positions and keep-above need it; Wayland sessions run it
// through XWayland). Safe to call more than once.
Result<void> initialise_gtk(const std::string& program_name);

}  // namespace dorvexa::platform::gtk
