#pragma once

#include <string>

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

}  // namespace dorvexa::manifest
