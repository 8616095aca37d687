#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "support/updater_test_env.h"
#include "updater/check_for_update.h"
#include "updater/posix_update_script.h"

namespace dorvexa::testing {
namespace {

using platform::DialogKind;

constexpr const char* kManifestPath = "/kelmoraAPP/portable-latest.json";

class PortableUpdate : public UpdaterTest {
  public:
    // The package that holds the new executable, served at /pkg/dorvexa.zip.
    SignedPackage serve_package(const std::vector<std::pair<std::string, std::string>>& entries = {
                                    {"readme.txt", "read me"}, {"dorvexa", kNewExecutable}}) {
        auto package = signed_package(make_zip(entries));
        server.set_route("/pkg/dorvexa.zip", HttpRoute::ok(package.bytes).writes(4096));
        return package;
    }

    void serve(
        const std::string& version, const SignedPackage& package,
        const std::function<void(Json&)>& edit = [](Json&) {}) {
        Json m = manifest(version, server.url("/pkg/dorvexa.zip"), package.signature);
        edit(m);
        serve_manifest(kManifestPath, m);
    }

    // Runs the check on this thread; true when it ended the program (FakeExit).
    bool check(bool silent, CapturedLines* lines = nullptr) {
        bool exited = false;
        auto captured = capture_lines([&] {
            try {
                auto done = updater::check_for_update(shell->handle(), silent, config);
                EXPECT_TRUE(done) << done.error().message;  // the portable path never fails
            } catch (const FakeExit& e) {
                EXPECT_EQ(e.code, 0);
                EXPECT_FALSE(e.restart);
                exited = true;
            }
        });
        if (lines)
            *lines = captured;
        return exited;
    }

    static constexpr const char* kNewExecutable = "#!/bin/sh\necho the new version\n";
};

TEST_F(PortableUpdate, InstallsANewerRelease) {
    const auto exe = make_portable_copy();
    serve("0.2.0", serve_package());
    shell->answer_dialogs({true});

    CapturedLines lines;
    ASSERT_TRUE(check(false, &lines));

    EXPECT_EQ(lines.out, (std::vector<std::string>{
                             "[updater] 便携版检查：0.1.8 → 0.2.0（min_version=None，强制=false）",
                             "[updater] 便携版升级完成，即将重启…"}));
    EXPECT_TRUE(lines.err.empty());
    const auto dialogs = shell->dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "软件更新");
    EXPECT_EQ(dialogs[0].message,
              "发现新版本 0.2.0（当前 0.1.8）\n\n修复若干问题\n\n是否立即下载并安装？");
    EXPECT_EQ(dialogs[0].ok_label, std::optional<std::string>("立即安装"));

    // The progress window: built, centred, driven, told that installing begins.
    const auto window = shell->window("update-progress");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->description.title, "正在下载更新 0.2.0");
    EXPECT_EQ(window->position, (platform::PhysicalPosition{730, 410}));
    ASSERT_GE(window->scripts.size(), 2u);
    EXPECT_TRUE(window->scripts.front().starts_with("window.setProgress("))
        << window->scripts.front();
    EXPECT_EQ(window->scripts.back(), "window.setInstalling();");

    // The files beside the executable, which itself is untouched.
    const auto folder = exe.parent_path();
    EXPECT_EQ(read_file(exe), "the running executable");
    EXPECT_EQ(read_file(folder / "dorvexa_update_new"), kNewExecutable);
    struct stat st {};
    ASSERT_EQ(::stat((folder / "dorvexa_update_new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    const auto script = folder / "dorvexa_update.sh";
    EXPECT_EQ(read_file(script),
              updater::posix_update_script((folder / "dorvexa_update_new").string(), exe.string(),
                                           script.string()));
    EXPECT_FALSE(std::filesystem::exists(folder / ".qv_write_probe"));

    const auto spawned = shell->processes_spawned();
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].program, "/bin/sh");
    EXPECT_EQ(spawned[0].args, (std::vector<std::string>{script.string()}));
    EXPECT_EQ(shell->exits(), (std::vector<int>{0}));

    // What the started script then does: the new version takes the executable's place.
    ASSERT_EQ(run_tool({spawned[0].program, spawned[0].args[0]}), 0);
    EXPECT_EQ(read_file(exe), kNewExecutable);
    EXPECT_FALSE(std::filesystem::exists(folder / "dorvexa_update_new"));
    EXPECT_FALSE(std::filesystem::exists(script));
}

TEST_F(PortableUpdate, UpToDateTellsTheUserUnlessSilent) {
    make_portable_copy();
    serve("v0.1.8", serve_package());
    CapturedLines lines;
    EXPECT_FALSE(check(false, &lines));
    EXPECT_EQ(lines.out,
              (std::vector<std::string>{
                  "[updater] 便携版检查：0.1.8 → 0.1.8（min_version=None，强制=false）"}));
    ASSERT_EQ(shell->dialogs().size(), 1u);
    EXPECT_EQ(shell->dialogs()[0].message, "当前已是最新版本。");

    EXPECT_FALSE(check(true, &lines));
    EXPECT_EQ(shell->dialogs().size(), 1u) << "silent: no dialog";
    EXPECT_FALSE(shell->window("update-progress"));
    EXPECT_EQ(server.requests(), (std::vector<std::string>{kManifestPath, kManifestPath}))
        << "no download";
}

TEST_F(PortableUpdate, TheCheckAndTheDownloadGoThroughTheDesktopsProxy) {
    make_portable_copy();
    // The update host's name resolves nowhere: only the proxy (this server) reaches it.
    const std::string remote = "http://updates.dorvexa.invalid";
    config.portable_manifest_url = remote + kManifestPath;
    const auto package = signed_package(make_zip({{"dorvexa", kNewExecutable}}));
    server.set_route(remote + "/pkg/dorvexa.zip", HttpRoute::ok(package.bytes));
    server.set_route(remote + kManifestPath,
                     HttpRoute::ok(manifest("0.2.0", remote + "/pkg/dorvexa.zip", package.signature).dump()));
    shell->set_proxies(std::vector<std::string>{server.url("")});
    shell->answer_dialogs({true});

    CapturedLines lines;
    EXPECT_TRUE(check(false, &lines)) << fmt::format("{}", fmt::join(lines.out, "\n"));
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{remote + kManifestPath, remote + "/pkg/dorvexa.zip"}));
    EXPECT_EQ(shell->proxy_lookups(),
              (std::vector<std::string>{remote + kManifestPath, remote + "/pkg/dorvexa.zip"}));
}

TEST_F(PortableUpdate, AFailedProxyLookupFailsTheCheckWithItsText) {
    make_portable_copy();
    serve("0.2.0", serve_package());
    shell->set_proxies(fail("no resolver here"));
    CapturedLines lines;
    EXPECT_FALSE(check(false, &lines));
    EXPECT_TRUE(server.requests().empty());
    ASSERT_EQ(shell->dialogs().size(), 1u);
    EXPECT_NE(shell->dialogs()[0].message.find("no resolver here"), std::string::npos)
        << shell->dialogs()[0].message;
}

TEST_F(PortableUpdate, DecliningEndsTheCheckQuietly) {
    const auto exe = make_portable_copy();
    serve("vv0.2.0", serve_package());
    shell->answer_dialogs({false});
    CapturedLines lines;
    EXPECT_FALSE(check(true, &lines));  // the question comes at start-up too
    EXPECT_EQ(lines.out.size(), 1u);
    ASSERT_EQ(shell->dialogs().size(), 1u);
    EXPECT_EQ(shell->dialogs()[0].message,
              "发现新版本 0.2.0（当前 0.1.8）\n\n修复若干问题\n\n是否立即下载并安装？");
    EXPECT_FALSE(shell->window("update-progress"));
    EXPECT_TRUE(shell->processes_spawned().empty());
    EXPECT_FALSE(std::filesystem::exists(exe.parent_path() / "dorvexa_update_new"));
}

TEST_F(PortableUpdate, AForcedUpdateBelowTheCurrentVersionInstallsTheLowerVersion) {
    make_portable_copy();
    serve("0.1.5", serve_package(), [](Json& m) {
        m["min_version"] = "0.2.0";
        m.erase("notes");
    });
    shell->answer_dialogs({true});
    CapturedLines lines;
    ASSERT_TRUE(check(false, &lines));
    EXPECT_EQ(lines.out.front(),
              "[updater] 便携版检查：0.1.8 → 0.1.5（min_version=Some(\"0.2.0\")，强制=true）");
    const auto dialogs = shell->dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "必须更新");
    EXPECT_EQ(dialogs[0].kind, DialogKind::warning);
    EXPECT_EQ(dialogs[0].message, "当前版本过低，需升级到 0.1.5 后才能继续使用\n\n（无更新说明）");
    EXPECT_EQ(dialogs[0].ok_label, std::optional<std::string>("立即升级"));
    EXPECT_FALSE(dialogs[0].cancel_label);
    EXPECT_EQ(shell->window("update-progress")->description.title, "正在下载更新 0.1.5");
}

TEST_F(PortableUpdate, ClosingTheForcedDialogEndsTheCheck) {
    make_portable_copy();
    serve("0.2.0", serve_package(), [](Json& m) { m["min_version"] = "0.2.0"; });
    shell->answer_dialogs({false});
    EXPECT_FALSE(check(false));
    EXPECT_EQ(shell->dialogs().at(0).title, "必须更新");
    EXPECT_TRUE(shell->processes_spawned().empty());
}

TEST_F(PortableUpdate, MinVersionIsParsedUnchanged) {
    make_portable_copy();
    serve("0.1.8", serve_package(), [](Json& m) { m["min_version"] = "v0.2.0"; });
    CapturedLines lines;
    EXPECT_FALSE(check(true, &lines));
    EXPECT_EQ(
        lines.out,
        (std::vector<std::string>{
            "[updater] 便携版检查：0.1.8 → 0.1.8（min_version=Some(\"v0.2.0\")，强制=false）"}));
    EXPECT_TRUE(shell->dialogs().empty());
}

TEST_F(PortableUpdate, BuildMetadataCountsAsAnUpdate) {
    make_portable_copy();
    serve("0.1.8+1", serve_package());
    shell->answer_dialogs({false});
    CapturedLines lines;
    check(false, &lines);
    EXPECT_EQ(lines.out.front(),
              "[updater] 便携版检查：0.1.8 → 0.1.8+1（min_version=None，强制=false）");
    EXPECT_EQ(shell->dialogs().at(0).message,
              "发现新版本 0.1.8+1（当前 0.1.8）\n\n修复若干问题\n\n是否立即下载并安装？");
}

TEST_F(PortableUpdate, NoLengthGivesTheIndeterminateDisplay) {
    make_portable_copy();
    auto package = serve_package();
    server.set_route("/pkg/dorvexa.zip",
                     HttpRoute::ok(package.bytes).length_mode(HttpRoute::Length::chunked));
    serve("0.2.0", package);
    shell->answer_dialogs({true});
    ASSERT_TRUE(check(false));
    const auto scripts = shell->window("update-progress")->scripts;
    ASSERT_GE(scripts.size(), 2u);
    EXPECT_TRUE(scripts.front().starts_with("window.setProgressIndeterminate(")) << scripts.front();
}

TEST_F(PortableUpdate, EnvironmentVariablesOfTheInstallerPathHaveNoEffect) {
    make_portable_copy();
    serve("0.2.0", serve_package());
    shell->set_env("DORVEXA_AUTO_INSTALL", "1");
    shell->set_env("DORVEXA_UPDATE_ENDPOINT", "http://127.0.0.1:1/elsewhere.json");
    shell->answer_dialogs({false});
    EXPECT_FALSE(check(false));
    EXPECT_EQ(shell->dialogs().size(), 1u) << "the question is still asked";
}

TEST_F(PortableUpdate, TheWindowsFormWritesTheBatchScriptAndStartsCmd) {
    config.portable_target = &updater::windows_portable_target();
    const auto exe = make_portable_copy("Dorvexa.exe", "100% portable");
    auto package = signed_package(
        make_zip({{"readme.txt", "r"}, {"bin/Tool.EXE", "tool"}, {"app.exe", "app"}}));
    server.set_route("/pkg/dorvexa.zip", HttpRoute::ok(package.bytes));
    serve_manifest(kManifestPath, manifest("0.2.0", server.url("/pkg/dorvexa.zip"),
                                           package.signature, "windows-x86_64"));
    shell->answer_dialogs({true});
    ASSERT_TRUE(check(false));

    const auto folder = exe.parent_path();
    EXPECT_EQ(read_file(folder / "dorvexa_update_new.exe"), "tool");
    const std::string new_path = (folder / "dorvexa_update_new.exe").string();
    auto doubled = [](std::string s) {
        std::string out;
        for (char c : s)
            out += c == '%' ? std::string("%%") : std::string(1, c);
        return out;
    };
    EXPECT_EQ(read_file(folder / "dorvexa_update.cmd"),
              "@echo off\r\nping -n 2 127.0.0.1 >nul\r\nmove /y \"" + doubled(new_path) + "\" \"" +
                  doubled(exe.string()) + "\"\r\nstart \"\" \"" + doubled(exe.string()) +
                  "\"\r\ndel \"%~f0\"\r\n");
    const auto spawned = shell->processes_spawned();
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].program, "cmd");
    EXPECT_EQ(spawned[0].args,
              (std::vector<std::string>{"/C", (folder / "dorvexa_update.cmd").string()}));
    EXPECT_EQ(spawned[0].creation_flags, 0x08000000u);
}

// Every failure: one line, the dialog unless silent, the program goes on with nothing
// beside the executable and no progress window left on screen.
TEST_F(PortableUpdate, FailuresAreReportedAndLeaveNothingBehind) {
    struct Case {
        std::string name;
        std::function<void(PortableUpdate&)> setup;
        std::string error;  // the error text, or its start when it ends with "…"
        bool downloads;
    };
    const std::string manifest_url = server.url(kManifestPath);
    const std::vector<Case> cases = {
        {"server error",
         [](PortableUpdate& t) { t.server.set_route(kManifestPath, HttpRoute::with_status(500)); },
         "HTTP status 500 for " + manifest_url, false},
        {"not json",
         [](PortableUpdate& t) { t.server.set_route(kManifestPath, HttpRoute::ok("<html>")); },
         "更新清单解析失败: …", false},
        {"no entry",
         [](PortableUpdate& t) {
             t.serve("0.2.0", t.serve_package(), [](Json& m) { m.erase("platforms"); });
         },
         "清单缺少 linux-x86_64 条目（本版本无 Linux 更新）", false},
        {"no url",
         [](PortableUpdate& t) {
             t.serve("0.2.0", t.serve_package(),
                     [](Json& m) { m["platforms"]["linux-x86_64"]["url"] = 5; });
         },
         "清单缺少下载地址", false},
        {"remote version with spaces",
         [](PortableUpdate& t) { t.serve(" 0.2.0", t.serve_package()); }, "远端版本解析失败: …",
         false},
        {"signature of another key",
         [](PortableUpdate& t) {
             const auto [pub, key] = minisign_new_key_pair(t.dir.path());
             auto package = t.serve_package();
             t.serve("0.2.0", signed_package(package.bytes, key));
         },
         "更新包签名校验失败: the signature was made with key …", true},
        {"package changed",
         [](PortableUpdate& t) {
             auto package = t.serve_package();
             t.serve("0.2.0", package);
             package.bytes[package.bytes.size() / 2] ^= 1;
             t.server.set_route("/pkg/dorvexa.zip", HttpRoute::ok(package.bytes));
         },
         "更新包签名校验失败: the signature does not match the data", true},
        {"signature not base64",
         [](PortableUpdate& t) {
             auto package = t.serve_package();
             package.signature = "%%%";
             t.serve("0.2.0", package);
         },
         "invalid base64: …", true},
        {"package gone",
         [](PortableUpdate& t) {
             t.serve("0.2.0", t.serve_package());
             t.server.set_route("/pkg/dorvexa.zip", HttpRoute::with_status(404));
         },
         "HTTP status 404 for …", true},
        {"package stalls",
         [](PortableUpdate& t) {
             auto package = t.serve_package();
             t.serve("0.2.0", package);
             t.server.set_route("/pkg/dorvexa.zip",
                                HttpRoute::ok(package.bytes).writes(100).stalling_after(200));
         },
         "request to … failed: no data received for 700 ms", true},
        {"no executable entry",
         [](PortableUpdate& t) {
             t.serve("0.2.0", t.serve_package({{"readme.txt", "r"}, {"dorvexa.exe", "w"}}));
         },
         "更新包中未找到 exe", true},
        {"not an archive",
         [](PortableUpdate& t) {
             auto package = signed_package("not a zip archive");
             t.server.set_route("/pkg/dorvexa.zip", HttpRoute::ok(package.bytes));
             t.serve("0.2.0", package);
         },
         "更新包解压失败: …", true},
    };
    auto matches = [](const std::string& text, const std::string& expected) {
        const auto dots = expected.find("…");
        if (dots == std::string::npos)
            return text == expected;
        return text.starts_with(expected.substr(0, dots)) &&
               text.ends_with(expected.substr(dots + std::string("…").size()));
    };
    for (const bool silent : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (silent ? " (silent)" : ""));
            auto t_shell = FakeShell::create();
            std::swap(shell, t_shell);
            const auto exe = make_portable_copy();
            c.setup(*this);
            shell->answer_dialogs({true});
            CapturedLines lines;
            EXPECT_FALSE(check(silent, &lines));

            ASSERT_FALSE(lines.out.empty());
            const std::string prefix = "[updater] 便携版更新失败: ";
            ASSERT_TRUE(lines.out.back().starts_with(prefix)) << lines.out.back();
            const std::string error = lines.out.back().substr(prefix.size());
            EXPECT_TRUE(matches(error, c.error)) << error;
            EXPECT_TRUE(lines.err.empty()) << "the thread writes nothing for this path";

            const auto dialogs = shell->dialogs();
            const auto failure = std::find_if(dialogs.begin(), dialogs.end(), [](const auto& d) {
                return d.kind == DialogKind::error;
            });
            if (silent) {
                EXPECT_EQ(failure, dialogs.end());
            } else {
                ASSERT_NE(failure, dialogs.end());
                EXPECT_EQ(failure->title, "软件更新");
                EXPECT_EQ(failure->message,
                          "检查更新失败：" + error + "\n\n请稍后重试，或到官网重新下载最新版。");
            }
            EXPECT_EQ(shell->all_windows().size(), c.downloads ? 1u : 0u);
            EXPECT_FALSE(shell->window("update-progress")) << "the progress window is closed again";
            EXPECT_TRUE(shell->processes_spawned().empty());
            EXPECT_TRUE(shell->exits().empty());
            EXPECT_FALSE(std::filesystem::exists(exe.parent_path() / "dorvexa_update_new"));
            EXPECT_FALSE(std::filesystem::exists(exe.parent_path() / "dorvexa_update.sh"));
            EXPECT_EQ(read_file(exe), "the running executable");
            std::swap(shell, t_shell);
        }
    }
}

TEST_F(PortableUpdate, AFailedStartLeavesTheFilesAndRunsOn) {
    const auto exe = make_portable_copy();
    serve("0.2.0", serve_package());
    shell->answer_dialogs({true});
    shell->fail_spawn("No such file or directory");
    CapturedLines lines;
    EXPECT_FALSE(check(false, &lines));
    EXPECT_EQ(lines.out.back(), "[updater] 便携版更新失败: No such file or directory");
    EXPECT_TRUE(std::filesystem::exists(exe.parent_path() / "dorvexa_update_new"));
    EXPECT_TRUE(std::filesystem::exists(exe.parent_path() / "dorvexa_update.sh"));
    EXPECT_EQ(read_file(exe), "the running executable");
    EXPECT_TRUE(shell->exits().empty());
}

}  // namespace
}  // namespace dorvexa::testing
