/*
 * Starts the shell. It builds the service registrations and hooks, builds the application context
 * on a dedicated pthread with a large stack, then hands both to the backend and runs its event
 * loop. A context that cannot be built ends the process with kManifestFailureExitCode, while a
 * failed backend build goes through fatal.
 */
#include "shell/run.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/log.h"
#include "shell/assets.h"
#include "shell/desktop_integration.h"
#include "shell/setup.h"
#include "shell/window_labels.h"
#include "updater/progress_window.h"

namespace dorvexa::shell {
namespace {

// 8 * 1024 * 1024 = 8388608 bytes, the 8 MiB named in the failure message below.
constexpr std::size_t kManifestThreadStack = 8 * 1024 * 1024;
// Thirteen characters, within the sixteen bytes, terminator included, that pthread_setname_np
// accepts on Linux.
constexpr const char* kManifestThreadName = "build-app-ctx";

// Shared by the caller and the manifest thread. The caller reads it only after pthread_join, which
// orders the thread's writes before those reads.
struct ManifestJob {
    const ManifestBuilder* build;
    std::optional<AssetTable> assets;
    std::optional<Result<manifest::AppContext>> result;
    bool ended_abnormally = false;
};

// No exception may leave a pthread start routine. Any exception other than bad_alloc becomes
// ended_abnormally for the caller to report.
void* manifest_thread_main(void* arg) {
    auto* job = static_cast<ManifestJob*>(arg);
    pthread_setname_np(pthread_self(), kManifestThreadName);
    try {
        job->result.emplace((*job->build)(std::move(*job->assets)));
    } catch (const std::bad_alloc&) {
        // Exhausted memory while the context is built ends the process at once.
        std::abort();
    } catch (...) {
        job->ended_abnormally = true;
    }
    return nullptr;
}

// Runs the manifest builder on a thread of its own with an 8 MiB stack and waits for it.
manifest::AppContext build_context_on_manifest_thread(const ManifestBuilder& build,
                                                      AssetTable assets) {
    // result stays empty unless the builder returns, so an empty result after the join means the
    // thread did not finish the build.
    ManifestJob job{&build, std::move(assets), std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kManifestThreadStack);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, manifest_thread_main, &job);
    pthread_attr_destroy(&attr);
    // pthread_create returns its error number instead of setting errno, hence strerror(rc).
    if (rc != 0)
        fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)));
    pthread_join(thread, nullptr);

    // Covers a thrown exception, a missing result and a returned error; only the last has a
    // message of its own to log. std::_Exit skips atexit handlers and static destructors.
    if (job.ended_abnormally || !job.result || !*job.result) {
        const std::string why = job.result && !*job.result ? job.result->error().message
                                                           : "the thread ended abnormally";
        log_err(fmt::format("[setup] creating the application context failed abnormally: {}", why));
        std::_Exit(kManifestFailureExitCode);
    }
    // The context is moved out before job goes out of scope at return.
    return std::move(**job.result);
}

}  // namespace

platform::AppBuilder make_app_builder() {
    using platform::ServiceKind;
    // Each registration starts value-initialised; only what the service needs is set.
    auto service = [](ServiceKind kind) {
        platform::ServiceRegistration registration{};
        registration.kind = kind;
        return registration;
    };
    platform::AppBuilder builder;
    auto single_instance = service(ServiceKind::single_instance);
    single_instance.on_second_instance = on_second_instance;
    builder.add_service(std::move(single_instance));
    auto window_state = service(ServiceKind::window_state);
    window_state.window_state_excluded = {std::string(updater::kProgressWindowLabel),
                                          std::string(kSplashLabel)};
    builder.add_service(std::move(window_state));
    builder.add_service(service(ServiceKind::updater));
    builder.add_service(service(ServiceKind::deep_link));
    builder.add_service(service(ServiceKind::opener));
    builder.add_service(service(ServiceKind::dialog));
    builder.add_service(service(ServiceKind::notification));
    // No extra command-line arguments for the logon entry.
    builder.add_service(service(ServiceKind::autostart));
    builder.on_window_event(hide_main_on_close);
    builder.setup(setup_app);
    return builder;
}

void run_with(platform::Backend& backend, const ManifestBuilder& build_manifest) {
    platform::AppBuilder builder = make_app_builder();
    AssetTable assets = embedded_assets();
    // The context is built before backend.build takes it, so a failed build never reaches the
    // backend.
    manifest::AppContext context =
        build_context_on_manifest_thread(build_manifest, std::move(assets));
    if (auto built = backend.build(std::move(builder), std::move(context)); !built)
        fatal(fmt::format("error while building the application: {}", built.error().message));
    backend.run();
    // The compiler does not carry [[noreturn]] through the virtual call.
    std::abort();
}

}  // namespace dorvexa::shell
