#include "shell/running_version_file.h"

#include "base/whole_file.h"

namespace dorvexa::shell {

Result<void> write_running_version_file(const std::filesystem::path& temp_dir,
                                        std::string_view version) {
    // The temporary folder is shared with every other user: a plain open there would write
    // through whatever link someone planted under the name. Outside tools read the file, so
    // it stays readable.
    return replace_file_atomically(temp_dir / kRunningVersionFileName, version, 0644);
}

}  // namespace dorvexa::shell
