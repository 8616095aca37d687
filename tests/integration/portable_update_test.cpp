/*
 * Runs the portable update check on the test thread against a local HTTP server and a fake shell.
 * It covers the manifest fetch, the question dialog, the signed package download with its progress
 * window and the extraction of the new executable, through to the hand-over. The hand-over writes
 * a new executable and a script beside the running copy under one random suffix, starts the script
 * and exits with code 0. A failure table checks that each error gives one output line and an error
 * dialog unless silent, and leaves no hand-over files, progress window, process or exit. Further
 * cases cover proxies, forced updates, planted links and a memory bound.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <fstream>

#include "build_settings.h"
#include "support/updater_test_env.h"
#include "updater/check_for_update.h"
#include "updater/posix_update_script.h"

namespace dorvexa::testing {
namespace {

using platform::DialogKind;

// The manifest route on the test server; the proxy test uses the same path on a remote host.
constexpr const char* kManifestPath = "/kelmoraAPP/portable-latest.json";
// The build's package cap (DORVEXA_MAX_PACKAGE_BYTES; 64 MiB in the test presets).
constexpr std::uint64_t kPackageCap = settings::kMaxUpdatePackageBytes;

// The files in the folder whose names are `stem` + "-" + a hand-over's suffix + `extension`.
std::vector<std::filesystem::path> hand_over_files(const std::filesystem::path& folder,
                                                   const std::string& stem,
                                                   const std::string& extension = "") {
    // Prefix, extension and exact length together admit only a 16-character suffix: stem
    // dorvexa_update with .sh needs 14 + 1 + 16 + 3 = 34 characters.
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The trailing dash keeps the two stems apart: dorvexa_update_new-… does not start with
        // dorvexa_update-.
        if (name.starts_with(stem + "-") && name.ends_with(extension) &&
            name.size() == stem.size() + 1 + 16 + extension.size())
            found.push_back(entry.path());
    }
    // directory_iterator has no fixed order; sorting makes the list repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// The one such file; an empty path (and a test failure) when there is not exactly one.
std::filesystem::path hand_over_file(const std::filesystem::path& folder, const std::string& stem,
                                     const std::string& extension = "") {
    auto found = hand_over_files(folder, stem, extension);
    EXPECT_EQ(found.size(), 1u) << stem << extension;
    // Returning no path when there are several keeps the caller from picking one of them.
    return found.size() == 1 ? found[0] : std::filesystem::path();
}

// Adds to UpdaterTest the package and manifest routes for this path and a check runner that turns
// the program's exit into a return value.
class PortableUpdate : public UpdaterTest {
  public:
    // The package that holds the new executable, served at /pkg/dorvexa.zip.
    SignedPackage serve_package(const std::vector<std::pair<std::string, std::string>>& entries = {
                                    {"readme.txt", "read me"}, {"dorvexa", kNewExecutable}}) {
        // Zipped and signed with signed_package's default key; the returned signature goes into
        // the manifest.
        auto package = signed_package(make_zip(entries));
        server.set_route("/pkg/dorvexa.zip", HttpRoute::ok(package.bytes).writes(4096));
        return package;
    }

    void serve(
        const std::string& version, const SignedPackage& package,
        const std::function<void(Json&)>& edit = [](Json&) {}) {
        // The manifest points at the package route and carries the package's signature; edit lets
        // a case change it before it is served.
        Json m = manifest(version, server.url("/pkg/dorvexa.zip"), package.signature);
        edit(m);
        serve_manifest(kManifestPath, m);
    }

    // Runs the check on this thread; true when it ended the program (FakeExit).
    bool check(bool silent, CapturedLines* lines = nullptr) {
        // Set only when the check ends the program, which the fake shell signals by throwing
        // FakeExit.
        bool exited = false;
        auto captured = capture_lines([&] {
            try {
                auto done = updater::check_for_update(shell->handle(), silent, config);
                EXPECT_TRUE(done) << done.error().message;  // the portable path never fails
            } catch (const FakeExit& e) {
                // The portable hand-over exits with code 0 and asks for no restart.
                EXPECT_EQ(e.code, 0);
                EXPECT_FALSE(e.restart);
                exited = true;
            }
        });
        // The captured lines are copied out only when the caller asked for them.
        if (lines)
            *lines = captured;
        return exited;
    }

    // A runnable shell script, so the spawned script can really be run and its result read back.
    static constexpr const char* kNewExecutable = "#!/bin/sh\necho the new version\n";
};

TEST_F(PortableUpdate, InstallsANewerRelease) {
    const auto exe = make_portable_copy();
    serve("0.2.0", serve_package());
    // One yes, for the install question.
    shell->answer_dialogs({true});

    CapturedLines lines;
    ASSERT_TRUE(check(false, &lines));

    // One line for the check with both versions and one before the restart.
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
    // Until the script runs, the executable keeps its old content; only new files are written
    // beside it.
    EXPECT_EQ(read_file(exe), "the running executable");
    const auto new_executable = hand_over_file(folder, "dorvexa_update_new");
    EXPECT_EQ(read_file(new_executable), kNewExecutable);
    struct stat st{};
    ASSERT_EQ(::stat(new_executable.c_str(), &st), 0);
    // The new executable is made runnable: exactly 0755 once the file-type bits are masked off.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    const auto script = hand_over_file(folder, "dorvexa_update", ".sh");
    // dorvexa_update- is 15 characters and dorvexa_update_new- is 19, so both substrings are the
    // 16-character suffix.
    EXPECT_EQ(script.filename().string().substr(15, 16),
              new_executable.filename().string().substr(19, 16))
        << "one suffix for the files of one hand-over";
    // The script is exactly the generator's output for the new executable, the target and the
    // script's own path.
    EXPECT_EQ(read_file(script),
              updater::posix_update_script(new_executable.string(), exe.string(), script.string()));
    // No file ending in .part and no write probe are left in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
    EXPECT_FALSE(std::filesystem::exists(folder / ".qv_write_probe"));

    const auto spawned = shell->processes_spawned();
    ASSERT_EQ(spawned.size(), 1u);
    // The script is run by /bin/sh from its path, then the program exits once with code 0.
    EXPECT_EQ(spawned[0].program, "/bin/sh");
    EXPECT_EQ(spawned[0].args, (std::vector<std::string>{script.string()}));
    EXPECT_EQ(shell->exits(), (std::vector<int>{0}));

    // What the started script then does: the new version takes the executable's place.
    ASSERT_EQ(run_tool({spawned[0].program, spawned[0].args[0]}), 0);
    EXPECT_EQ(read_file(exe), kNewExecutable);
    EXPECT_FALSE(std::filesystem::exists(new_executable));
    EXPECT_FALSE(std::filesystem::exists(script));
}

TEST_F(PortableUpdate, TwoHandOversAtOnceWriteFilesOfTheirOwn) {
    const auto exe = make_portable_copy();
    serve("0.2.0", serve_package());
    // One yes per check; the first check's exit is caught, so the second runs in the same process.
    shell->answer_dialogs({true, true});
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(check(false));
    const auto folder = exe.parent_path();
    const auto executables = hand_over_files(folder, "dorvexa_update_new");
    const auto scripts = hand_over_files(folder, "dorvexa_update", ".sh");
    ASSERT_EQ(executables.size(), 2u);
    ASSERT_EQ(scripts.size(), 2u);
    const auto spawned = shell->processes_spawned();
    ASSERT_EQ(spawned.size(), 2u);
    // Each spawn names a different script.
    EXPECT_NE(spawned[0].args, spawned[1].args);
    for (const auto& script : scripts) {
        const std::string text = read_file(script);
        // Counts the new executables whose path appears in this script; a script naming both would
        // count 2.
        const auto own = std::count_if(executables.begin(), executables.end(), [&](const auto& e) {
            return text.find(e.string()) != std::string::npos;
        });
        EXPECT_EQ(own, 1) << "each script moves its own new executable:\n" << text;
    }
    for (const auto& e : executables)
        EXPECT_EQ(read_file(e), kNewExecutable);
}

TEST_F(PortableUpdate, ARenamedCopyTakesTheExecutableFileOfThePackage) {
    const auto exe = make_portable_copy("Dorvexa-0.1.8");
    // The package's executable sits in a subfolder under another name, mode 0755 beside a 0644
    // readme; no entry carries the copy's own name.
    auto package = signed_package(make_zip_with_modes(
        {{"readme.txt", "read me", 0644}, {"Dorvexa-0.2.0/Dorvexa-0.2.0", kNewExecutable, 0755}}));
    server.set_route("/pkg/dorvexa.zip", HttpRoute::ok(package.bytes));
    serve("0.2.0", package);
    shell->answer_dialogs({true});

    ASSERT_TRUE(check(false));
    const auto spawned = shell->processes_spawned();
    ASSERT_EQ(spawned.size(), 1u);
    ASSERT_EQ(run_tool({spawned[0].program, spawned[0].args[0]}), 0);
    EXPECT_EQ(read_file(exe), kNewExecutable);
    // The old file name is kept; only the content changes.
    EXPECT_EQ(exe.filename(), "Dorvexa-0.1.8");
}

TEST_F(PortableUpdate, UpToDateTellsTheUserUnlessSilent) {
    make_portable_copy();
    // A leading v on the remote version is accepted, and 0.1.8 equals the current 0.1.8, so there
    // is nothing to install.
    serve("v0.1.8", serve_package());
    CapturedLines lines;
    EXPECT_FALSE(check(false, &lines));
    EXPECT_EQ(lines.out,
              (std::vector<std::string>{
                  "[updater] 便携版检查：0.1.8 → 0.1.8（min_version=None，强制=false）"}));
    ASSERT_EQ(shell->dialogs().size(), 1u);
    EXPECT_EQ(shell->dialogs()[0].message, "当前已是最新版本。");

    // Silent adds no dialog and no progress window, and neither call downloads the package.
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
    server.set_route(
        remote + kManifestPath,
        HttpRoute::ok(manifest("0.2.0", remote + "/pkg/dorvexa.zip", package.signature).dump()));
    // The shell names the test server as the proxy for every address, so both requests reach it
    // carrying the remote address in full.
    shell->set_proxies(std::vector<std::string>{server.url("")});
    shell->answer_dialogs({true});

    CapturedLines lines;
    EXPECT_TRUE(check(false, &lines)) << fmt::format("{}", fmt::join(lines.out, "\n"));
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{remote + kManifestPath, remote + "/pkg/dorvexa.zip"}));
    // One proxy lookup per request, for its exact address.
    EXPECT_EQ(shell->proxy_lookups(),
              (std::vector<std::string>{remote + kManifestPath, remote + "/pkg/dorvexa.zip"}));
}

TEST_F(PortableUpdate, AFailedProxyLookupFailsTheCheckWithItsText) {
    make_portable_copy();
    serve("0.2.0", serve_package());
    // The lookup fails before any request is made; its text ends up in the error dialog.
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
    // A doubled v still reads as 0.2.0, as the dialog message shows.
    serve("vv0.2.0", serve_package());
    shell->answer_dialogs({false});
    CapturedLines lines;
    EXPECT_FALSE(check(true, &lines));  // the question comes at start-up too
    // Only the check line: declining writes nothing more and downloads nothing.
    EXPECT_EQ(lines.out.size(), 1u);
    ASSERT_EQ(shell->dialogs().size(), 1u);
    EXPECT_EQ(shell->dialogs()[0].message,
              "发现新版本 0.2.0（当前 0.1.8）\n\n修复若干问题\n\n是否立即下载并安装？");
    EXPECT_FALSE(shell->window("update-progress"));
    EXPECT_TRUE(shell->processes_spawned().empty());
    EXPECT_TRUE(hand_over_files(exe.parent_path(), "dorvexa_update_new").empty());
}

TEST_F(PortableUpdate, AForcedUpdateBelowTheCurrentVersionInstallsTheLowerVersion) {
    make_portable_copy();
    // A min_version above the current 0.1.8 forces the update even though 0.1.5 is lower than the
    // current; without notes the dialog shows a placeholder.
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
    // No cancel label: the forced dialog offers only the upgrade.
    EXPECT_FALSE(dialogs[0].cancel_label);
    EXPECT_EQ(shell->window("update-progress")->description.title, "正在下载更新 0.1.5");
}

TEST_F(PortableUpdate, ClosingTheForcedDialogEndsTheCheck) {
    make_portable_copy();
    serve("0.2.0", serve_package(), [](Json& m) { m["min_version"] = "0.2.0"; });
    // Closing counts as the false answer, and the check ends without downloading.
    shell->answer_dialogs({false});
    EXPECT_FALSE(check(false));
    EXPECT_EQ(shell->dialogs().at(0).title, "必须更新");
    EXPECT_TRUE(shell->processes_spawned().empty());
}

TEST_F(PortableUpdate, MinVersionIsParsedUnchanged) {
    make_portable_copy();
    // The v stays in the printed value and the check reports no force, so silent and up to date it
    // shows no dialog.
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
    // 0.1.8+1 differs from 0.1.8 only in build metadata, yet it is offered as new.
    serve("0.1.8+1", serve_package());
    shell->answer_dialogs({false});
    CapturedLines lines;
    // The answer is no, so the return value does not matter here.
    check(false, &lines);
    EXPECT_EQ(lines.out.front(),
              "[updater] 便携版检查：0.1.8 → 0.1.8+1（min_version=None，强制=false）");
    EXPECT_EQ(shell->dialogs().at(0).message,
              "发现新版本 0.1.8+1（当前 0.1.8）\n\n修复若干问题\n\n是否立即下载并安装？");
}

TEST_F(PortableUpdate, NoLengthGivesTheIndeterminateDisplay) {
    make_portable_copy();
    auto package = serve_package();
    // Chunked transfer sends no Content-Length, so the progress window cannot show a fraction.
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
    // Installer-path variables are set, one pointing at a closed port; the check still uses the
    // served manifest and asks its question.
    shell->set_env("DORVEXA_AUTO_INSTALL", "1");
    shell->set_env("DORVEXA_UPDATE_ENDPOINT", "http://127.0.0.1:1/elsewhere.json");
    shell->answer_dialogs({false});
    EXPECT_FALSE(check(false));
    EXPECT_EQ(shell->dialogs().size(), 1u) << "the question is still asked";
}

TEST_F(PortableUpdate, TheWindowsFormWritesTheBatchScriptAndStartsCmd) {
    // Switches the check to the Windows target, served here through a windows-x86_64 manifest
    // entry and handing over through a .cmd script.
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
    const auto new_executable = hand_over_file(folder, "dorvexa_update_new", ".exe");
    EXPECT_EQ(read_file(new_executable), "tool");
    const std::string new_path = new_executable.string();
    // Each % in a path is doubled in the batch text, since cmd expands %…% inside a script; a path
    // without % passes through unchanged.
    auto doubled = [](std::string s) {
        std::string out;
        for (char c : s)
            out += c == '%' ? std::string("%%") : std::string(1, c);
        return out;
    };
    const auto script = hand_over_file(folder, "dorvexa_update", ".cmd");
    // The script waits by pinging, moves the new file over the executable, starts it and deletes
    // itself, %~f0 being the script's own full path.
    EXPECT_EQ(read_file(script), "@echo off\r\nping -n 2 127.0.0.1 >nul\r\nmove /y \"" +
                                     doubled(new_path) + "\" \"" + doubled(exe.string()) +
                                     "\"\r\nstart \"\" \"" + doubled(exe.string()) +
                                     "\"\r\ndel \"%~f0\"\r\n");
    const auto spawned = shell->processes_spawned();
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].program, "cmd");
    // cmd runs the script with /C.
    EXPECT_EQ(spawned[0].args, (std::vector<std::string>{"/C", script.string()}));
    EXPECT_EQ(spawned[0].creation_flags, 0x08000000u);
}

// Every failure: one line, the dialog unless silent, the program goes on with nothing
// beside the executable and no progress window left on screen.
TEST_F(PortableUpdate, FailuresAreReportedAndLeaveNothingBehind) {
    struct Case {
        std::string name;
        std::function<void(PortableUpdate&)> setup;
        std::string error;  // the error text, or its start when it ends with "…"
        // True for cases that get as far as the download, where the progress window was built.
        bool downloads;
    };
    // The server's full manifest address, which appears in several expected error texts.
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
             // Without platforms there is no linux-x86_64 entry.
             t.serve("0.2.0", t.serve_package(), [](Json& m) { m.erase("platforms"); });
         },
         "清单缺少 linux-x86_64 条目（本版本无 Linux 更新）", false},
        {"no url",
         [](PortableUpdate& t) {
             // A number where the URL string should be counts as a missing address.
             t.serve("0.2.0", t.serve_package(),
                     [](Json& m) { m["platforms"]["linux-x86_64"]["url"] = 5; });
         },
         "清单缺少下载地址", false},
        {"remote version with spaces",
         [](PortableUpdate& t) { t.serve(" 0.2.0", t.serve_package()); }, "远端版本解析失败: …",
         false},
        {"signature of another key",
         [](PortableUpdate& t) {
             // A fresh key pair: the signature is well formed but made with a key other than the
             // one the updater checks against.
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
             // The served bytes now differ by one bit from the signed ones.
             t.server.set_route("/pkg/dorvexa.zip", HttpRoute::ok(package.bytes));
         },
         "更新包签名校验失败: the signature does not match the data", true},
        {"signature not base64",
         [](PortableUpdate& t) {
             // The signature is replaced by text that is not base64, so decoding fails before any
             // check.
             auto package = t.serve_package();
             package.signature = "%%%";
             t.serve("0.2.0", package);
         },
         "invalid base64: …", true},
        {"package gone",
         [](PortableUpdate& t) {
             t.serve("0.2.0", t.serve_package());
             // The manifest is fine, but the package route answers 404.
             t.server.set_route("/pkg/dorvexa.zip", HttpRoute::with_status(404));
         },
         "HTTP status 404 for …", true},
        {"package stalls",
         [](PortableUpdate& t) {
             auto package = t.serve_package();
             t.serve("0.2.0", package);
             // The package route stops sending part way, so the download ends on the idle limit
             // named in the error.
             t.server.set_route("/pkg/dorvexa.zip",
                                HttpRoute::ok(package.bytes).writes(100).stalling_after(200));
         },
         "request to … failed: no data received for 700 ms", true},
        {"no executable entry",
         [](PortableUpdate& t) {
             // The only entries are a readme and dorvexa.exe, neither taken as the Linux
             // executable.
             t.serve("0.2.0", t.serve_package({{"readme.txt", "r"}, {"dorvexa.exe", "w"}}));
         },
         "更新包中未找到可执行文件", true},
        {"executable entry damaged after signing",
         [](PortableUpdate& t) {
             // Incompressible, so stored: the damage shows only in the CRC at the entry's end,
             // after most of it has been written out.
             std::string executable(1 << 20, '\0');
             // A fixed linear congruential sequence, keeping the top byte of each state, gives the
             // same pseudo-random megabyte on every run.
             std::uint32_t state = 11;
             for (char& c : executable) {
                 state = state * 1664525u + 1013904223u;
                 c = static_cast<char>(state >> 24);
             }
             std::string zip = make_zip({{"dorvexa", executable}});
             // One byte near the end of the entry is changed before signing, so the signature
             // holds and only the entry's own check fails.
             zip[1000000] ^= 0x5A;
             auto package = signed_package(zip);
             t.server.set_route("/pkg/dorvexa.zip", HttpRoute::ok(package.bytes));
             t.serve("0.2.0", package);
         },
         "zip entry 0: …", true},
        {"not an archive",
         [](PortableUpdate& t) {
             auto package = signed_package("not a zip archive");
             t.server.set_route("/pkg/dorvexa.zip", HttpRoute::ok(package.bytes));
             t.serve("0.2.0", package);
         },
         "更新包解压失败: …", true},
        {"manifest without end",
         [](PortableUpdate& t) {
             // 64 KiB of spaces, chunked and never ended: the manifest read stops at its own
             // 1048576-byte limit instead of waiting.
             t.server.set_route(kManifestPath, HttpRoute::ok(std::string(64 * 1024, ' '))
                                                   .length_mode(HttpRoute::Length::chunked)
                                                   .without_end());
         },
         fmt::format("the response from {} is larger than the limit of 1048576 bytes",
                     manifest_url),
         false},
        {"package without end",
         [](PortableUpdate& t) {
             t.serve("0.2.0", t.serve_package());
             // No length and no end: the body keeps coming until the package cap stops it.
             t.server.set_route("/pkg/dorvexa.zip", HttpRoute::ok(std::string(256 * 1024, 'x'))
                                                        .length_mode(HttpRoute::Length::none)
                                                        .without_end());
         },
         fmt::format("the response from {} is larger than the limit of {} bytes",
                     server.url("/pkg/dorvexa.zip"), kPackageCap),
         true},
        {"package stated over the cap",
         [](PortableUpdate& t) {
             auto package = t.serve_package();
             t.serve("0.2.0", package);
             // Only the header states one byte over the cap and nothing follows, so the refusal
             // has to come from the stated length.
             t.server.set_route(
                 "/pkg/dorvexa.zip",
                 HttpRoute::ok(package.bytes).announcing_length(kPackageCap + 1).stalling_after(0));
         },
         fmt::format("the response from {} announces {} bytes, more than the limit of {} bytes",
                     server.url("/pkg/dorvexa.zip"), kPackageCap + 1, kPackageCap),
         true},
        {"executable inflating over the cap",
         [](PortableUpdate& t) {
             // Zeros: a small package whose executable would fill the memory.
             auto package = signed_package(
                 make_zip({{"readme.txt", "r"}, {"dorvexa", std::string(kPackageCap + 1, '\0')}}));
             // Zeros compress to little, so the package passes the download cap and only the
             // entry's stated size exceeds it.
             t.server.set_route("/pkg/dorvexa.zip", HttpRoute::ok(package.bytes));
             t.serve("0.2.0", package);
         },
         fmt::format("zip entry 1: its size of {} bytes is over the limit of {} bytes",
                     kPackageCap + 1, kPackageCap),
         true},
    };
    // A … in the expected text matches anything: the error must start with the text before it and
    // end with the text after it, so HTTP status 404 for … accepts any URL after that prefix.
    auto matches = [](const std::string& text, const std::string& expected) {
        const auto dots = expected.find("…");
        if (dots == std::string::npos)
            return text == expected;
        // … is three bytes in UTF-8, so the suffix starts at dots plus its size(), not dots plus
        // 1.
        return text.starts_with(expected.substr(0, dots)) &&
               text.ends_with(expected.substr(dots + std::string("…").size()));
    };
    // Every case runs twice, first with dialogs and then silent.
    for (const bool silent : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (silent ? " (silent)" : ""));
            const CaseShell case_shell(*this);
            // A fresh copy of the executable per run, so each case's folder starts empty of
            // hand-over files.
            const auto exe = make_portable_copy();
            c.setup(*this);
            // Yes to any question, so cases that get past the manifest go on to download.
            shell->answer_dialogs({true});
            CapturedLines lines;
            EXPECT_FALSE(check(silent, &lines));

            ASSERT_FALSE(lines.out.empty());
            const std::string prefix = "[updater] 便携版更新失败: ";
            ASSERT_TRUE(lines.out.back().starts_with(prefix)) << lines.out.back();
            // The error text after the fixed prefix, which the dialog must quote as well.
            const std::string error = lines.out.back().substr(prefix.size());
            EXPECT_TRUE(matches(error, c.error)) << error;
            EXPECT_TRUE(lines.err.empty()) << "the thread writes nothing for this path";

            const auto dialogs = shell->dialogs();
            // Found by kind, since the install question can come before the error dialog.
            const auto failure = std::find_if(dialogs.begin(), dialogs.end(), [](const auto& d) {
                return d.kind == DialogKind::error;
            });
            // Silent suppresses the error dialog but not the output line.
            if (silent) {
                EXPECT_EQ(failure, dialogs.end());
            } else {
                ASSERT_NE(failure, dialogs.end());
                EXPECT_EQ(failure->title, "软件更新");
                EXPECT_EQ(failure->message,
                          "检查更新失败：" + error + "\n\n请稍后重试，或到官网重新下载最新版。");
            }
            // A case that reached the download has one window in the shell's record, the progress
            // window, which the next check shows closed again.
            EXPECT_EQ(shell->all_windows().size(), c.downloads ? 1u : 0u);
            EXPECT_FALSE(shell->window("update-progress")) << "the progress window is closed again";
            EXPECT_TRUE(shell->processes_spawned().empty());
            EXPECT_TRUE(shell->exits().empty());
            EXPECT_TRUE(hand_over_files(exe.parent_path(), "dorvexa_update_new").empty());
            EXPECT_TRUE(hand_over_files(exe.parent_path(), "dorvexa_update", ".sh").empty());
            // The running executable is never touched on failure.
            EXPECT_EQ(read_file(exe), "the running executable");
        }
    }
}

TEST_F(PortableUpdate, TheNewFilesAreNeverWrittenThroughLinksPlantedBesideTheProgram) {
    const auto exe = make_portable_copy();
    const auto folder = exe.parent_path();
    const auto victim = dir / "victim";
    write_file(victim, "precious");
    // Links under the names a hand-over once used. The names it uses now take a random suffix,
    // and each file is made exclusively under a temporary name, then renamed into place.
    std::filesystem::create_symlink(victim, folder / "dorvexa_update_new");
    std::filesystem::create_symlink(victim, folder / "dorvexa_update.sh");
    serve("0.2.0", serve_package());
    shell->answer_dialogs({true});
    ASSERT_TRUE(check(false));
    // The link target was never written through.
    EXPECT_EQ(read_file(victim), "precious");
    const auto executables = hand_over_files(folder, "dorvexa_update_new");
    const auto scripts = hand_over_files(folder, "dorvexa_update", ".sh");
    ASSERT_EQ(executables.size(), 1u);
    ASSERT_EQ(scripts.size(), 1u);
    // The hand-over files are regular files, not the planted links.
    EXPECT_FALSE(std::filesystem::is_symlink(executables[0]));
    EXPECT_EQ(read_file(executables[0]), kNewExecutable);
    EXPECT_FALSE(std::filesystem::is_symlink(scripts[0]));
}

TEST_F(PortableUpdate, TheWriteProbeNeverWritesThroughALink) {
    const auto folder = dir / "program";
    const auto probe = folder / ".qv_write_probe";
    const auto victim = dir / "victim";
    std::filesystem::create_directories(folder);
    // Three states the probe name can be found in; folder_is_writable must neither follow nor be
    // stopped by any of them.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"a planted link", [&] { std::filesystem::create_symlink(victim, probe); }},
        {"a dangling link", [&] { std::filesystem::create_symlink(dir / "nothing here", probe); }},
        {"a probe left by a killed copy", [&] { write_file(probe, ""); }},
    };
    for (const auto& [name, plant] : cases) {
        SCOPED_TRACE(name);
        write_file(victim, "precious");
        plant();
        // Still writable in each case: the planted entry does not block the probe.
        EXPECT_TRUE(updater::folder_is_writable(folder));
        EXPECT_EQ(read_file(victim), "precious");
        // Writing through the dangling link would have created its target.
        EXPECT_FALSE(std::filesystem::exists(dir / "nothing here"));
        // symlink_status looks at the probe entry itself, so even a dangling link counts; the
        // probe is gone afterwards.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(probe)));
    }
}

// The peak resident size of this process in KiB, from /proc/self/status.
std::uint64_t peak_resident_kib() {
    // VmHWM is the peak resident size; substr(6) keeps the blanks and the kB unit, and stoull
    // skips the blanks and stops before the unit.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stoull(line.substr(6));
    // 0 when no VmHWM line is found.
    return 0;
}

TEST_F(PortableUpdate, AnEndlessPackageStreamKeepsMemoryBounded) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer's shadow memory grows with every byte written";
#endif
    make_portable_copy();
    auto package = serve_package();
    serve("0.2.0", package);
    // A 1 MiB body sent with no length and no end.
    server.set_route("/pkg/dorvexa.zip", HttpRoute::ok(std::string(1 << 20, 'x'))
                                             .length_mode(HttpRoute::Length::none)
                                             .without_end());
    shell->answer_dialogs({true});
    // Resets the peak, so that only this download is measured.
    std::ofstream("/proc/self/clear_refs") << "5";
    // Read after the reset, so it is the baseline for this download alone.
    const std::uint64_t before = peak_resident_kib();
    CapturedLines lines;
    EXPECT_FALSE(check(true, &lines));
    // Growth of the peak during the check, in MiB.
    const std::uint64_t grown_mib = (peak_resident_kib() - before) / 1024;

    ASSERT_FALSE(lines.out.empty());
    EXPECT_EQ(lines.out.back(),
              fmt::format("[updater] 便携版更新失败: the response from {} is larger than the limit "
                          "of {} bytes",
                          server.url("/pkg/dorvexa.zip"), kPackageCap));
    // The server would send a gigabyte; the package buffer never holds more than the cap (with
    // room for the buffer's growth and the test server's own in this process).
    EXPECT_LT(grown_mib, 4 * kPackageCap / (1024 * 1024)) << "the endless body is a gigabyte";
}

TEST_F(PortableUpdate, AFailedStartLeavesTheFilesAndRunsOn) {
    const auto exe = make_portable_copy();
    serve("0.2.0", serve_package());
    shell->answer_dialogs({true});
    // Spawning fails after both files are written; they are left in place and the error text
    // becomes the output line.
    shell->fail_spawn("No such file or directory");
    CapturedLines lines;
    EXPECT_FALSE(check(false, &lines));
    EXPECT_EQ(lines.out.back(), "[updater] 便携版更新失败: No such file or directory");
    EXPECT_EQ(hand_over_files(exe.parent_path(), "dorvexa_update_new").size(), 1u);
    EXPECT_EQ(hand_over_files(exe.parent_path(), "dorvexa_update", ".sh").size(), 1u);
    EXPECT_EQ(read_file(exe), "the running executable");
    // No exit: the program keeps running on the old executable.
    EXPECT_TRUE(shell->exits().empty());
}

}  // namespace
}  // namespace dorvexa::testing
