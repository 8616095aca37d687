#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace dorvexa::testing {

// A scratch folder of script files and node programs run over them, for tests of the
// program's JavaScript texts outside the engine. The folder goes with the object.
class NodeScratch {
  public:
    NodeScratch();
    ~NodeScratch();
    NodeScratch(const NodeScratch&) = delete;
    NodeScratch& operator=(const NodeScratch&) = delete;

    void write(const std::string& name, std::string_view text) const;

    // Runs `prelude` then `program` in node, after `const DIR = '<folder>';`. Yields the exit
    // status (-1 when node did not run or did not exit) and what it printed on both streams.
    std::pair<int, std::string> run(std::string_view prelude, std::string_view program) const;

  private:
    std::filesystem::path m_dir;
};

}  // namespace dorvexa::testing
