/*
 * Checks the updater service: how UpdaterSettings (endpoints, an insecure-transport switch and a
 * public key) are read from a JSON document, and how build_updater validates them into an updater
 * for the current version. It also checks two install helpers, one that recognises a Debian
 * package and one that chooses the installer's file name. UpdaterSystem holds the service's
 * contact with the machine as injected functions, so these tests run with stubs instead of real
 * processes.
 */
#include "platform/updater_service_impl.h"

#include <gtest/gtest.h>

#include "support/update_fixtures.h"

namespace dorvexa::platform {
namespace {

// Builds a service for version 0.1.8 whose stubs refuse any process run, find no program and
// report no privilege; only temp_dir touches the real machine. The key defaults to the fixtures'
// test key, so only the endpoints and the transport choice vary.
UpdaterService service_with(std::vector<std::string> endpoints, bool insecure,
                            std::string pubkey = testing::test_public_key_base64()) {
    UpdaterSettings settings;
    settings.endpoints = std::move(endpoints);
    settings.dangerous_insecure_transport = insecure;
    settings.pubkey = std::move(pubkey);
    UpdaterSystem system{
        .temp_dir = [] { return std::filesystem::temp_directory_path(); },
        .run_and_wait = [](const ProcessSpec&) -> Result<ProcessOutput> {
            return fail("not in this test");
        },
        .find_program = [](const std::string&) { return std::optional<std::filesystem::path>(); },
        .is_privileged = [] { return false; }};
    return UpdaterService(settings, "0.1.8", system);
}

TEST(UpdaterService, BuildsWithTheConfiguredOrTheReplacementEndpoints) {
    auto service = service_with({"https://updates.example/latest.json"}, false);
    // Passing nullopt uses the configured endpoints, while a vector replaces them entirely instead
    // of adding to them.
    auto updater = service.build_updater(std::nullopt);
    ASSERT_TRUE(updater) << updater.error().message;
    EXPECT_EQ(updater->endpoints,
              (std::vector<std::string>{"https://updates.example/latest.json"}));
    EXPECT_EQ(updater->current_version, "0.1.8");

    updater = service.build_updater(std::vector<std::string>{"https://other.example/x.json"});
    ASSERT_TRUE(updater);
    EXPECT_EQ(updater->endpoints, (std::vector<std::string>{"https://other.example/x.json"}));
}

TEST(UpdaterService, RefusesPlainHttpUnlessInsecureTransportIsAllowed) {
    auto strict = service_with({"https://updates.example/latest.json"}, false);
    // The https rule covers replacement endpoints too, even when the configured ones pass it.
    auto refused =
        strict.build_updater(std::vector<std::string>{"http://updates.example/latest.json"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "the update endpoint \"http://updates.example/latest.json\" does not use "
              "https, and insecure transport is not allowed");
    // It covers configured endpoints as well, and a strict service built with plain http fails
    // when build_updater runs, not when it is constructed.
    EXPECT_FALSE(
        service_with({"http://updates.example/latest.json"}, false).build_updater(std::nullopt));

    auto lenient = service_with({"http://updates.example/latest.json"}, true);
    EXPECT_TRUE(lenient.build_updater(std::nullopt));
}

TEST(UpdaterService, RefusesWhatCannotWork) {
    // Allowing insecure transport still refuses an empty endpoint list, a text that is not a URL,
    // and a key that does not parse.
    EXPECT_FALSE(service_with({}, true).build_updater(std::nullopt));
    EXPECT_FALSE(service_with({"not a url"}, true).build_updater(std::nullopt));
    auto bad_key = service_with({"https://u.example/l.json"}, true, "bm90IGEga2V5")
                       .build_updater(std::nullopt);
    ASSERT_FALSE(bad_key);
    EXPECT_TRUE(bad_key.error().message.starts_with("invalid updater public key: "))
        << bad_key.error().message;
}

TEST(UpdaterService, ReadsItsSettingsDocument) {
    auto settings =
        parse_updater_settings(Json::parse(R"({"dangerousInsecureTransportProtocol":true,
        "endpoints":["http://u.example/kelmoraAPP/latest.json"],"pubkey":"abc"})"));
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_TRUE(settings->dangerous_insecure_transport);
    EXPECT_EQ(settings->endpoints,
              (std::vector<std::string>{"http://u.example/kelmoraAPP/latest.json"}));
    EXPECT_EQ(settings->pubkey, "abc");

    // A missing insecure flag defaults to false.
    auto defaults = parse_updater_settings(Json::parse(R"({"endpoints":[],"pubkey":"k"})"));
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(defaults->dangerous_insecure_transport);

    // Refused here: missing endpoints, endpoints that are not an array, a non-string endpoint, a
    // missing pubkey, a number where the flag must be a boolean, and a document that is not an
    // object.
    for (const char* bad :
         {R"({"pubkey":"k"})", R"({"endpoints":"x","pubkey":"k"})",
          R"({"endpoints":[1],"pubkey":"k"})", R"({"endpoints":[]})",
          R"({"endpoints":[],"pubkey":"k","dangerousInsecureTransportProtocol":1})", "[]"})
        EXPECT_FALSE(parse_updater_settings(Json::parse(bad))) << bad;
}

TEST(UpdaterService, IsBuiltFromTheSettingsDocument) {
    const UpdaterSystem system{
        .temp_dir = [] { return std::filesystem::temp_directory_path(); },
        .run_and_wait = [](const ProcessSpec&) -> Result<ProcessOutput> { return ProcessOutput{}; },
        .find_program = [](const std::string&) { return std::optional<std::filesystem::path>(); },
        .is_privileged = [] { return true; }};
    // A null document gives an error instead of a service built from defaults.
    EXPECT_FALSE(updater_service_from_settings(nullptr, "0.1.8", system));
    const Json document = {{"dangerousInsecureTransportProtocol", true},
                           {"endpoints", {"http://u.example/kelmoraAPP/latest.json"}},
                           {"pubkey", testing::test_public_key_base64()}};
    auto service = updater_service_from_settings(&document, "0.1.8", system);
    ASSERT_TRUE(service) << service.error().message;
    auto updater = service->build_updater(std::nullopt);
    ASSERT_TRUE(updater) << updater.error().message;
    EXPECT_EQ(updater->endpoints,
              (std::vector<std::string>{"http://u.example/kelmoraAPP/latest.json"}));
}

// The fixture package passes. A script, a zip, an ar archive whose first member has another name,
// and the package cut to 20 bytes (the eight-byte ar signature and part of the first member
// header) all fail, so the signature alone is not enough.
TEST(UpdaterService, TellsADebianPackageByItsFirstMember) {
    const std::string deb = testing::make_deb("dorvexa-test", "1.0");
    auto bytes = [](const std::string& text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    EXPECT_TRUE(is_debian_package(bytes(deb)));
    EXPECT_FALSE(is_debian_package(bytes("#!/bin/sh\necho installing\n" + std::string(80, ' '))));
    EXPECT_FALSE(is_debian_package(bytes(testing::make_zip({{"dorvexa", "x"}}))));
    EXPECT_FALSE(is_debian_package(bytes("!<arch>\nother-member " + std::string(80, ' '))))
        << "an ar archive of something else";
    EXPECT_FALSE(is_debian_package(bytes(deb.substr(0, 20))));
}

TEST(UpdaterService, NamesTheInstallerAfterThePackageWhenThatIsAPlainName) {
    struct Case {
        std::string url;
        std::string name;
    };
    // The last path segment, with the query dropped, is kept only when it is a plain file name. An
    // empty segment, a dot segment, a leading dot, a percent escape, shell characters or an
    // unparsable URL all give the fixed fallback name.
    const Case cases[] = {
        {"http://h/pkg/Dorvexa_0.2.0_setup.run?x=1", "Dorvexa_0.2.0_setup.run"},
        {"http://h/pkg/", "dorvexa-installer"},
        {"http://h/pkg/..", "dorvexa-installer"},
        {"http://h/pkg/.hidden", "dorvexa-installer"},
        {"http://h/pkg/a%20b", "dorvexa-installer"},
        {"http://h/pkg/$(x)", "dorvexa-installer"},
        {"not a url", "dorvexa-installer"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(installer_file_name(c.url), c.name) << c.url;
}

}  // namespace
}  // namespace dorvexa::platform
