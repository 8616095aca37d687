/*
 * Tests derive_error_page_url and ErrorPageUrl. derive_error_page_url replaces whatever follows
 * the splash address's last slash with error.html. ErrorPageUrl holds nothing until its first
 * set_once, refuses every later set, and has one instance for the whole process reached through
 * process().
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "shell/error_page_url.h"

namespace dorvexa::shell {
namespace {

struct DerivationCase {
    std::string name;
    std::string splash_url;
    std::string expected;
};

class ErrorPageDerivationTest : public ::testing::TestWithParam<DerivationCase> {};

TEST_P(ErrorPageDerivationTest, ReplacesTheLastSegment) {
    EXPECT_EQ(derive_error_page_url(GetParam().splash_url), GetParam().expected);
}

// With no slash the whole text is kept and "/error.html" appended, so an empty address gives
// "/error.html".
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorPageDerivationTest,
    ::testing::Values(DerivationCase{"origin_and_index", "dorvexa://localhost/index.html",
                                     "dorvexa://localhost/error.html"},
                      DerivationCase{"https_origin", "https://app.local/index.html",
                                     "https://app.local/error.html"},
                      DerivationCase{"nested_folder", "dorvexa://localhost/a/b/index.html",
                                     "dorvexa://localhost/a/b/error.html"},
                      DerivationCase{"trailing_slash", "dorvexa://localhost/",
                                     "dorvexa://localhost/error.html"},
                      DerivationCase{"no_slash", "index.html", "index.html/error.html"},
                      DerivationCase{"slash_first", "/index.html", "/error.html"},
                      DerivationCase{"empty", "", "/error.html"}),
    [](const auto& info) { return info.param.name; });

TEST(ErrorPageUrlTest, AbsentUntilSet) {
    ErrorPageUrl url;
    EXPECT_FALSE(url.get());
}

TEST(ErrorPageUrlTest, KeepsTheFirstValue) {
    ErrorPageUrl url;
    EXPECT_TRUE(url.set_once("dorvexa://localhost/error.html"));
    // A later set returns false and leaves the first value in place.
    EXPECT_FALSE(url.set_once("https://elsewhere.example/error.html"));
    ASSERT_TRUE(url.get());
    EXPECT_EQ(*url.get(), "dorvexa://localhost/error.html");
}

// Eight threads race to set; exactly one set_once may return true, and the stored value must be
// one of theirs. Each thread also calls get while others may still be setting.
TEST(ErrorPageUrlTest, ConcurrentSettersStoreExactlyOneValue) {
    ErrorPageUrl url;
    std::vector<std::thread> threads;
    std::atomic<int> stored{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            if (url.set_once("value-" + std::to_string(i)))
                ++stored;
            (void)url.get();
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(stored.load(), 1);
    ASSERT_TRUE(url.get());
    EXPECT_TRUE(url.get()->starts_with("value-"));
}

// process() returns a pointer-like handle; comparing get() across two calls checks that both reach
// the same object.
TEST(ErrorPageUrlTest, TheProcessValueIsOneObject) {
    EXPECT_EQ(ErrorPageUrl::process().get(), ErrorPageUrl::process().get());
    EXPECT_NE(ErrorPageUrl::process(), nullptr);
}

}  // namespace
}  // namespace dorvexa::shell
