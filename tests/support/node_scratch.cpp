#include "support/node_scratch.h"

#include <sys/wait.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace dorvexa::testing {

namespace fs = std::filesystem;

namespace {

// Globals that every engine the scripts run in has, and that not every node has: node 18
// (Debian 12's) has Event and EventTarget but no global CustomEvent.
constexpr const char* kEngineGlobals = R"JS(if (typeof globalThis.CustomEvent !== 'function') {
  globalThis.CustomEvent = class CustomEvent extends Event {
    #detail;
    constructor(type, init) {
      super(type, init);
      this.#detail = init && init.detail !== undefined ? init.detail : null;
    }
    get detail() { return this.#detail; }
  };
}
)JS";

// DORVEXA_TEST_NODE_WITHOUT (names separated by commas; a dotted one such as
// String.prototype.toWellFormed names a property) takes those away first, so that a newer node
// runs the tests as an older one would.
std::string dropped_globals() {
    const char* names = std::getenv("DORVEXA_TEST_NODE_WITHOUT");
    std::string script;
    std::string name;
    for (const char* c = names ? names : "";; ++c) {
        if (*c == ',' || *c == '\0') {
            const std::size_t dot = name.rfind('.');
            if (!name.empty() && dot == std::string::npos)
                script += "delete globalThis['" + name + "'];\n";
            else if (!name.empty())
                script += "delete " + name.substr(0, dot) + "['" + name.substr(dot + 1) + "'];\n";
            name.clear();
            if (*c == '\0')
                break;
        } else if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '_' || *c == '.') {
            name += *c;
        }
    }
    return script;
}

}  // namespace

NodeScratch::NodeScratch() {
    char name[] = "/tmp/dorvexa-node-XXXXXX";
    if (mkdtemp(name) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_dir = name;
}

NodeScratch::~NodeScratch() {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
}

void NodeScratch::write(const std::string& name, std::string_view text) const {
    std::ofstream(m_dir / name) << text;
}

std::pair<int, std::string> NodeScratch::run(std::string_view prelude,
                                             std::string_view program) const {
    const fs::path file = m_dir / "harness.js";
    std::ofstream(file) << dropped_globals() << kEngineGlobals << "const DIR = '" << m_dir.string()
                        << "';\n"
                        << prelude << program;
    FILE* pipe = popen(("node " + file.string() + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return {-1, "popen failed"};
    std::string output;
    std::array<char, 512> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        output += buffer.data();
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace dorvexa::testing
