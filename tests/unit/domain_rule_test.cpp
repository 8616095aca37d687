/*
 * Tests is_app_url and is_web_scheme with parameterised cases. is_app_url accepts only http and
 * https addresses whose host, after userinfo and port are removed, is settings::kServiceDomain or
 * ends in a dot followed by it. Each case's name becomes the name of its test instance.
 */
#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"
#include "shell/domain_rule.h"

namespace dorvexa::shell {
namespace {

// A std::string copy of the domain, so the cases can build addresses with +.
const std::string kDomain(settings::kServiceDomain);

struct AppUrlCase {
    std::string name;
    std::string address;
    bool expected;
};

class AppUrlTest : public ::testing::TestWithParam<AppUrlCase> {};

TEST_P(AppUrlTest, KeepsOnlyTheServiceDomainAndItsSubdomainsOverTheWeb) {
    EXPECT_EQ(is_app_url(GetParam().address), GetParam().expected) << GetParam().address;
}

// The scheme and host are compared without regard to case. A trailing dot on the host fails, while
// a bare leading dot passes because only a ".domain" suffix is checked. The domain appearing in
// the path, query or userinfo does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppUrlTest,
    ::testing::Values(AppUrlCase{"domain_https", "https://" + kDomain + "/new-web/userlogin", true},
                      AppUrlCase{"domain_http", "http://" + kDomain + "/", true},
                      AppUrlCase{"login_url", std::string(settings::kLoginUrl), true},
                      AppUrlCase{"subdomain", "https://app." + kDomain + "/x", true},
                      AppUrlCase{"subdomain_three_deep", "https://a.b.c." + kDomain + "/", true},
                      AppUrlCase{"letter_in_front", "https://x" + kDomain + "/", false},
                      AppUrlCase{"domain_appended", "https://" + kDomain + ".evil.example/", false},
                      AppUrlCase{"domain_in_path", "https://evil.example/" + kDomain, false},
                      AppUrlCase{"domain_in_query", "https://evil.example/?h=" + kDomain, false},
                      AppUrlCase{"domain_as_userinfo", "https://" + kDomain + "@evil.example/",
                                 false},
                      AppUrlCase{"userinfo_ignored", "https://user:pw@" + kDomain + "/", true},
                      AppUrlCase{"port_ignored", "https://" + kDomain + ":8443/", true},
                      AppUrlCase{"upper_case_host", "https://APP." + kDomain + "/", true},
                      AppUrlCase{"upper_case_scheme", "HTTPS://" + kDomain + "/", true},
                      AppUrlCase{"trailing_dot_host", "https://" + kDomain + "./", false},
                      AppUrlCase{"bare_dot_prefix", "https://." + kDomain + "/", true},
                      AppUrlCase{"websocket_scheme", "wss://" + kDomain + "/", false},
                      AppUrlCase{"ftp_scheme", "ftp://" + kDomain + "/", false},
                      AppUrlCase{"mailto", "mailto:someone@" + kDomain, false},
                      AppUrlCase{"about_blank", "about:blank", false},
                      AppUrlCase{"data", "data:text/html,hello", false},
                      AppUrlCase{"other_host", "https://example.org/", false},
                      AppUrlCase{"not_a_url", "not a url", false}, AppUrlCase{"empty", "", false}),
    [](const auto& info) { return info.param.name; });

// Unlike is_app_url, is_web_scheme compares exactly, so "HTTP" fails.
TEST(AppUrlTest, SchemeTestIsExact) {
    EXPECT_TRUE(is_web_scheme("http"));
    EXPECT_TRUE(is_web_scheme("https"));
    EXPECT_FALSE(is_web_scheme("HTTP"));
    EXPECT_FALSE(is_web_scheme("httpx"));
    EXPECT_FALSE(is_web_scheme("ws"));
}

}  // namespace
}  // namespace dorvexa::shell
