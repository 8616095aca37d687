#pragma once

#include <string>

#include "base/result.h"
#include "base/semver.h"

namespace dorvexa::manifest {

// The package information the shell reports; its version is the program's version
// everywhere at run time.
struct ProductInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The program's package information; an error when its version text does not parse.
[[nodiscard]] Result<ProductInfo> make_product_info();

}  // namespace dorvexa::manifest
