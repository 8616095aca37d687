// The portable update's heavy steps with a 100 MiB package (or the size given) from a loopback
// server, side by side with the tools people would use by hand: the download against `curl`, the
// signature check against `minisign -V`, and the whole portable update's peak memory against the
// package size. Run by hand: update_download_bench [megabytes]. Ratios come last.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/fd.h"
#include "base/http_client.h"
#include "base/minisign.h"
#include "support/fake_shell.h"
#include "support/update_fixtures.h"
#include "updater/portable_update.h"

extern char** environ;

namespace {

using namespace dorvexa;
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 7;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds of this process so far, every thread, user and system.
double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto sec = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs argv and waits; the child's peak resident size in KiB through `max_rss_kib`.
int run(const std::vector<std::string>& argv, long* max_rss_kib = nullptr) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) < 0)
        return -1;
    if (max_rss_kib)
        *max_rss_kib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int free_port() {
    const Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// python3's http.server over a folder, on 127.0.0.1, ended when this goes.
class FolderServer {
  public:
    FolderServer(const std::filesystem::path& folder) : m_port(free_port()) {
        const std::string port = std::to_string(m_port);
        const std::string dir = folder.string();
        const char* argv[] = {"python3",   "-m",          "http.server", port.c_str(), "--bind",
                              "127.0.0.1", "--directory", dir.c_str(),   nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnp(&m_pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 200; ++i) {  // up to 10 s for the server to listen
            const Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<std::uint16_t>(m_port));
            const bool up =
                ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            if (up)
                return;
            ::usleep(50'000);
        }
        std::fprintf(stderr, "the loopback server did not start\n");
        std::exit(1);
    }
    ~FolderServer() {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::string url(const std::string& name) const {
        return fmt::format("http://127.0.0.1:{}/{}", m_port, name);
    }

  private:
    int m_port;
    pid_t m_pid = 0;
};

// The portable update from start to hand-over, in a process of its own so that its peak
// memory is its own: argv = --portable-run manifest-url folder public-key-base64.
int portable_run(const std::string& manifest_url, const std::filesystem::path& folder,
                 const std::string& key) {
    auto shell = testing::FakeShell::create();
    shell->set_current_exe(folder / "dorvexa");
    shell->answer_dialogs({true});
    updater::UpdateConfig config;
    config.portable_manifest_url = manifest_url;
    config.public_key = key;
    config.portable_target = &updater::linux_portable_target();
    try {
        updater::run_portable_update(shell->handle(), true, config);
    } catch (const testing::FakeExit&) {
        return 0;  // handed over
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--portable-run")
        return portable_run(argv[2], argv[3], argv[4]);
    const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 100;
    const std::size_t size = megabytes << 20;

    testing::TempDir dir;
    const auto site = dir / "site";
    std::filesystem::create_directories(site / "kelmoraAPP");

    // An incompressible executable, stored in a zip package as the portable path expects.
    std::fprintf(stderr, "preparing a %zu MB package…\n", megabytes);
    std::string exe(size, '\0');
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t r = random();
        std::memcpy(exe.data() + i, &r, 8);
    }
    testing::write_file(dir / "content" / "dorvexa", exe);
    if (run({"zip", "-q", "-0", "-j", (site / "package.zip").string(),
             (dir / "content" / "dorvexa").string()}) != 0)
        return 1;
    exe.clear();
    exe.shrink_to_fit();
    const auto package_file = site / "package.zip";
    const auto sig_file = dir / "package.zip.minisig";
    if (run({"minisign", "-S", "-q", "-s", testing::test_secret_key_file().string(), "-m",
             package_file.string(), "-x", sig_file.string()}) != 0)
        return 1;
    const std::string signature_text = testing::read_file(sig_file);
    const std::uint64_t package_size = std::filesystem::file_size(package_file);

    FolderServer server(site);
    const std::string package_url = server.url("package.zip");

    // Download: the program's client into memory, as the portable path holds it; the same
    // client discarding the bytes (the transfer alone); and curl, which discards them too.
    std::vector<double> ours;
    std::vector<double> transfer_only;
    std::vector<double> theirs;
    std::vector<double> ours_cpu;
    // The buffer the portable path downloads into, sized once from the stated length.
    http::BodyBuffer package;
    const auto ours_once = [&](bool keep) -> bool {
        package.release();
        http::Client client;
        const double cpu_start = cpu_seconds();
        const auto start = Clock::now();
        auto done = client.get_streamed(package_url, {[&](const http::ResponseHead& head) {
                                                          if (keep && head.content_length)
                                                              package.reserve(*head.content_length);
                                                      },
                                                      [&](std::span<const std::uint8_t> chunk) {
                                                          if (keep)
                                                              package.append(chunk);
                                                      }});
        (keep ? ours : transfer_only).push_back(seconds_since(start));
        if (keep)
            ours_cpu.push_back(cpu_seconds() - cpu_start);
        if (!done || (keep && package.size() != package_size)) {
            std::fprintf(stderr, "download failed: %s\n",
                         done ? "short" : done.error().message.c_str());
            return false;
        }
        return true;
    };
    const auto curl_once = [&]() -> bool {
        const auto start = Clock::now();
        const bool ok = run({"curl", "-s", "-f", "-o", "/dev/null", package_url}) == 0;
        theirs.push_back(seconds_since(start));
        return ok;
    };
    // Each round runs the three in another order, so that none always comes first after the
    // server has sent the file once.
    const std::function<bool()> subjects[] = {[&] { return ours_once(true); }, curl_once,
                                              [&] { return ours_once(false); }};
    for (int round = 0; round < kRounds; ++round)
        for (int i = 0; i < 3; ++i)
            if (!subjects[(round + i) % 3]())
                return 1;
    // The last download kept is the one verified below.
    if (!ours_once(true))
        return 1;
    ours.pop_back();
    ours_cpu.pop_back();
    const double download_cpu = median(ours_cpu);
    const double download_ours = median(ours);
    const double download_transfer = median(transfer_only);
    const double download_curl = median(theirs);

    // Verification: parse the key and signature and verify the bytes, against minisign -V.
    ours.clear();
    theirs.clear();
    const std::string key_file_text = testing::read_file(testing::test_public_key_file());
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        auto key = minisign::parse_public_key(key_file_text);
        auto sig = minisign::parse_signature(signature_text);
        auto verified = key && sig ? minisign::verify(*key, *sig, package.bytes())
                                   : Result<void>(fail("parse"));
        ours.push_back(seconds_since(start));
        if (!verified) {
            std::fprintf(stderr, "verification failed: %s\n", verified.error().message.c_str());
            return 1;
        }
        const auto tool_start = Clock::now();
        if (run({"minisign", "-V", "-q", "-p", testing::test_public_key_file().string(), "-m",
                 package_file.string(), "-x", sig_file.string()}) != 0)
            return 1;
        theirs.push_back(seconds_since(tool_start));
    }
    const double verify_ours = median(ours);
    const double verify_tool = median(theirs);
    package.release();

    // The whole portable update in a process of its own: manifest, download, verification,
    // extraction, the files written beside the executable.
    Json manifest = {
        {"version", "0.2.0"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", package_url}, {"signature", testing::base64_encode(signature_text)}}}}}};
    testing::write_file(site / "kelmoraAPP" / "portable-latest.json", manifest.dump());
    std::filesystem::create_directories(dir / "copy");
    testing::write_file(dir / "copy" / "dorvexa", "old");
    long peak_kib = 0;
    const auto run_start = Clock::now();
    if (run({"/proc/self/exe", "--portable-run", server.url("kelmoraAPP/portable-latest.json"),
             (dir / "copy").string(), testing::test_public_key_base64()},
            &peak_kib) != 0) {
        std::fprintf(stderr, "the portable update did not hand over\n");
        return 1;
    }
    const double portable_seconds = seconds_since(run_start);
    const double peak_mib = static_cast<double>(peak_kib) / 1024.0;
    const double package_mib = static_cast<double>(package_size) / (1024.0 * 1024.0);

    double load[3] = {0, 0, 0};
    (void)::getloadavg(load, 3);
    std::printf("package: %.1f MiB, median of %d interleaved rounds, load %.2f %.2f %.2f\n",
                package_mib, kRounds, load[0], load[1], load[2]);
    std::printf("download   program %.3f s (%.0f MiB/s)   curl %.3f s (%.0f MiB/s)\n",
                download_ours, package_mib / download_ours, download_curl,
                package_mib / download_curl);
    std::printf("           the program's CPU time for it, every thread %.3f s\n", download_cpu);
    std::printf("           the program's client discarding the bytes %.3f s (%.0f MiB/s)\n",
                download_transfer, package_mib / download_transfer);
    std::printf("verify     program %.3f s   minisign -V %.3f s\n", verify_ours, verify_tool);
    std::printf("portable update (download, verify, unpack, write) %.3f s, peak RSS %.1f MiB\n",
                portable_seconds, peak_mib);
    const double throughput_ratio = download_curl / download_ours;
    std::printf("ratio download throughput program/curl: %.2f  (goal >= 0.90: %s)\n",
                throughput_ratio, throughput_ratio >= 0.9 ? "met" : "NOT met");
    std::printf("ratio download throughput, transfer alone, program/curl: %.2f\n",
                download_curl / download_transfer);
    std::printf("ratio verify time program/minisign: %.2f\n", verify_ours / verify_tool);
    std::printf(
        "ratio peak memory/(package + 40 MiB): %.2f  (goal <= 1.00: %s; %.2f of the package "
        "alone)\n",
        peak_mib / (package_mib + 40.0), peak_mib <= package_mib + 40.0 ? "met" : "NOT met",
        peak_mib / package_mib);
    return 0;
}
