// What the program relies on in the embedded files themselves. How the pages behave is
// tested in the real web engine (tests/e2e); these check the files as they are compiled in.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "shell/assets.h"

namespace dorvexa {
namespace {

// Reads an embedded asset as text. A missing or null entry records a failure and returns an empty
// string, so the checks that follow fail instead of dereferencing nothing.
std::string asset_text(std::string_view key) {
    auto content = shell::embedded_assets().read(key);
    EXPECT_TRUE(content.has_value() && *content) << key;
    if (!content.has_value() || !*content) {
        return {};
    }
    return std::string((*content)->begin(), (*content)->end());
}

// Counts non-overlapping matches, since each search resumes after the previous match. For example,
// "aa" occurs once in "aaa".
std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

// Reads four bytes at the given offset as a big-endian unsigned value. The caller must make sure
// the bytes exist.
std::uint32_t be32(const std::string& bytes, std::size_t at) {
    return (std::uint32_t{static_cast<std::uint8_t>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<std::uint8_t>(bytes[at + 3])};
}

// 33 bytes cover the 8-byte signature, the IHDR length and type (4 + 4), its 13 data bytes and its
// 4-byte CRC. Width and height sit at offsets 16 and 20, and the five one-byte fields at 24 to 28.
TEST(EmbeddedPages, LogoIsA3000By1764RgbaPngNotInterlaced) {
    const std::string png = asset_text("/logo-white.png");
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(be32(png, 8), 13u) << "IHDR length";
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(png, 16), 3000u) << "width";
    EXPECT_EQ(be32(png, 20), 1764u) << "height";
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 6) << "colour type (RGBA)";
    EXPECT_EQ(png[26], 0) << "compression";
    EXPECT_EQ(png[27], 0) << "filter";
    EXPECT_EQ(png[28], 0) << "interlace";
}

TEST(EmbeddedPages, ErrorPageCarriesTheLoginAddressAndTheCountdownStart) {
    const std::string page = asset_text("/error.html");
    const std::string login = std::string(settings::kLoginUrl);
    const std::string start = std::to_string(settings::kErrorPageCountdown);
    // The login address must appear exactly twice, and the countdown start must appear both in the
    // visible span and in the script's initial value.
    EXPECT_EQ(occurrences(page, login), 2u) << "the button's target and the script's";
    EXPECT_EQ(occurrences(page, "href=\"" + login + "\""), 1u);
    EXPECT_EQ(occurrences(page, "<span id=\"count\">" + start + "</span>"), 1u);
    EXPECT_EQ(occurrences(page, "var remaining = " + start + ";"), 1u);
    EXPECT_EQ(occurrences(page, "location.replace(LOGIN_URL)"), 1u);
    EXPECT_EQ(occurrences(page, "重新加载"), 1u);
    EXPECT_EQ(occurrences(page, "<title>加载失败</title>"), 1u);
}

// A text starting "@DORVEXA_" would be a build substitution that was not filled in.
TEST(EmbeddedPages, NoBuildPlaceholderIsLeft) {
    for (std::string_view key : {"/index.html", "/error.html", "/update-progress.html"}) {
        const std::string page = asset_text(key);
        EXPECT_EQ(page.find("@DORVEXA_"), std::string::npos) << key;
        EXPECT_EQ(occurrences(page, "<html lang=\"zh-CN\">"), 1u) << key;
        EXPECT_EQ(occurrences(page, "<meta charset=\"UTF-8\">"), 1u) << key;
    }
}

TEST(EmbeddedPages, SplashReferencesTheLogoRelatively) {
    const std::string page = asset_text("/index.html");
    EXPECT_EQ(occurrences(page, "src=\"logo-white.png\""), 1u);
    EXPECT_EQ(occurrences(page, "alt=\"Dorvexa Kelmora\""), 1u);
    EXPECT_EQ(occurrences(page, "<title>Dorvexa</title>"), 1u);
    EXPECT_EQ(occurrences(page, "<script"), 0u) << "the splash runs no script";
}

// Each function the progress scripts call, and each element they update, must appear exactly once.
TEST(EmbeddedPages, ProgressPageOffersTheThreeFunctionsAndTheElements) {
    const std::string page = asset_text("/update-progress.html");
    for (std::string_view part :
         {"window.setProgress = function", "window.setProgressIndeterminate = function",
          "window.setInstalling = function", "id=\"stage\">正在准备下载…<", "id=\"pct\">0%<",
          "id=\"bar\"", "id=\"bytes\"></", "下载完成后将自动安装并重启应用，期间可正常使用"}) {
        EXPECT_EQ(occurrences(page, part), 1u) << part;
    }
}

}  // namespace
}  // namespace dorvexa
