// A small program on the real GTK backend, for the tests of the single-instance and
// window-state services between real processes: it registers the services as the program
// does, and its setup hook builds the windows named in DORVEXA_PROBE_WINDOWS, a list of
// "label:WIDTHxHEIGHT:visible|hidden[:fixed]" separated by commas (default "main:800x600:visible").
//
// It says on standard output what it lives through:
//   "[probe] setup <pid>"       its setup hook ran (so it is the first copy)
//   "[probe] second-instance <json>"   a later start handed over {"args": [...], "cwd": "..."}
// A later start can steer it with its own arguments: "--probe-quit" ends it through
// app_exit (which saves the window state), "--probe-show=LABEL" and "--probe-hide=LABEL"
// show and hide a window.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "manifest/build_app_manifest.h"
#include "platform/application.h"
#include "shell/assets.h"

namespace {

using namespace dorvexa;
using platform::ServiceKind;
using platform::ServiceRegistration;
using platform::ShellHandle;

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

Result<platform::WindowDescription> describe(const std::string& spec) {
    const auto fields = split(spec, ':');
    if (fields.size() < 3)
        return fail(fmt::format("bad window spec \"{}\"", spec));
    const auto size = split(fields[1], 'x');
    if (size.size() != 2)
        return fail(fmt::format("bad window size \"{}\"", fields[1]));
    platform::WindowDescription description;
    description.label = fields[0];
    description.content = platform::AppPage{"index.html"};
    description.title = fields[0];
    description.inner_size = {std::stod(size[0]), std::stod(size[1])};
    description.visible = fields[2] == "visible";
    if (fields.size() > 3 && fields[3] == "fixed") {
        description.resizable = false;
        description.maximizable = false;
        description.minimizable = false;
    }
    return description;
}

Result<void> setup(const ShellHandle& app) {
    const char* spec = std::getenv("DORVEXA_PROBE_WINDOWS");
    for (const auto& one : split(spec ? spec : "main:800x600:visible", ',')) {
        auto description = describe(one);
        if (!description)
            return std::unexpected(description.error());
        if (auto built = app->build_window(std::move(*description)); !built)
            return std::unexpected(built.error());
    }
    log_out(fmt::format("[probe] setup {}", ::getpid()));
    return {};
}

void on_second_instance(const ShellHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd) {
    log_out(fmt::format("[probe] second-instance {}", Json{{"args", args}, {"cwd", cwd}}.dump()));
    for (const auto& arg : args) {
        if (arg == "--probe-quit")
            app->app_exit(0);
        for (const std::string_view verb : {"--probe-show=", "--probe-hide="}) {
            if (!std::string_view(arg).starts_with(verb))
                continue;
            const auto window = app->find_window(arg.substr(verb.size()));
            if (!window)
                continue;
            if (verb == "--probe-show=")
                (void)app->show_window(*window);
            else
                (void)app->hide_window(*window);
        }
    }
}

}  // namespace

int main() {
    platform::AppBuilder builder;
    builder.add_service(
        ServiceRegistration{ServiceKind::single_instance, on_second_instance, {}, {}, {}});
    builder.add_service(
        ServiceRegistration{ServiceKind::window_state, {}, {"update-progress", "splash"}, {}, {}});
    for (const ServiceKind kind :
         {ServiceKind::updater, ServiceKind::deep_link, ServiceKind::opener, ServiceKind::dialog,
          ServiceKind::notification, ServiceKind::autostart})
        builder.add_service(ServiceRegistration{kind, {}, {}, {}, {}});
    builder.setup(setup);

    auto context = manifest::build_app_manifest(shell::embedded_assets());
    if (!context) {
        log_err(fmt::format("[probe] no application context: {}", context.error().message));
        return 101;
    }
    auto backend = platform::make_backend();
    if (auto built = backend->build(std::move(builder), std::move(*context)); !built) {
        log_err(fmt::format("[probe] building the application failed: {}", built.error().message));
        return 1;
    }
    backend->run();
}
