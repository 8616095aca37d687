#include "shell/running_version_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace dorvexa::shell {

Result<void> write_running_version_file(const std::filesystem::path& temp_dir,
                                        std::string_view version) {
    const std::filesystem::path path = temp_dir / kRunningVersionFileName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return fail(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
    out.write(version.data(), static_cast<std::streamsize>(version.size()));
    out.close();
    if (!out)
        return fail(fmt::format("cannot write {}", path.string()));
    return {};
}

}  // namespace dorvexa::shell
