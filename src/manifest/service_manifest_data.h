#pragma once

#include <span>
#include <string_view>

namespace dorvexa::manifest {

// A permission that does not follow the naming rule: it allows or denies another command
// than its name says, or only carries scope values ({"url": ...} objects).
struct ExtraEntry {
    std::string_view identifier;
    std::string_view allows = {};  // a command name, or empty
    std::string_view denies = {};  // a command name, or empty
    std::span<const std::string_view> scope_urls = {};
};

// A service as it is written down once. Its manifest is derived from this: every command c
// gets "allow-c" and "deny-c" (underscores as hyphens), and its default group lists the
// "allow-" permissions of `group_commands` in order, then `extra_members`.
struct ServiceData {
    std::string_view name;
    std::span<const std::string_view> group_commands = {};
    std::span<const std::string_view> other_commands = {};
    std::span<const std::string_view> extra_members = {};
    std::span<const ExtraEntry> extra_entries = {};
};

// All services, in the manifest map's order.
std::span<const ServiceData> service_data();

}  // namespace dorvexa::manifest
