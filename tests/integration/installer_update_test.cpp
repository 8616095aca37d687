/*
 * Drives updater::check_for_update end to end against a local HTTP server serving a signed
 * manifest and a real Debian package, with a fake shell recording dialogs, windows, processes and
 * exits. InstallerUpdate makes an installed copy and points the updater at the manifest route.
 * serve_installer and serve publish a package and a version, installer_answers replaces the
 * installer process with a recorder, and check runs one check while capturing printed lines and
 * turning the fake's exit into flags. Tests cover installing through dpkg or pkexec, declining,
 * forced updates, the auto-install variable, endpoint choice, and failures before and after the
 * question.
 */
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "build_settings.h"
#include "support/updater_test_env.h"
#include "updater/check_for_update.h"
#include "updater/update_threads.h"

namespace dorvexa::testing {
namespace {

using platform::DialogKind;

// Every test fetches the manifest from this server path unless it points the updater somewhere
// else.
constexpr const char* kManifestPath = "/kelmoraAPP/latest.json";
// The build's package cap (DORVEXA_MAX_PACKAGE_BYTES; 64 MiB in the test presets).
constexpr std::uint64_t kPackageCap = settings::kMaxUpdatePackageBytes;

// The update: a real Debian package, made once.
const std::string& installer_package() {
    // Being a function-local static, the package is built on first use and shared by all tests, so
    // its size is a fixed reference for the progress checks.
    static const std::string package = make_deb("dorvexa-test-update", "0.2.0");
    return package;
}

class InstallerUpdate : public UpdaterTest {
  public:
    // The updater needs an installed copy to compare against and a list of service endpoints.
    // Tests that loop over cases redo both for each case.
    InstallerUpdate() {
        make_installed_copy();
        use_updater_service({server.url(kManifestPath)});
    }

    SignedPackage serve_installer(const std::string& bytes = installer_package()) {
        auto package = signed_package(bytes);
        // Writing in 512-byte pieces makes the download arrive in several chunks, so more than one
        // progress line is printed.
        server.set_route("/pkg/dorvexa_0.2.0_amd64.deb", HttpRoute::ok(package.bytes).writes(512));
        return package;
    }

    void serve(
        const std::string& version, const SignedPackage& package,
        const std::function<void(Json&)>& edit = [](Json&) {}) {
        // The package address always names the same route, so a test that re-serves that route
        // changes the downloaded bytes without changing the manifest's signature.
        Json m = manifest(version, server.url("/pkg/dorvexa_0.2.0_amd64.deb"), package.signature);
        edit(m);
        serve_manifest(kManifestPath, m);
    }

    struct Outcome {
        Result<void> result;
        bool exited = false;
        bool restarted = false;
        CapturedLines lines;
    };
    Outcome check(bool silent) {
        // A restart ends the check by throwing FakeExit, so the catch turns it into exited and
        // restarted, and result keeps its default.
        Outcome outcome{{}, false, false, {}};
        outcome.lines = capture_lines([&] {
            try {
                outcome.result = updater::check_for_update(shell->handle(), silent, config);
            } catch (const FakeExit& e) {
                EXPECT_EQ(e.code, 0);
                outcome.exited = true;
                outcome.restarted = e.restart;
            }
        });
        return outcome;
    }

    // What the installer was given while it ran: the command, and the package as it lay there.
    struct InstallerRun {
        platform::ProcessSpec command;
        std::string package;
        unsigned folder_mode = 0;
    };
    // Installs a handler that records each installer call and returns answer. The last argument is
    // taken as the package path, so the file's bytes and its folder's mode are read while the
    // installer is still running, before the updater cleans up.
    std::shared_ptr<std::vector<InstallerRun>> installer_answers(platform::ProcessOutput answer) {
        auto runs = std::make_shared<std::vector<InstallerRun>>();
        *installer =
            [runs, answer](const platform::ProcessSpec& spec) -> Result<platform::ProcessOutput> {
            InstallerRun run{spec, {}, 0};
            const std::filesystem::path file = spec.args.back();
            run.package = read_file(file);
            struct stat st{};
            // If the folder cannot be examined, folder_mode stays 0 and the mode check fails.
            if (::stat(file.parent_path().c_str(), &st) == 0)
                run.folder_mode = st.st_mode & 07777;
            runs->push_back(std::move(run));
            return answer;
        };
        return runs;
    }

    // The folders the service made under the temporary folder.
    std::vector<std::filesystem::path> installer_folders() const {
        // An empty list means every download folder was removed.
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(dir / "tmp"))
            out.push_back(e.path());
        return out;
    }
};

TEST_F(InstallerUpdate, DownloadsVerifiesInstallsAndRestarts) {
    auto runs = installer_answers({});
    serve("0.2.0", serve_installer());
    // One yes answer accepts the update question.
    shell->answer_dialogs({true});
    auto outcome = check(false);
    ASSERT_TRUE(outcome.exited);

    const auto& out = outcome.lines.out;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "[updater] 检查完成：0.1.8 → 0.2.0（min_version=None，强制=false）");
    // A line for every chunk, counting up to the whole size, then the end of the download.
    ASSERT_GE(out.size(), 4u);
    std::uint64_t previous = 0;
    // out[0] is the check line and the last two lines end the download and the install, so indices
    // 1 to size-3 are progress lines. For example, seven lines give progress lines at indices 1 to
    // 4.
    for (std::size_t i = 1; i + 2 < out.size(); ++i) {
        unsigned long long downloaded = 0;
        unsigned long long total = 0;
        ASSERT_EQ(std::sscanf(out[i].c_str(), "[updater] 下载进度 %llu/%llu", &downloaded, &total),
                  2)
            << out[i];
        // Counts must rise strictly and each total must equal the package size, so the last count
        // reaching that size shows the whole package arrived.
        EXPECT_GT(downloaded, previous);
        EXPECT_EQ(total, installer_package().size());
        previous = downloaded;
    }
    EXPECT_EQ(previous, installer_package().size());
    EXPECT_EQ(out[out.size() - 2], "[updater] 下载完成，开始安装…");
    EXPECT_EQ(out.back(), "[updater] 安装完成，即将重启…");

    const auto dialogs = shell->dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].message,
              "发现新版本 0.2.0（当前 0.1.8）\n\n修复若干问题\n\n是否立即下载并安装？");
    EXPECT_EQ(dialogs[0].cancel_label, std::optional<std::string>("稍后再说"));

    const auto window = shell->window("update-progress");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->description.title, "正在下载更新 0.2.0");
    ASSERT_GE(window->scripts.size(), 2u);
    // The progress window receives progress updates first and the switch to installing last.
    EXPECT_TRUE(window->scripts.front().starts_with("window.setProgress("))
        << window->scripts.front();
    EXPECT_EQ(window->scripts.back(), "window.setInstalling();");

    // The package went to dpkg, which was waited for; then the program restarts.
    EXPECT_TRUE(outcome.restarted);
    ASSERT_EQ(runs->size(), 1u);
    const auto& run = runs->front();
    EXPECT_EQ(run.command.program, "/usr/bin/dpkg");
    ASSERT_EQ(run.command.args.size(), 2u);
    EXPECT_EQ(run.command.args[0], "-i");
    const std::filesystem::path package = run.command.args[1];
    EXPECT_EQ(package.filename(), "dorvexa_0.2.0_amd64.deb");
    // The package sits in a fresh folder of its own, one level under tmp, created with mode 0700.
    EXPECT_EQ(package.parent_path().parent_path(), dir / "tmp")
        << "a new folder under the temporary folder";
    EXPECT_EQ(run.folder_mode, 0700u);
    EXPECT_EQ(run.package, installer_package());
    // The installer's environment carries a fixed system PATH.
    EXPECT_TRUE(std::find(run.command.environment.begin(), run.command.environment.end(),
                          "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin") !=
                run.command.environment.end())
        << "dpkg finds the system's tools";
    EXPECT_TRUE(installer_folders().empty()) << "the download folder is removed afterwards";
    EXPECT_TRUE(shell->processes_spawned().empty()) << "nothing is started and left running";
    EXPECT_EQ(shell->exits(), (std::vector<int>{0})) << "the restart, once";
}

TEST_F(InstallerUpdate, AUserWhoIsNotRootInstallsThroughPkexec) {
    *privileged = false;
    // Without root the updater wraps dpkg in pkexec. Auto-install set to 1 with a silent check
    // means no question is asked.
    auto runs = installer_answers({});
    serve("0.2.0", serve_installer());
    shell->set_env("DORVEXA_AUTO_INSTALL", "1");
    auto outcome = check(true);
    EXPECT_TRUE(outcome.restarted);
    ASSERT_EQ(runs->size(), 1u);
    const auto& command = runs->front().command;
    EXPECT_EQ(command.program, "/usr/bin/pkexec");
    ASSERT_EQ(command.args.size(), 3u);
    EXPECT_EQ(command.args[0], "/usr/bin/dpkg") << "pkexec wants the program's full path";
    EXPECT_EQ(command.args[1], "-i");
    EXPECT_EQ(runs->front().package, installer_package());
    EXPECT_TRUE(installer_folders().empty());
}

TEST_F(InstallerUpdate, AnInstallationThatDoesNotHappenIsAFailure) {
    struct Case {
        std::string name;
        std::function<void(InstallerUpdate&)> setup;
        std::string error;
        bool installer_ran;
    };
    // Builds a setup that makes the installer answer with the given exit code and error text.
    auto answering = [](int code, std::string err) {
        return [code, err](InstallerUpdate& t) { t.installer_answers({code, "", err}); };
    };
    const std::vector<Case> cases = {
        {"the administrator's permission not given",
         [&](InstallerUpdate& t) {
             *t.privileged = false;
             answering(126, "")(t);
         },
         "the installation was refused: the administrator's permission was not given (pkexec exit "
         "126)",
         true},
        {"not authorised",
         [&](InstallerUpdate& t) {
             *t.privileged = false;
             answering(127, "Error executing command as another user: Not authorized\n")(t);
         },
         "the installation was refused: not authorised to install packages (pkexec exit 127): "
         "Error executing "
         "command as another user: Not authorized",
         true},
        {"no pkexec",
         [](InstallerUpdate& t) {
             *t.privileged = false;
             // Removing a program from the lookup table makes it unavailable, so no installer
             // process runs at all.
             t.programs->erase("pkexec");
         },
         "cannot install the update: pkexec, which asks for the administrator's permission, is not "
         "available",
         false},
        {"no dpkg", [](InstallerUpdate& t) { t.programs->erase("dpkg"); },
         "cannot install the update: the package installer dpkg is not available", false},
        {"dpkg fails",
         answering(1,
                   "dpkg: dependency problems prevent configuration of dorvexa:\n dorvexa depends "
                   "on x.\n"),
         "dpkg -i failed (exit 1): dpkg: dependency problems prevent configuration of dorvexa:  "
         "dorvexa depends on x.",
         true},
        {"the installer cannot start",
         [](InstallerUpdate& t) {
             t.installer_answers({});
             // The handler is set, but the process result is overridden with a start failure,
             // which the updater reports under its own prefix.
             t.shell->set_process_result(
                 fail("cannot start /usr/bin/dpkg: No such file or directory"));
         },
         "cannot start the package installer: cannot start /usr/bin/dpkg: No such file or "
         "directory",
         true},
        {"a signed file that is no Debian package",
         [](InstallerUpdate& t) {
             // The signature is valid for these bytes, so the refusal comes from the content check
             // after verification, before any installer runs.
             t.serve("0.2.0", t.serve_installer("#!/bin/sh\necho installing\n"));
         },
         "the update package is not a Debian package (.deb)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The privileged flag, program table and installer are shared across cases, so each is
        // reset here before the case's setup changes it.
        const CaseShell case_shell(*this);
        *privileged = true;
        *programs = {{"dpkg", "/usr/bin/dpkg"}, {"pkexec", "/usr/bin/pkexec"}};
        *installer = nullptr;
        make_installed_copy();
        use_updater_service({server.url(kManifestPath)});
        serve("0.2.0", serve_installer());
        c.setup(*this);
        shell->set_env("DORVEXA_AUTO_INSTALL", "1");
        auto outcome = check(true);
        EXPECT_TRUE(outcome.result);
        EXPECT_FALSE(outcome.exited) << "the program runs on";
        // Install failures leave the check itself successful. The last printed line and an error
        // dialog carry the message, and the program does not exit.
        EXPECT_EQ(outcome.lines.out.back(), "[updater] 升级失败: " + c.error);
        EXPECT_FALSE(any_starts_with(outcome.lines.out, "[updater] 安装完成"));
        const auto dialogs = shell->dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].kind, DialogKind::error);
        EXPECT_EQ(
            dialogs[0].message,
            "升级失败：" + c.error + "\n\n不影响当前使用，可稍后通过菜单「帮助 → 检查更新」重试。");
        EXPECT_FALSE(shell->window("update-progress"));
        // Cases that fail before installing, such as a missing program or a file that is no Debian
        // package, run no process.
        EXPECT_EQ(shell->processes_run().size(), c.installer_ran ? 1u : 0u);
        EXPECT_TRUE(shell->processes_spawned().empty())
            << "no file is ever started as a program of its own";
        EXPECT_TRUE(installer_folders().empty()) << "nothing is left in the temporary folder";
    }
}

TEST_F(InstallerUpdate, UpToDateTellsTheUserUnlessSilent) {
    serve("0.1.8", serve_installer());
    // The same version as installed gives a dialog with no ok label when not silent, and nothing
    // when silent. A lower version is treated the same way.
    auto outcome = check(false);
    EXPECT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.lines.out.empty());
    ASSERT_EQ(shell->dialogs().size(), 1u);
    EXPECT_EQ(shell->dialogs()[0].message, "当前已是最新版本。");
    EXPECT_FALSE(shell->dialogs()[0].ok_label);
    outcome = check(true);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(shell->dialogs().size(), 1u);
    // A lower version is no update either.
    serve("0.1.7", serve_installer());
    EXPECT_TRUE(check(true).result);
    EXPECT_EQ(shell->dialogs().size(), 1u);
}

TEST_F(InstallerUpdate, DecliningEndsTheCheckQuietly) {
    // The leading v stays in the printed line and the dialog, and empty notes leave empty lines in
    // the message.
    serve("v0.2.0", serve_installer(), [](Json& m) { m["notes"] = ""; });
    shell->answer_dialogs({false});
    auto outcome = check(true);  // the question is shown at start-up too
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.lines.out,
              (std::vector<std::string>{
                  "[updater] 检查完成：0.1.8 → v0.2.0（min_version=None，强制=false）"}));
    ASSERT_EQ(shell->dialogs().size(), 1u);
    EXPECT_EQ(shell->dialogs()[0].message,
              "发现新版本 v0.2.0（当前 0.1.8）\n\n\n\n是否立即下载并安装？")
        << "empty notes stay empty";
    EXPECT_FALSE(shell->window("update-progress"));
    EXPECT_TRUE(installer_folders().empty());
}

TEST_F(InstallerUpdate, TheForcedRuleReadsMinVersionLoosely) {
    struct Case {
        Json min_version;
        bool forced;
        std::string shown;
    };
    // An update is forced when min_version is above the installed 0.1.8. A leading v or
    // surrounding spaces still force, 0.1.8+1 forces and 0.1.8 does not. A non-string value prints
    // as None and never forces, and so does an unreadable string.
    const Case cases[] = {
        {"v0.2.0", true, "Some(\"v0.2.0\")"},
        {" 0.2.0 ", true, "Some(\" 0.2.0 \")"},
        {"0.1.8", false, "Some(\"0.1.8\")"},
        {"0.1.8+1", true, "Some(\"0.1.8+1\")"},
        {0.2, false, "None"},
        {"soon", false, "Some(\"soon\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.min_version.dump());
        const CaseShell case_shell(*this);
        make_installed_copy();
        use_updater_service({server.url(kManifestPath)});
        // Notes are removed so that both dialog forms show the no-notes text.
        serve("0.2.0", serve_installer(), [&](Json& m) {
            m["min_version"] = c.min_version;
            m.erase("notes");
        });
        auto outcome = check(false);
        EXPECT_TRUE(outcome.result);
        ASSERT_EQ(outcome.lines.out.size(), 1u);
        EXPECT_EQ(outcome.lines.out[0],
                  fmt::format("[updater] 检查完成：0.1.8 → 0.2.0（min_version={}，强制={}）",
                              c.shown, c.forced));
        const auto dialogs = shell->dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        if (c.forced) {
            EXPECT_EQ(dialogs[0].title, "必须更新");
            EXPECT_EQ(dialogs[0].kind, DialogKind::warning);
            EXPECT_EQ(dialogs[0].message,
                      "当前版本过低，需升级到 0.2.0 后才能继续使用\n\n（无更新说明）");
        } else {
            EXPECT_EQ(dialogs[0].title, "软件更新");
            EXPECT_EQ(dialogs[0].message,
                      "发现新版本 0.2.0（当前 0.1.8）\n\n（无更新说明）\n\n是否立即下载并安装？");
        }
    }
}

TEST_F(InstallerUpdate, AutoInstallSkipsTheQuestionOnlyForExactlyOne) {
    // Only the exact value 1 skips the question. With each of these values one dialog is still
    // shown, and the check does not exit.
    for (const std::string value : {"true", " 1", "11", ""}) {
        SCOPED_TRACE(value);
        const CaseShell case_shell(*this);
        make_installed_copy();
        use_updater_service({server.url(kManifestPath)});
        serve("0.2.0", serve_installer());
        shell->set_env("DORVEXA_AUTO_INSTALL", value);
        EXPECT_FALSE(check(false).exited);
        EXPECT_EQ(shell->dialogs().size(), 1u);
    }
    // A min_version above 0.2.0 makes this update forced, and auto-install still skips the
    // question and installs.
    serve("0.2.0", serve_installer(), [](Json& m) { m["min_version"] = "0.3.0"; });
    shell->set_env("DORVEXA_AUTO_INSTALL", "1");
    EXPECT_TRUE(check(true).restarted) << "also for a forced update";
    EXPECT_TRUE(shell->dialogs().empty());
    EXPECT_EQ(shell->processes_run().size(), 1u);
}

TEST_F(InstallerUpdate, AFailedInstallationIsToldAndTheProgramRunsOn) {
    struct Case {
        std::string name;
        std::function<void(InstallerUpdate&)> setup;
        std::string error_start;
    };
    const std::vector<Case> cases = {
        {"bad signature",
         [](InstallerUpdate& t) {
             auto package = t.serve_installer();
             // Signing with a freshly made key gives a signature that matches no configured key.
             const auto [pub, key] = minisign_new_key_pair(t.dir.path());
             t.serve("0.2.0", signed_package(package.bytes, key));
         },
         "the package signature does not check out: the signature was made with key "},
        {"changed package",
         [](InstallerUpdate& t) {
             auto package = t.serve_installer();
             t.serve("0.2.0", package);
             // The manifest keeps the 0.2.0 signature while the route now serves a different
             // package, so the bytes no longer match.
             t.serve_installer(make_deb("dorvexa-test-update", "0.2.1"));
         },
         "the package signature does not check out: the signature does not match the data"},
        {"legacy signature",
         [](InstallerUpdate& t) {
             // A signature made in legacy mode is refused for its format, with its own error text.
             auto package = t.serve_installer();
             package.signature = base64_encode(minisign_sign(
                 package.bytes, test_secret_key_file(), {.legacy = true, .trusted_comment = "t"}));
             t.serve("0.2.0", package);
         },
         "invalid package signature: signature file: legacy signature (Ed)"},
        {"package gone",
         [](InstallerUpdate& t) {
             t.serve("0.2.0", t.serve_installer());
             t.server.set_route("/pkg/dorvexa_0.2.0_amd64.deb", HttpRoute::with_status(503));
         },
         "HTTP status 503 for "},
        {"package stalls",
         [](InstallerUpdate& t) {
             auto package = t.serve_installer();
             t.serve("0.2.0", package);
             // The route sends 4-byte pieces and stops sending after 8 bytes, so the request fails
             // instead of completing.
             t.server.set_route("/pkg/dorvexa_0.2.0_amd64.deb",
                                HttpRoute::ok(package.bytes).writes(4).stalling_after(8));
         },
         "request to "},
        {"package without end",
         [](InstallerUpdate& t) {
             t.serve("0.2.0", t.serve_installer());
             // A chunked body with no end must be cut off at the package cap rather than read
             // forever.
             t.server.set_route("/pkg/dorvexa_0.2.0_amd64.deb",
                                HttpRoute::ok(std::string(256 * 1024, 'x'))
                                    .length_mode(HttpRoute::Length::chunked)
                                    .without_end());
         },
         fmt::format("the response from {} is larger than the limit of {} bytes",
                     server.url("/pkg/dorvexa_0.2.0_amd64.deb"), kPackageCap)},
        {"package stated over the cap",
         [](InstallerUpdate& t) {
             auto package = t.serve_installer();
             t.serve("0.2.0", package);
             // An announced length one byte over the cap is refused from the header alone, before
             // any body is sent.
             t.server.set_route(
                 "/pkg/dorvexa_0.2.0_amd64.deb",
                 HttpRoute::ok(package.bytes).announcing_length(kPackageCap + 1).stalling_after(0));
         },
         fmt::format("the response from {} announces {} bytes, more than the limit of {} bytes",
                     server.url("/pkg/dorvexa_0.2.0_amd64.deb"), kPackageCap + 1, kPackageCap)},
    };
    // Each case runs both silent and not silent. Auto-install set to 1 means no question is asked,
    // so the only dialog is the failure.
    for (const bool silent : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (silent ? " (silent)" : ""));
            const CaseShell case_shell(*this);
            make_installed_copy();
            use_updater_service({server.url(kManifestPath)});
            c.setup(*this);
            shell->set_env("DORVEXA_AUTO_INSTALL", "1");
            auto outcome = check(silent);
            EXPECT_TRUE(outcome.result) << "the check itself succeeds";
            EXPECT_FALSE(outcome.exited);

            const std::string prefix = "[updater] 升级失败: ";
            ASSERT_FALSE(outcome.lines.out.empty());
            ASSERT_TRUE(outcome.lines.out.back().starts_with(prefix)) << outcome.lines.out.back();
            const std::string error = outcome.lines.out.back().substr(prefix.size());
            EXPECT_TRUE(error.starts_with(c.error_start)) << error;
            EXPECT_FALSE(any_starts_with(outcome.lines.out, "[updater] 安装完成"));

            EXPECT_EQ(shell->all_windows().size(), 1u);
            EXPECT_FALSE(shell->window("update-progress")) << "closed before the dialog";
            const auto dialogs = shell->dialogs();
            ASSERT_EQ(dialogs.size(), 1u) << "the failure dialog comes also when silent";
            EXPECT_EQ(dialogs[0].kind, DialogKind::error);
            EXPECT_EQ(dialogs[0].message,
                      "升级失败：" + error +
                          "\n\n不影响当前使用，可稍后通过菜单「帮助 → 检查更新」重试。");
            EXPECT_TRUE(installer_folders().empty())
                << "nothing is written before the signature checks out";
            EXPECT_TRUE(shell->processes_spawned().empty());
            EXPECT_TRUE(shell->processes_run().empty());
            EXPECT_TRUE(shell->exits().empty());
        }
    }
}

TEST_F(InstallerUpdate, FailuresBeforeTheQuestionEndTheCheckWithAnError) {
    struct Case {
        std::string name;
        std::function<void(InstallerUpdate&)> setup;
        std::string error_start;
    };
    // Failures in fetching or checking the manifest end the check with an error result, before any
    // dialog or printed line.
    const std::vector<Case> cases = {
        {"server error",
         [](InstallerUpdate& t) { t.server.set_route(kManifestPath, HttpRoute::with_status(500)); },
         "update check failed: HTTP status 500 for "},
        {"not json",
         [](InstallerUpdate& t) { t.server.set_route(kManifestPath, HttpRoute::ok("{")); },
         "update check failed: the update manifest is not JSON: "},
        {"manifest without end",
         [](InstallerUpdate& t) {
             // With neither a length nor an end, the manifest body is cut off at its own limit,
             // which the expected message gives as 1048576 bytes.
             t.server.set_route(kManifestPath, HttpRoute::ok(std::string(64 * 1024, '{'))
                                                   .length_mode(HttpRoute::Length::none)
                                                   .without_end());
         },
         fmt::format(
             "update check failed: the response from {} is larger than the limit of 1048576 bytes",
             server.url(kManifestPath))},
        {"no entry for this system",
         [](InstallerUpdate& t) {
             // The manifest lists only another platform, so there is no entry for this one.
             t.serve_manifest(kManifestPath,
                              manifest("0.2.0", "http://x/y", "s", "windows-x86_64"));
         },
         "update check failed: the update manifest has no entry for linux-x86_64"},
        {"package address not a URL",
         [](InstallerUpdate& t) {
             t.serve_manifest(kManifestPath, manifest("0.2.0", "not a url", "s"));
         },
         "update check failed: the update manifest's package address for linux-x86_64 is not an "
         "absolute http "
         "or https URL"},
        {"package address of another scheme",
         [](InstallerUpdate& t) {
             // A package address with a non-http scheme is refused just like text that is no URL.
             t.serve_manifest(kManifestPath, manifest("0.2.0", "file:///etc/passwd", "s"));
         },
         "update check failed: the update manifest's package address for linux-x86_64 is not an "
         "absolute http "
         "or https URL"},
        {"endpoint not a URL",
         [](InstallerUpdate& t) { t.shell->set_env("DORVEXA_UPDATE_ENDPOINT", "not a url"); }, ""},
        {"endpoint not https",
         [](InstallerUpdate& t) {
             // With insecure set to false, an endpoint from the variable that is not https is
             // refused.
             t.use_updater_service({"https://updates.example/latest.json"}, /*insecure=*/false);
             t.shell->set_env("DORVEXA_UPDATE_ENDPOINT", t.server.url(kManifestPath));
         },
         "the update endpoint \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CaseShell case_shell(*this);
        make_installed_copy();
        use_updater_service({server.url(kManifestPath)});
        c.setup(*this);
        auto outcome = check(false);
        ASSERT_FALSE(outcome.result);
        // Only prefixes are compared, because messages end in addresses or parser text. The empty
        // prefix of one case is backed by the non-empty check below.
        EXPECT_TRUE(outcome.result.error().message.starts_with(c.error_start))
            << outcome.result.error().message;
        EXPECT_FALSE(outcome.result.error().message.empty());
        EXPECT_TRUE(shell->dialogs().empty());
        EXPECT_TRUE(outcome.lines.out.empty());
    }
}

TEST_F(InstallerUpdate, TheEndpointVariableReplacesTheConfiguredEndpoint) {
    use_updater_service({server.url("/configured.json")});
    serve("0.2.0", serve_installer());
    // The configured endpoint reports the installed version, so reaching it gives the up-to-date
    // dialog.
    server.set_route("/configured.json", HttpRoute::ok(manifest("0.1.8", "u", "s").dump()));

    shell->set_env("DORVEXA_UPDATE_ENDPOINT", "");
    EXPECT_TRUE(check(false).result);
    EXPECT_EQ(shell->dialogs().back().message, "当前已是最新版本。")
        << "empty: the configured endpoint";

    shell->set_env("DORVEXA_UPDATE_ENDPOINT", server.url(kManifestPath));
    shell->answer_dialogs({false});
    EXPECT_TRUE(check(false).result);
    EXPECT_EQ(shell->dialogs().back().ok_label, std::optional<std::string>("立即安装"));
    // Each check made exactly one request: first the configured path, then the variable's path.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/configured.json", kManifestPath}));
}

TEST_F(InstallerUpdate, TheServiceTriesItsEndpointsInOrder) {
    // The first endpoint has no route, so the service moves on to the next one in the list and the
    // update is offered.
    use_updater_service({server.url("/missing.json"), server.url(kManifestPath)});
    serve("0.2.0", serve_installer());
    shell->answer_dialogs({false});
    EXPECT_TRUE(check(false).result);
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/missing.json", kManifestPath}));
    EXPECT_EQ(shell->dialogs().size(), 1u);
}

TEST_F(InstallerUpdate, TheThreadsWriteTheirOwnFailureLines) {
    server.set_route(kManifestPath, HttpRoute::with_status(500));
    // The thread entry points write their failure to stderr with their own prefix instead of
    // returning it.
    auto manual = capture_lines([&] { updater::manual_update_check(shell->handle(), config); });
    ASSERT_EQ(manual.err.size(), 1u);
    EXPECT_TRUE(
        manual.err[0].starts_with("[updater] 检查更新失败: update check failed: HTTP status 500"))
        << manual.err[0];
    EXPECT_TRUE(manual.out.empty());

    auto startup = capture_lines([&] {
        updater::startup_update_thread(shell->handle(), std::chrono::milliseconds(1), config);
    });
    ASSERT_EQ(startup.err.size(), 1u);
    EXPECT_TRUE(
        startup.err[0].starts_with("[updater] 启动检查失败: update check failed: HTTP status 500"));
    // A failed startup check shows no dialog either.
    EXPECT_TRUE(shell->dialogs().empty());
}

TEST_F(InstallerUpdate, AnUnknownExecutablePathTakesTheInstallerPath) {
    // With no known executable path, the check still runs and asks the server only once.
    shell->set_current_exe(std::nullopt);
    serve("0.1.8", serve_installer());
    EXPECT_TRUE(check(false).result);
    EXPECT_EQ(server.requests(), (std::vector<std::string>{kManifestPath}));
}

}  // namespace
}  // namespace dorvexa::testing
