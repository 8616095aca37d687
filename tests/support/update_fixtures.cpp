/*
 * Builds material for the update tests by running real command-line tools in throwaway folders:
 * minisign signs data and makes key pairs, and zip and dpkg-deb build archives. Each builder
 * writes its input into a TempDir, runs the tool through run_tool, reads the result back, and lets
 * the folder be removed on return. Failures go to gtest's ADD_FAILURE, so the calling test is
 * marked failed but carries on with whatever bytes were read.
 */
#include "support/update_fixtures.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace dorvexa::testing {
namespace {

// For __FILE__ ending in tests/support/update_fixtures.cpp, two parent_path steps give tests, so
// fixtures are looked up in tests/fixtures.
std::filesystem::path fixtures_dir() {
    // The support library is built from the source tree, so this file's place finds them.
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures";
}

}  // namespace

TempDir::TempDir() {
    // mkdtemp rewrites the six X's in place in the string's own buffer, so the pattern is a
    // mutable std::string and m_path is taken from it afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "dorvexa-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        ADD_FAILURE() << "mkdtemp failed";
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

namespace {
constexpr const char* kDeathTestDirVariable = "DORVEXA_TEST_DEATH_TEST_DIR";
}

DeathTestTempDir::DeathTestTempDir() {
    // A non-empty variable marks the death-test child. The child reuses the parent's folder and
    // leaves m_owned false, so its destructor never removes the folder.
    if (const char* adopted = std::getenv(kDeathTestDirVariable); adopted && *adopted) {
        m_path = adopted;
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "dorvexa-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        ADD_FAILURE() << "mkdtemp failed";
    m_path = pattern;
    // The variable is set with overwrite, so the re-run child, which inherits the environment,
    // finds this folder.
    m_owned = true;
    ::setenv(kDeathTestDirVariable, m_path.c_str(), 1);
}

DeathTestTempDir::~DeathTestTempDir() {
    // Only the owner clears the variable and deletes the folder. Clearing it lets the next test's
    // DeathTestTempDir make a fresh folder instead of adopting a removed one.
    if (!m_owned)
        return;
    ::unsetenv(kDeathTestDirVariable);
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // Missing parent folders are created first, so nested entry names such as a/b/c can be written
    // directly.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        ADD_FAILURE() << "could not write " << path;
}

std::vector<std::uint8_t> to_bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

int run_tool(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin and stdout go to /dev/null while stderr is inherited. A tool's error messages still
    // reach the test log, and a tool reading input sees end of file.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    // posix_spawnp looks argv[0] up in PATH and passes the current environment; a nonzero rc means
    // the spawn itself failed.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0)
        return -1;
    // A tool killed by a signal also yields -1, so callers only test for 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path test_public_key_file() {
    return fixtures_dir() / "update-key" / "test.pub";
}
std::filesystem::path test_secret_key_file() {
    return fixtures_dir() / "update-key" / "test.key";
}

std::string test_public_key_base64() {
    return base64_encode(read_file(test_public_key_file()));
}

std::string minisign_sign(const std::string& data, const std::filesystem::path& secret_key,
                          const SignOptions& options) {
    TempDir dir;
    const auto file = dir / "package";
    const auto sig = dir / "package.minisig";
    write_file(file, data);
    // -S signs, -s names the secret key, -m the input, -x the signature file and -t its trusted
    // comment. The committed key has no password, so no prompt is expected.
    std::vector<std::string> argv = {
        "minisign", "-S",         "-s", secret_key.string(),    "-m", file.string(),
        "-x",       sig.string(), "-t", options.trusted_comment};
    if (options.legacy)
        argv.push_back("-l");
    if (run_tool(argv) != 0)
        ADD_FAILURE() << "minisign -S failed";
    return read_file(sig);
}

std::pair<std::filesystem::path, std::filesystem::path> minisign_new_key_pair(
    const std::filesystem::path& dir) {
    const auto pub = dir / "other.pub";
    const auto key = dir / "other.key";
    // -W makes a key without a password, and -f lets a second call in the same folder overwrite
    // other.pub and other.key.
    if (run_tool({"minisign", "-G", "-f", "-W", "-p", pub.string(), "-s", key.string()}) != 0)
        ADD_FAILURE() << "minisign -G failed";
    return {pub, key};
}

std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<ZipEntry> with_modes;
    for (const auto& [name, bytes] : entries)
        with_modes.push_back({name, bytes, 0644});
    return make_zip_with_modes(with_modes);
}

std::string make_zip_with_modes(const std::vector<ZipEntry>& entries) {
    TempDir dir;
    const auto content = dir / "content";
    // -X leaves out extra file attributes such as owner ids and extra timestamps.
    std::vector<std::string> argv = {"zip", "-q", "-X", (dir / "package.zip").string()};
    for (const auto& entry : entries) {
        write_file(content / entry.name, entry.bytes);
        // The mode is set after writing, so the archive records entry.mode, for example 0755 for
        // an executable.
        std::filesystem::permissions(content / entry.name,
                                     static_cast<std::filesystem::perms>(entry.mode));
        argv.push_back(entry.name);
    }
    // zip stores names relative to its working folder: run it inside the content.
    if (run_tool(argv, content) != 0)
        ADD_FAILURE() << "zip failed";
    return read_file(dir / "package.zip");
}

std::string make_deb(const std::string& package, const std::string& version) {
    TempDir dir;
    const auto root = dir / "root";
    write_file(root / "DEBIAN" / "control",
               "Package: " + package + "\nVersion: " + version +
                   "\nArchitecture: all\nMaintainer: Tests <tests@dorvexa.test>\n"
                   "Description: a package of the tests\n");
    write_file(root / "usr" / "share" / "doc" / package / "README", "made by the tests\n");
    // --root-owner-group records every file as owned by root, and -Zgzip selects gzip compression
    // for the package members.
    if (run_tool({"dpkg-deb", "--root-owner-group", "-Zgzip", "--build", root.string(),
                  (dir / "p.deb").string()}) != 0)
        ADD_FAILURE() << "dpkg-deb --build failed";
    return read_file(dir / "p.deb");
}

std::string base64_encode(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Each full group of three bytes becomes four six-bit characters: for "Man", v is 0x4D616E and
    // the output is TWFu. The condition i + 2 < size cannot wrap for inputs shorter than three
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte gives two characters and two pads (M becomes TQ==), and two leftover bytes
    // give three characters and one pad (Ma becomes TWE=). An empty input gives an empty string.
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace dorvexa::testing
