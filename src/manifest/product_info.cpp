/*
 * Builds the package information from the compiled-in identity constants, parsing the version text
 * with SemVer. A parse failure becomes an error quoting both the text and the parser's message.
 */
#include "manifest/product_info.h"

#include <fmt/format.h>

#include "manifest/product_identity.h"

namespace dorvexa::manifest {

Result<ProductInfo> make_product_info() {
    auto version = SemVer::parse(kVersionText);
    if (!version)
        return fail(fmt::format("the version \"{}\" does not parse: {}", kVersionText,
                                version.error().message));
    return ProductInfo{
        .name = std::string(kProductName),
        .version = std::move(*version),
        .authors = "",
        .description = fmt::format("{} 桌面客户端", kProductName),
        .package_name = fmt::format("{}-desktop", kCodeName),
    };
}

}  // namespace dorvexa::manifest
