// The single-instance service between real processes: copies of this binary started in a
// child mode claim the instance the way the program's starts do.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/single_instance.h"

namespace dorvexa::platform::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The identifier the lock and socket names derive from; the tests expect files named after it with
// .lock and .sock suffixes.
constexpr const char* kIdentifier = "com.kelmora.desktop";

// Exit codes of the child mode.
constexpr int kHandedOver = 0;
// Exit codes 1 and 2 come from claim_child. Code 0 means the claim returned an empty handle, so
// the arguments were handed over.
constexpr int kBecameFirst = 1;
constexpr int kClaimFailed = 2;
// A first copy in "serve:N" mode exits with 10 after N hand-overs, or with 11 when 40 s pass
// first.
constexpr int kServedAll = 10;
constexpr int kServedTooFew = 11;

// The path of the running test binary, re-executed for every child and expected as the first
// handed-over argument.
std::string self_exe() {
    return fs::read_symlink("/proc/self/exe");
}

struct Child {
    pid_t pid = -1;
    // The read ends the parent keeps. The write ends belong to the child only.
    int out = -1;  // the child's standard output
    int err = -1;  // the child's standard error
};

// Starts this binary in child mode with the arguments, in the working folder. With a gate,
// the child waits until the gate opens (its write end is closed) before it does anything.
Child spawn_child(const std::vector<std::string>& args, const fs::path& cwd, int gate = -1) {
    // O_CLOEXEC keeps later children from inheriting these pipes. If they did, a read_all on an
    // earlier child could not reach end of file while a later child lived.
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return {};
    const std::string exe = self_exe();
    std::vector<std::string> all{exe, "--child"};
    all.insert(all.end(), args.begin(), args.end());
    // execv needs mutable char pointers ending in a null. They point into all, which lives until
    // the exec.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Output goes to the pipes. The originals are closed by CLOEXEC at exec, so the child
        // keeps only fds 1 and 2.
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // Exit code 127 marks a failed chdir or exec. The tests expect none of their own codes to
        // collide with it.
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        if (gate >= 0)
            setenv("DORVEXA_TEST_GATE_FD", std::to_string(gate).c_str(), 1);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    // The parent closes its copies of the write ends so that reading reaches end of file once the
    // child exits.
    close(out[1]);
    close(err[1]);
    return {pid, out[0], err[0]};
}

// Reads until end of file or error and closes the descriptor, so each child's pipes are used once.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

struct Ended {
    int code = -1;
    std::string out;
    std::string err;
};

// Waits for the child while the default main context keeps turning, so that a first copy
// living in this process answers it.
Ended wait_child(Child child, std::chrono::seconds bound = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            break;
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(2ms);
    }
    Ended ended;
    // A death by signal becomes 128 plus the signal number. A SIGKILL (9), for example, reads as
    // 137.
    ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The pipes are read only after the child exits. A child that writes more than a pipe buffer
    // would block, so output in these tests must stay small.
    ended.out = read_all(child.out);
    ended.err = read_all(child.err);
    return ended;
}

// Runs every ready source of the default main context, then sleeps 2 ms, until the predicate holds
// or the bound passes. The caller checks the outcome itself.
void turn_main_context_until(const std::function<bool()>& done, std::chrono::seconds bound = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(2ms);
    }
}

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fresh private root per test. The run folder is not created here, so that a claim has
        // to make it.
        char pattern[] = "/tmp/dorvexa-instance-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_folder = m_root / "run";
        m_work = m_root / "work";
        fs::create_directories(m_work);
    }
    void TearDown() override { fs::remove_all(m_root); }

    SingleInstanceOptions options(std::chrono::milliseconds timeout = 10s) const {
        // A claim that names its folder explicitly, with the given hand-over timeout.
        return {kIdentifier, timeout, m_folder};
    }
    // A later start of the program, handing over the arguments.
    Child start(const std::vector<std::string>& hand_over_args,
                std::chrono::milliseconds timeout = 10s, const std::string& when_first = "exit",
                int gate = -1) const {
        // The child's arguments after "--child" are FOLDER, TIMEOUT_MS and WHEN_FIRST. A 10 s
        // timeout is passed as "10000".
        std::vector<std::string> args{m_folder, std::to_string(timeout.count()), when_first};
        args.insert(args.end(), hand_over_args.begin(), hand_over_args.end());
        return spawn_child(args, m_work, gate);
    }
    std::unique_ptr<SingleInstance> claim_here() {
        // Claims the instance inside this test process. The hand-over it passes is its own, used
        // if another copy were already first.
        auto claimed = SingleInstance::claim(options(), {{"first"}, "/"});
        EXPECT_TRUE(claimed) << claimed.error().message;
        // On failure the EXPECT above records the error, and callers stop at their ASSERT on the
        // null pointer.
        return claimed ? std::move(*claimed) : nullptr;
    }

    fs::path m_root;
    fs::path m_folder;
    fs::path m_work;
};

TEST_F(SingleInstanceTest, ASecondStartHandsOverItsArgumentsAndWorkingFolder) {
    auto first = claim_here();
    ASSERT_TRUE(first);
    // The claim must make the folder owner-only, with permissions 0700.
    EXPECT_EQ(fs::status(m_folder).permissions() & fs::perms::all, fs::perms::owner_all);
    std::vector<HandOver> received;
    first->accept_hand_overs([&](const HandOver& h) { received.push_back(h); });

    // The empty argument and the one with a space check that arguments pass through unchanged,
    // with no splitting or dropping.
    const Ended second = wait_child(start({"kelmora://open?x=1", "two words", ""}));
    EXPECT_EQ(second.code, kHandedOver) << second.err;
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args,
              (std::vector<std::string>{self_exe(), "--child", m_folder, "10000", "exit",
                                        "kelmora://open?x=1", "two words", ""}));
    EXPECT_EQ(received[0].cwd, m_work.native());
}

TEST_F(SingleInstanceTest, ASecondStartWithTheLongestCommandLineTheSystemAllowsHandsOver) {
    auto first = claim_here();
    ASSERT_TRUE(first);
    std::vector<HandOver> received;
    first->accept_hand_overs([&](const HandOver& h) { received.push_back(h); });

    // As many bytes of arguments as exec takes beside this environment: each argument costs
    // its bytes, a NUL and a pointer, and none may pass the system's 128 KiB per argument.
    std::size_t environment = 0;
    for (char** e = environ; *e; ++e)
        environment += std::strlen(*e) + 1 + sizeof(char*);
    // Reserves the environment's cost and a further 4096 bytes. For example, with an ARG_MAX of
    // 2,097,152 and an environment costing 3,000, about 2,090,000 bytes remain for arguments.
    std::size_t budget = static_cast<std::size_t>(::sysconf(_SC_ARG_MAX)) - environment - 4096;
    std::vector<std::string> args;
    // Each argument has a new fill letter, so a reordering or mix-up on the way would fail the
    // comparison below. The loop stops when 1024 or fewer bytes of budget remain.
    for (char fill = 'a'; budget > 1024; ++fill) {
        const std::size_t length =
            std::min<std::size_t>(128 * 1024 - 1, budget - 1 - sizeof(char*));
        args.emplace_back(length, fill);
        budget -= length + 1 + sizeof(char*);
    }
    std::size_t total = 0;
    for (const auto& arg : args)
        total += arg.size();
    // The total must exceed 1 MiB, so the hand-over cannot fit in a small message.
    ASSERT_GT(total, 1024u * 1024u) << "far past what a frame took before";

    const Ended second = wait_child(start(args));
    EXPECT_EQ(second.code, kHandedOver) << second.err;
    ASSERT_EQ(received.size(), 1u);
    // The five leading arguments are the binary, "--child", the folder, the timeout and
    // WHEN_FIRST.
    ASSERT_EQ(received[0].args.size(), args.size() + 5);
    EXPECT_TRUE(std::equal(args.begin(), args.end(), received[0].args.begin() + 5));
    EXPECT_EQ(received[0].cwd, m_work.native());
}

TEST_F(SingleInstanceTest, ASecondStartGivesUpWhenTheRunningCopyDoesNotAnswer) {
    // Holds the lock and listens, but never takes a hand-over: a hung copy.
    auto first = claim_here();
    ASSERT_TRUE(first);
    // With a 300 ms timeout and no hand-over callback in this process, the child must give up with
    // a message on its stderr instead of waiting.
    const Ended second = wait_child(start({"x"}, 300ms));
    EXPECT_EQ(second.code, kClaimFailed);
    EXPECT_NE(second.err.find("did not answer"), std::string::npos) << second.err;
    EXPECT_NE(second.err.find("giving up"), std::string::npos) << second.err;
}

TEST_F(SingleInstanceTest, TheSocketOfAKilledCopyIsRecovered) {
    // A first copy in another process that holds the instance until it is killed.
    Child held = start({}, 10s, "hold");
    char ready = 0;
    // The single "r" byte means its claim is complete.
    ASSERT_EQ(read(held.out, &ready, 1), 1);
    kill(held.pid, SIGKILL);
    EXPECT_EQ(wait_child(held).code, 128 + SIGKILL);
    // SIGKILL leaves the socket file behind. symlink_status checks the entry itself.
    ASSERT_TRUE(fs::exists(fs::symlink_status(m_folder / "com.kelmora.desktop.sock")));

    // The next claim must recover the stale socket, become first, and then accept hand-overs on
    // it.
    auto first = claim_here();
    ASSERT_TRUE(first);
    int taken = 0;
    first->accept_hand_overs([&](const HandOver&) { ++taken; });
    EXPECT_EQ(wait_child(start({"again"})).code, kHandedOver);
    EXPECT_EQ(taken, 1);
}

TEST_F(SingleInstanceTest, AnOrderlyEndLetsTheNextStartBeFirst) {
    auto first = claim_here();
    ASSERT_TRUE(first);
    // release removes the socket file, after which a new start finds no one and becomes first
    // itself.
    first->release();
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_folder / "com.kelmora.desktop.sock")));
    EXPECT_EQ(wait_child(start({})).code, kBecameFirst);
}

// Fifty children start together. Exactly one becomes first and serves the other 49, and every
// other child hands over.
TEST_F(SingleInstanceTest, FiftySimultaneousStartsLeaveOneFirstCopy) {
    constexpr int kStarts = 50;
    // All of them wait at the gate, then claim at the same moment.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    // CLOEXEC on the write end keeps children from holding it after exec. Otherwise the gate would
    // never reach end of file.
    fcntl(gate[1], F_SETFD, FD_CLOEXEC);
    std::vector<Child> children;
    for (int i = 0; i < kStarts; ++i)
        children.push_back(
            start({std::to_string(i)}, 30s, "serve:" + std::to_string(kStarts - 1), gate[0]));
    // Closing both ends here leaves no writer, so every child's read at the gate ends and all of
    // them claim at once.
    close(gate[0]);
    close(gate[1]);
    int first = 0;
    int handed_over = 0;
    std::string first_out;
    for (auto& child : children) {
        // The first copy cannot exit before the 49 hand-overs, so waiting on the children in order
        // still ends. Each wait is bounded at 60 s.
        const Ended ended = wait_child(child, 60s);
        if (ended.code == kServedAll) {
            ++first;
            first_out = ended.out;
        } else if (ended.code == kHandedOver) {
            ++handed_over;
        } else {
            ADD_FAILURE() << "a start ended with " << ended.code << ": " << ended.err;
        }
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(handed_over, kStarts - 1);
    // Every other start's argument reached the first copy.
    EXPECT_EQ(std::count(first_out.begin(), first_out.end(), '\n'), kStarts - 1) << first_out;
}

// A client of our own protocol with raw bytes; true when the first copy closed on it.
bool closed_after_sending(const fs::path& socket_path, const std::string& bytes) {
    // Returns false when connect fails, which the caller's EXPECT counts as the socket not
    // closing.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    bool closed = false;
    // The main context turns so that the first copy, living in this process, reads the bytes and
    // reacts. A readable socket whose recv returns 0 has been closed in an orderly way.
    turn_main_context_until([&] {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            return false;
        char c;
        closed = recv(fd, &c, 1, MSG_DONTWAIT) == 0;
        return true;
    });
    close(fd);
    return closed;
}

TEST_F(SingleInstanceTest, MalformedOversizedAndTruncatedMessagesAreDropped) {
    auto first = claim_here();
    ASSERT_TRUE(first);
    int taken = 0;
    first->accept_hand_overs([&](const HandOver&) { ++taken; });
    // The socket path the service chose, used to reach it without going through a claim.
    const fs::path socket_path = first->paths().socket;

    // A correct frame whose last byte is cut off below, to make a truncated message.
    const std::string whole = *encode_hand_over({{"a"}, "/"});
    // The protocol's magic followed by four fixed bytes, which the service must reject with a
    // "more than the cap" message.
    const std::string oversized = std::string(kHandOverMagic) + std::string("\x00\x01\x00\x01", 4);
    struct Case {
        const char* what;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"malformed", "GET / HTTP/1.1\r\n\r\n", "hand-over magic"},
        {"oversized", oversized, "more than the cap"},
        {"truncated", whole.substr(0, whole.size() - 1), "closed before the message was whole"}};
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        if (std::string(c.what) == "truncated") {
            // Sent, then the sender goes away before the message is whole.
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, socket_path.c_str());
            ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            (void)send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
            // This sender closes at once, so no reply can be polled. The service is given 1 s of
            // main-context turns to notice and log.
            close(fd);
            turn_main_context_until([] { return false; }, 1s);
        } else {
            EXPECT_TRUE(closed_after_sending(socket_path, c.bytes)) << c.what;
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
        EXPECT_NE(err.find("dropped a hand-over"), std::string::npos) << c.what << ": " << err;
    }
    // None of the bad messages may reach the hand-over callback.
    EXPECT_EQ(taken, 0);
    // The first copy still takes a proper hand-over afterwards.
    EXPECT_EQ(wait_child(start({"fine"})).code, kHandedOver);
    EXPECT_EQ(taken, 1);
}

// Returns a copy of the struct, because getpwnam's result lives in static storage. Empty when the
// system has no such user.
std::optional<passwd> nobody() {
    passwd* pw = getpwnam("nobody");
    if (!pw)
        return std::nullopt;
    return *pw;
}

// Where the lock and the socket go when no folder is given: the runtime folder when it is
// private, otherwise a private folder in the user's home.
class SingleInstanceFolderTest : public SingleInstanceTest {
  protected:
    // Points TMPDIR and HOME into the test root and unsets XDG_RUNTIME_DIR, so the claim's default
    // folder choice only sees folders the test makes.
    void SetUp() override {
        SingleInstanceTest::SetUp();
        m_tmp = m_root / "tmp";
        m_home = m_root / "home";
        fs::create_directories(m_tmp);
        fs::create_directories(m_home);
        m_saved_runtime = getenv_or_empty("XDG_RUNTIME_DIR");
        m_saved_tmp = getenv_or_empty("TMPDIR");
        m_saved_home = getenv_or_empty("HOME");
        setenv("TMPDIR", m_tmp.c_str(), 1);
        setenv("HOME", m_home.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
    }
    // Puts each variable back as it was, including unset, before the base class removes the root.
    void TearDown() override {
        restore("XDG_RUNTIME_DIR", m_saved_runtime);
        restore("TMPDIR", m_saved_tmp);
        restore("HOME", m_saved_home);
        SingleInstanceTest::TearDown();
    }
    static std::optional<std::string> getenv_or_empty(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    Result<std::unique_ptr<SingleInstance>> claim_default() {
        // No folder is given, so the claim has to choose one, with a 2 s timeout.
        return SingleInstance::claim({kIdentifier, 2s, std::nullopt}, {{"x"}, "/"});
    }
    // Where the tests expect the home fallback: the identifier with "-instance" under .cache.
    fs::path private_folder() const { return m_home / ".cache" / "com.kelmora.desktop-instance"; }

    fs::path m_tmp;
    fs::path m_home;
    std::optional<std::string> m_saved_runtime;
    std::optional<std::string> m_saved_tmp;
    std::optional<std::string> m_saved_home;
};

TEST_F(SingleInstanceFolderTest, APrivateRuntimeFolderIsUsed) {
    const fs::path runtime = m_root / "runtime";
    fs::create_directory(runtime);
    // An owner-only runtime folder qualifies and gets the socket directly inside it.
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    auto claimed = claim_default();
    ASSERT_TRUE(claimed) << claimed.error().message;
    EXPECT_EQ((*claimed)->paths().socket, runtime / "com.kelmora.desktop.sock");
}

TEST_F(SingleInstanceFolderTest, WithoutARuntimeFolderAPrivateFolderInTheHomeIsMade) {
    // A umask of 0 makes the check below prove that the service sets 0700 on the folders itself,
    // since the umask would otherwise hide that.
    const mode_t old_mask = ::umask(0);
    auto claimed = claim_default();
    ::umask(old_mask);
    ASSERT_TRUE(claimed) << claimed.error().message;
    EXPECT_EQ((*claimed)->paths().folder, private_folder());
    // Both the private folder and the .cache folder made for it must be owner-only.
    for (const auto& folder : {private_folder(), private_folder().parent_path()})
        EXPECT_EQ(fs::symlink_status(folder).permissions() & fs::perms::all, fs::perms::owner_all)
            << folder;
}

TEST_F(SingleInstanceFolderTest,
       FoldersMadeFirstByAnotherUserInTheTemporaryFolderDoNotStopTheStart) {
    const auto other = nobody();
    // Handing folders to another user requires root.
    if (geteuid() != 0 || !other)
        GTEST_SKIP() << "needs root to act as another user";
    // Every name an earlier program used or might use there, taken by someone else.
    for (const std::string name :
         {"com.kelmora.desktop-" + std::to_string(geteuid()), std::string("com.kelmora.desktop"),
          std::string("com.kelmora.desktop-instance")}) {
        fs::create_directory(m_tmp / name);
        fs::permissions(m_tmp / name, fs::perms::owner_all);
        ASSERT_EQ(chown((m_tmp / name).c_str(), other->pw_uid, other->pw_gid), 0);
    }
    auto claimed = claim_default();
    ASSERT_TRUE(claimed) << claimed.error().message;
    EXPECT_EQ((*claimed)->paths().folder, private_folder());
}

TEST_F(SingleInstanceFolderTest, ARuntimeFolderOpenToOthersIsPassedOver) {
    const fs::path runtime = m_root / "runtime";
    fs::create_directory(runtime);
    // The runtime folder is 0755, open to others. The claim must fall back to the home folder and
    // say why on stderr.
    fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::testing::internal::CaptureStderr();
    auto claimed = claim_default();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(claimed) << claimed.error().message;
    EXPECT_EQ((*claimed)->paths().folder, private_folder());
    EXPECT_NE(err.find("not using $XDG_RUNTIME_DIR"), std::string::npos) << err;
}

TEST_F(SingleInstanceFolderTest, ASymbolicLinkInPlaceOfThePrivateFolderIsRefused) {
    const fs::path elsewhere = m_root / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    fs::create_directories(private_folder().parent_path());
    // A link where the private folder should be. The claim must fail without writing anything
    // through it.
    fs::create_directory_symlink(elsewhere, private_folder());
    auto claimed = claim_default();
    ASSERT_FALSE(claimed);
    EXPECT_NE(claimed.error().message.find("is not a folder"), std::string::npos)
        << claimed.error().message;
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// An owner-only private folder that belongs to another user must be refused, not used.
TEST_F(SingleInstanceFolderTest, APrivateFolderOfAnotherUserIsRefused) {
    const auto other = nobody();
    if (geteuid() != 0 || !other)
        GTEST_SKIP() << "needs root to act as another user";
    fs::create_directories(private_folder());
    fs::permissions(private_folder(), fs::perms::owner_all);
    ASSERT_EQ(chown(private_folder().c_str(), other->pw_uid, other->pw_gid), 0);
    auto claimed = claim_default();
    ASSERT_FALSE(claimed);
    EXPECT_NE(claimed.error().message.find("belongs to another user"), std::string::npos)
        << claimed.error().message;
}

TEST_F(SingleInstanceTest, APeerOfAnotherUserIsRefused) {
    const auto other = nobody();
    if (geteuid() != 0 || !other)
        GTEST_SKIP() << "needs root to act as another user";
    auto first = claim_here();
    ASSERT_TRUE(first);
    int taken = 0;
    first->accept_hand_overs([&](const HandOver&) { ++taken; });
    // Opened up on purpose, so that the other user can reach the socket at all: the check
    // of the peer's credentials is the last line of defence and must hold on its own.
    fs::permissions(m_root, fs::perms::all);
    fs::permissions(m_folder, fs::perms::all);
    fs::permissions(first->paths().socket, fs::perms::all);

    ::testing::internal::CaptureStderr();
    const Ended intruder = wait_child(
        spawn_child({"--raw-as", std::to_string(other->pw_uid), first->paths().socket}, "/"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Exit code 1 means the first copy closed the connection without acknowledging.
    EXPECT_EQ(intruder.code, 1)
        << "0: acknowledged, 1: closed on, 2: no answer, 3: could not connect; " << intruder.err;
    EXPECT_EQ(taken, 0);
    EXPECT_NE(err.find("refused a hand-over from another user"), std::string::npos) << err;
}

TEST_F(SingleInstanceTest, ASecondStartDoesNotHandOverToAnotherUsersSocket) {
    const auto other = nobody();
    if (geteuid() != 0 || !other)
        GTEST_SKIP() << "needs root to act as another user";
    // The other user's folder and lock, but a socket served by this (root) process.
    fs::create_directories(m_folder);
    fs::permissions(m_root, fs::perms::all);
    ASSERT_EQ(chown(m_folder.c_str(), other->pw_uid, other->pw_gid), 0);
    fs::permissions(m_folder, fs::perms::owner_all);
    const fs::path lock = m_folder / "com.kelmora.desktop.lock";
    const int lock_fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock_fd, 0);
    ASSERT_EQ(fchown(lock_fd, other->pw_uid, other->pw_gid), 0);
    ASSERT_EQ(flock(lock_fd, LOCK_EX), 0);
    // The socket is bound by root but never accepted on. The child, running as the other user,
    // must refuse to send its arguments to it.
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (m_folder / "com.kelmora.desktop.sock").c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    fs::permissions(m_folder / "com.kelmora.desktop.sock", fs::perms::all);

    const Ended second = wait_child(spawn_child(
        {"--as", std::to_string(other->pw_uid), m_folder, "2000", "exit", "secret"}, "/"));
    EXPECT_EQ(second.code, kClaimFailed) << second.err;
    EXPECT_NE(second.err.find("refusing to hand over"), std::string::npos) << second.err;
    close(listener);
    close(lock_fd);
}

// --- child mode -------------------------------------------------------------------------------

int become_user(const std::string& uid_text) {
    // Becomes the user given by uid, dropping supplementary groups first, then the gid, then the
    // uid, because after setuid the other calls would be denied. Without a passwd entry, the gid
    // takes the uid's number.
    const uid_t uid = static_cast<uid_t>(std::stoul(uid_text));
    const passwd* pw = getpwuid(uid);
    const gid_t gid = pw ? pw->pw_gid : uid;
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        return 125;
    return 0;
}

// --raw-as UID SOCKET: as that user, sends a whole, valid frame and reports what came back.
int raw_client_child(char** argv) {
    if (become_user(argv[0]) != 0)
        return 125;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, argv[1]);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return 3;
    const std::string frame = *encode_hand_over({{"intruder"}, "/"});
    (void)send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0)
        return 2;
    char buffer[8];
    return recv(fd, buffer, sizeof(buffer), 0) > 0 ? 0 : 1;
}

// FOLDER TIMEOUT_MS WHEN_FIRST ARGS...: one start of the program, handing over its arguments.
// WHEN_FIRST says what a first copy does: "exit", "hold" (say so, then wait to be killed) or
// "serve:N" (take N hand-overs, printing each one's last argument).
int claim_child(int argc, char** argv) {
    // With a gate, blocks until every write end is closed. Any bytes written to the gate are read
    // and ignored.
    if (const char* gate = std::getenv("DORVEXA_TEST_GATE_FD")) {
        char c;
        while (read(std::atoi(gate), &c, 1) > 0) {
        }
    }
    const std::chrono::milliseconds timeout{std::stol(argv[1])};
    const std::string when_first = argv[2];
    // The start's own arguments and working folder. These are what a first copy receives.
    HandOver mine = current_process_hand_over();
    (void)argc;
    // An empty handle means another copy took the hand-over. A failure means neither claiming nor
    // handing over succeeded.
    auto claimed = SingleInstance::claim({kIdentifier, timeout, fs::path(argv[0])}, mine);
    if (!claimed) {
        std::fprintf(stderr, "%s\n", claimed.error().message.c_str());
        return kClaimFailed;
    }
    if (!*claimed)
        return kHandedOver;
    if (when_first == "exit")
        return kBecameFirst;
    if (when_first == "hold") {
        (void)!write(STDOUT_FILENO, "r", 1);
        for (;;)
            pause();
    }
    // Any WHEN_FIRST other than "exit" or "hold" is read as "serve:N".
    const int wanted = std::stoi(when_first.substr(std::strlen("serve:")));
    int served = 0;
    (*claimed)->accept_hand_overs([&](const HandOver& h) {
        ++served;
        // Prints each hand-over's last argument, or an empty line for none, so the parent can
        // count one line per hand-over.
        std::printf("%s\n", h.args.empty() ? "" : h.args.back().c_str());
    });
    turn_main_context_until([&] { return served >= wanted; }, 40s);
    // Stdout goes to a pipe and is block-buffered, so it is flushed before returning.
    std::fflush(stdout);
    return served >= wanted ? kServedAll : kServedTooFew;
}

}  // namespace
}  // namespace dorvexa::platform::gtk

// "--child" selects a child mode, and anything else runs the tests.
int main(int argc, char** argv) {
    using namespace dorvexa::platform::gtk;
    if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) {
        // The child modes take argv after the mode words. After "--as UID", for example, argv + 4
        // starts at FOLDER.
        if (argc >= 3 && std::strcmp(argv[2], "--raw-as") == 0)
            return raw_client_child(argv + 3);
        if (argc >= 3 && std::strcmp(argv[2], "--as") == 0) {
            if (become_user(argv[3]) != 0)
                return 125;
            return claim_child(argc - 4, argv + 4);
        }
        return claim_child(argc - 2, argv + 2);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
