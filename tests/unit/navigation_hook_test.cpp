/*
 * Tests the two navigation hook helpers. load_meets_gate decides from a URL's scheme alone whether
 * a load goes through the gate. navigation_hook_script writes the app's scheme into a script.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/navigation_hook.h"

namespace dorvexa::platform {
namespace {

struct GateCase {
    std::string_view url;
    bool gated;
};

class LoadMeetsGate : public ::testing::TestWithParam<GateCase> {};

// Only http, https and the scheme passed in are gated, in any letter case. A scheme must match
// whole, so httpx or a longer name that starts with the app scheme is not gated. A text with no
// scheme before its first colon is not gated either.
TEST_P(LoadMeetsGate, OnlyLoadsThatMakeARequest) {
    EXPECT_EQ(load_meets_gate(GetParam().url, "dorvexa"), GetParam().gated) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, LoadMeetsGate,
    ::testing::Values(GateCase{"https://app.dorvexa.com/new-web/userlogin", true},
                      GateCase{"http://example.com/", true}, GateCase{"HTTPS://EXAMPLE.COM/", true},
                      GateCase{"dorvexa://localhost/error.html", true},
                      GateCase{"DorVexa://localhost/index.html", true},
                      GateCase{"mailto:someone@example.com", false}, GateCase{"about:blank", false},
                      GateCase{"about:srcdoc", false}, GateCase{"data:text/html,hi", false},
                      GateCase{"blob:https://app.dorvexa.com/0f6e", false},
                      GateCase{"javascript:void(0)", false},
                      GateCase{"httpx://example.com/", false}, GateCase{"dorvexa-other://x", false},
                      // Not an address with a scheme at all.
                      GateCase{"", false}, GateCase{":blank", false},
                      GateCase{"/relative:x", false}, GateCase{"no scheme here", false}));

TEST(NavigationHookScript, NamesTheGatedSchemesAndKeepsForeignTextOut) {
    const std::string script = navigation_hook_script("dorvexa");
    EXPECT_NE(script.find("'dorvexa': 1"), std::string::npos);
    EXPECT_NE(script.find(kNavigationHandler), std::string::npos);
    // Characters other than letters and digits are dropped from the scheme name, so
    // x"};alert(1);// becomes xalert1 and can neither close the quoted key nor add a statement.
    const std::string odd = navigation_hook_script("x\"};alert(1);//");
    EXPECT_EQ(odd.find("alert(1)"), std::string::npos);
    EXPECT_NE(odd.find("'xalert1': 1"), std::string::npos);
}

}  // namespace
}  // namespace dorvexa::platform
