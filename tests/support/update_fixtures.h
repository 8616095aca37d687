#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Real tools make the test material: signatures come from Debian's `minisign`, archives
// from `zip`. Each helper fails the calling test (gtest ADD_FAILURE) when a tool fails.
namespace dorvexa::testing {

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

// A folder for a death test. The child process runs the test's body again and ends without
// running destructors, so a TempDir made there would stay behind: the first (parent) run
// makes the folder and removes it, the child's run adopts it through the environment.
// One per test.
class DeathTestTempDir {
  public:
    DeathTestTempDir();
    ~DeathTestTempDir();
    DeathTestTempDir(const DeathTestTempDir&) = delete;
    DeathTestTempDir& operator=(const DeathTestTempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
    bool m_owned = false;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::vector<std::uint8_t> to_bytes(const std::string& text);

// Runs argv without a shell, in `cwd` when given; the exit status, or -1 when it could not run.
int run_tool(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});

struct SignOptions {
    bool legacy = false;  // minisign -l: "Ed", the data signed without a prehash
    std::string trusted_comment = "timestamp:1700000000\tfile:package";
};

// The committed test key pair (no password).
std::filesystem::path test_public_key_file();
std::filesystem::path test_secret_key_file();
// The test public key file as base64 text, as the program's settings carry it.
std::string test_public_key_base64();

// Signs `data` with minisign and returns the signature file's text.
std::string minisign_sign(const std::string& data, const std::filesystem::path& secret_key,
                          const SignOptions& options = {});

// A new key pair made by `minisign -G` in `dir`: {public key file, secret key file}.
std::pair<std::filesystem::path, std::filesystem::path> minisign_new_key_pair(
    const std::filesystem::path& dir);

// A zip archive made by the `zip` tool with the entries in the order given (names may
// include folders); returns its bytes.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries);
// The same with each file's permission bits as the archive records them.
struct ZipEntry {
    std::string name;
    std::string bytes;
    unsigned mode = 0644;
};
std::string make_zip_with_modes(const std::vector<ZipEntry>& entries);

// A Debian binary package built by dpkg-deb, holding one documentation file.
std::string make_deb(const std::string& package, const std::string& version);

std::string base64_encode(const std::string& bytes);

}  // namespace dorvexa::testing
