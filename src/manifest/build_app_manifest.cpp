/*
 * Assembles the application context once from the asset table. The steps run in order:
 * configuration, icon, product info, service manifests, then permission tables. Any failing step
 * returns its error tagged with the place it failed. The manifests are moved into the
 * `CommandAuthority` together with the allowed and denied tables.
 */
#include "manifest/build_app_manifest.h"

#include <memory>
#include <source_location>

#include <fmt/format.h>

#include "build_settings.h"
#include "manifest/default_icon.h"
#include "manifest/page_scripts.h"
#include "manifest/permission_grants.h"
#include "manifest/service_manifests.h"

namespace dorvexa::manifest {
namespace {

// A failed step names its error and the place where the context is built.
std::unexpected<Error> step_failed(const Error& error,
                                   std::source_location where = std::source_location::current()) {
    // The default argument is evaluated at each call site, so the file and line are those of the
    // failing `step_failed` call.
    return fail(fmt::format("{} (at {}:{})", error.message, where.file_name(), where.line()));
}

}  // namespace

Result<AppContext> build_app_manifest(AssetTable assets) {
    AppConfig config = make_app_config();
    // Boxing keeps the table at one address while the context is moved around.
    auto boxed_assets = std::make_unique<const AssetTable>(std::move(assets));
    // A missing icon is not an error; the context simply holds no default icon.
    std::optional<RgbaImage> icon =
        make_default_window_icon(icon_group_resource(), system_large_icon_size());
    auto package_info = make_product_info();
    if (!package_info)
        return step_failed(package_info.error());

    auto manifests = build_service_manifests();
    if (!manifests)
        return step_failed(manifests.error());
    const auto grant_sets = program_grant_sets(settings::kWebAppHost, settings::kServiceDomain);
    // The tables are built from the manifests before those are moved into the authority below.
    auto tables = build_permission_tables(*manifests, grant_sets);
    if (!tables)
        return step_failed(tables.error());

    // The scope tables start empty.
    return AppContext{
        .config = std::move(config),
        .assets = std::move(boxed_assets),
        .default_window_icon = std::move(icon),
        .package_info = std::move(*package_info),
        .authority = CommandAuthority(std::move(*manifests), std::move(tables->allowed),
                                      std::move(tables->denied), ScopeTables{}),
        .page_scripts = page_scripts(),
        .config_folder = std::filesystem::path(DORVEXA_CONFIG_FOLDER),
    };
}

}  // namespace dorvexa::manifest
