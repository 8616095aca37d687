#include <gtest/gtest.h>

#include "manifest/build_app_manifest.h"
#include "platform/gtk/bridge/bridge_command.h"
#include "shell/assets.h"

namespace dorvexa::platform::gtk {
namespace {

// A command the permission table grants but no family answers would reach the page as
// "unknown command": every granted key has a handler, an unavailable one included.
TEST(CommandTable, EveryGrantedCommandHasAHandler) {
    auto context = manifest::build_app_manifest(shell::embedded_assets());
    ASSERT_TRUE(context) << context.error().message;
    const CommandTable table = all_commands();
    std::size_t granted = 0;
    for (const auto& [key, grants] : context->authority.allowed()) {
        ++granted;
        EXPECT_NE(table.find(key), nullptr) << key;
    }
    EXPECT_GT(granted, 100u);
}

}  // namespace
}  // namespace dorvexa::platform::gtk
