#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "platform/updater_service_impl.h"
#include "support/fake_shell.h"
#include "support/http_test_server.h"
#include "support/update_fixtures.h"
#include "updater/update_config.h"

// The update checks on the fake platform with a real loopback server, real files in a
// temporary folder, packages zipped by `zip` and signed by `minisign`.
namespace dorvexa::testing {

// A zip package and its signature file as base64, as a manifest carries it.
struct SignedPackage {
    std::string bytes;
    std::string signature;
};

inline SignedPackage signed_package(
    const std::string& bytes, const std::filesystem::path& secret_key = test_secret_key_file()) {
    return {bytes, base64_encode(minisign_sign(bytes, secret_key))};
}

// Lines written to standard output and standard error while `fn` ran, split at line feeds.
struct CapturedLines {
    std::vector<std::string> out;
    std::vector<std::string> err;
};

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto lf = text.find('\n', start);
        lines.push_back(
            text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return lines;
}

template <class F>
CapturedLines capture_lines(F&& fn) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    try {
        fn();
    } catch (...) {
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        throw;
    }
    CapturedLines lines;
    lines.out = split_lines(::testing::internal::GetCapturedStdout());
    lines.err = split_lines(::testing::internal::GetCapturedStderr());
    return lines;
}

// Waits, boundedly, until `done` holds; false when it never did.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class UpdaterTest : public ::testing::Test {
  public:
    UpdaterTest() {
        config.portable_manifest_url = server.url("/kelmoraAPP/portable-latest.json");
        config.public_key = test_public_key_base64();
        config.portable_target = &updater::linux_portable_target();
        config.http.connect_timeout = std::chrono::seconds(5);
        config.http.stall_timeout = std::chrono::milliseconds(700);
        shell->set_temp_dir(dir / "tmp");
        std::filesystem::create_directories(dir / "tmp");
    }

    // A portable copy: the executable in a folder the program can write.
    std::filesystem::path make_portable_copy(const std::string& exe_name = "dorvexa",
                                             const std::string& folder = "portable copy") {
        const auto exe = dir / folder / exe_name;
        write_file(exe, "the running executable");
        shell->set_current_exe(exe);
        return exe;
    }

    // A fresh fake shell in `shell` for one case of a table; the fixture's own is back when
    // this goes.
    class CaseShell {
      public:
        explicit CaseShell(UpdaterTest& test) : m_test(test), m_kept(FakeShell::create()) {
            std::swap(m_test.shell, m_kept);
        }
        ~CaseShell() { std::swap(m_test.shell, m_kept); }
        CaseShell(const CaseShell&) = delete;
        CaseShell& operator=(const CaseShell&) = delete;

      private:
        UpdaterTest& m_test;
        std::shared_ptr<FakeShell> m_kept;
    };

    // An installed copy: the write probe fails, so the installer path runs.
    void make_installed_copy() { shell->set_current_exe(dir / "no such folder" / "dorvexa"); }

    // The shell's updater service, the one the backends build, over the loopback server.
    void use_updater_service(std::vector<std::string> endpoints, bool insecure = true) {
        platform::UpdaterSettings settings;
        settings.endpoints = std::move(endpoints);
        settings.dangerous_insecure_transport = insecure;
        settings.pubkey = test_public_key_base64();
        auto raw = shell.get();
        platform::UpdaterSystem system{
            .temp_dir = [raw] { return raw->temp_dir(); },
            // The installer runs through the fake's record of processes, then the test's stand-in.
            .run_and_wait = [raw, installer = installer](const platform::ProcessSpec& spec)
                -> Result<platform::ProcessOutput> {
                auto recorded = raw->run_process(spec);
                if (!recorded || !*installer)
                    return recorded;
                return (*installer)(spec);
            },
            .find_program = [programs = programs](
                                const std::string& name) -> std::optional<std::filesystem::path> {
                auto it = programs->find(name);
                if (it == programs->end())
                    return std::nullopt;
                return it->second;
            },
            .is_privileged = [privileged = privileged] { return *privileged; },
        };
        service = std::make_shared<platform::UpdaterService>(settings, "0.1.8", system,
                                                             "linux-x86_64", config.http);
        auto s = service;
        shell->set_updater_hooks({
            [s](std::optional<std::vector<std::string>> r) {
                return s->build_updater(std::move(r));
            },
            [s](const platform::Updater& u) { return s->check(u); },
            [s](const platform::Updater& u, const platform::ReleaseInfo& r,
                const platform::ChunkCallback& c,
                const platform::FinishCallback& f) { return s->install(u, r, c, f); },
        });
    }

    // A manifest (portable or service: they have the same shape) for `key`.
    static Json manifest(const std::string& version, const std::string& url,
                         const std::string& signature, const std::string& key = "linux-x86_64") {
        Json m = Json::object();
        m["version"] = version;
        m["notes"] = "修复若干问题";
        m["pub_date"] = "2024-01-01T00:00:00Z";
        m["platforms"][key] = {{"url", url}, {"signature", signature}};
        return m;
    }

    void serve_manifest(const std::string& path, const Json& m) {
        server.set_route(path, HttpRoute::ok(m.dump()));
    }

    // What the updater service finds of the system: the programs on the search path, whether
    // it runs as root, and what the installer does when started (nothing: the fake's answer).
    std::shared_ptr<std::map<std::string, std::filesystem::path>> programs =
        std::make_shared<std::map<std::string, std::filesystem::path>>(
            std::map<std::string, std::filesystem::path>{{"dpkg", "/usr/bin/dpkg"},
                                                         {"pkexec", "/usr/bin/pkexec"}});
    std::shared_ptr<bool> privileged = std::make_shared<bool>(true);
    std::shared_ptr<std::function<Result<platform::ProcessOutput>(const platform::ProcessSpec&)>>
        installer = std::make_shared<
            std::function<Result<platform::ProcessOutput>(const platform::ProcessSpec&)>>();

    std::shared_ptr<FakeShell> shell = FakeShell::create();
    HttpTestServer server;
    TempDir dir;
    updater::UpdateConfig config;
    std::shared_ptr<platform::UpdaterService> service;
};

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline bool any_starts_with(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
}

}  // namespace dorvexa::testing
