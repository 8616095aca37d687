// dorvexa-embed: the build-time generator of the program's compiled-in files.
//
//   dorvexa-embed assets OUT.cpp /KEY=FILE...
//       Brotli-compresses every FILE (quality 11), finds a seed that makes AssetTable::hash a
//       perfect hash over the keys, and writes OUT.cpp defining dorvexa::shell::embedded_assets().
//   dorvexa-embed icon OUT.cpp FILE.ico
//       Writes OUT.cpp defining dorvexa::manifest::icon_group_resource() with the file's bytes.
//   dorvexa-embed scripts OUT.cpp FORM=FILE.js...
//       Writes OUT.cpp defining the texts of base/embedded_scripts.h, one per file, named after
//       the file ("deep-link.js" is kDeepLink). FORM "text" keeps the file as it is; FORM "line"
//       makes the one-line form that page scripts must have (see one_line_script below).
//   dorvexa-embed extension OUT.cpp FILE.so
//       Writes OUT.cpp defining dorvexa::platform::gtk::embedded_web_extension(): the library's
//       bytes and a name made from their digest, so that two builds never share a file.
//
// OUT.cpp is written to a temporary name and renamed, so a failed run leaves no half file that
// a later build would take for finished.

#include <brotli/encode.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/asset_table.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Asset {
    std::string key;
    std::filesystem::path file;
    std::size_t size = 0;
    Bytes compressed;
};

[[noreturn]] void die(const std::string& message) {
    std::cerr << "dorvexa-embed: " << message << '\n';
    std::exit(1);
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        die("cannot open " + path.string());
    }
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        die("cannot read " + path.string());
    }
    return bytes;
}

void write_file_atomically(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path temporary = path;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            die("cannot write " + temporary.string());
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        die("cannot rename " + temporary.string() + ": " + error.message());
    }
}

Bytes brotli_compress(const Bytes& input, BrotliEncoderMode mode) {
    std::size_t out_size = BrotliEncoderMaxCompressedSize(input.size());
    if (out_size == 0) {
        out_size = input.size() + 1024;  // only for inputs too large for the bound
    }
    Bytes out(out_size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, input.size(),
                               input.data(), &out_size, out.data())) {
        die("Brotli compression failed");
    }
    out.resize(out_size);
    return out;
}

BrotliEncoderMode mode_for(std::string_view key) {
    return key.ends_with(".png") ? BROTLI_MODE_GENERIC : BROTLI_MODE_TEXT;
}

// The smallest table that some seed makes collision-free: with a handful of keys a
// minimal one (as many slots as keys) is found within a few dozen seeds.
struct PerfectHash {
    std::uint32_t seed = 0;
    std::size_t slot_count = 0;
};

std::optional<std::uint32_t> find_seed(const std::vector<Asset>& assets, std::size_t slot_count) {
    constexpr std::uint32_t kSeedsToTry = 1u << 20;
    for (std::uint32_t seed = 0; seed < kSeedsToTry; ++seed) {
        std::vector<bool> taken(slot_count, false);
        bool collision = false;
        for (const Asset& asset : assets) {
            const std::size_t slot = dorvexa::AssetTable::slot_of(asset.key, seed, slot_count);
            if (taken[slot]) {
                collision = true;
                break;
            }
            taken[slot] = true;
        }
        if (!collision) {
            return seed;
        }
    }
    return std::nullopt;
}

PerfectHash find_perfect_hash(const std::vector<Asset>& assets) {
    for (std::size_t slots = assets.size(); slots <= assets.size() * 4; ++slots) {
        if (auto seed = find_seed(assets, slots)) {
            return {*seed, slots};
        }
    }
    die("no perfect hash found for the keys");
}

// Keys and file names are plain ASCII paths; anything that would need escaping in a C++
// string literal is refused rather than escaped.
std::string cpp_string(std::string_view text) {
    for (char c : text) {
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
            die("unexpected character in \"" + std::string(text) + "\"");
        }
    }
    return "\"" + std::string(text) + "\"";
}

void write_array(std::ostringstream& out, std::string_view name, const Bytes& bytes) {
    // An empty array is ill-formed; a lone 0 never counts since the span takes the real size.
    out << "constexpr std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out << (i % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(bytes[i]) << ',';
    }
    if (bytes.empty()) {
        out << "0";
    }
    out << "\n};\n";
}

std::string asset_source(const std::vector<Asset>& assets, const PerfectHash& table) {
    std::vector<const Asset*> slots(table.slot_count, nullptr);
    std::vector<std::size_t> index_of_slot(table.slot_count, 0);
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const std::size_t slot =
            dorvexa::AssetTable::slot_of(assets[i].key, table.seed, table.slot_count);
        slots[slot] = &assets[i];
        index_of_slot[slot] = i;
    }

    std::ostringstream out;
    out << "// Generated by dorvexa-embed from the processed ui/ files. Do not edit.\n\n"
           "#include <cstdint>\n#include <iterator>\n\n#include \"shell/assets.h\"\n\n"
           "namespace dorvexa::shell {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "// " << assets[i].key << ": " << assets[i].size << " bytes, "
            << assets[i].compressed.size() << " compressed\n";
        write_array(out, "kAsset" + std::to_string(i), assets[i].compressed);
        out << '\n';
    }
    out << "constexpr std::uint32_t kSeed = " << table.seed << "u;\n\n";
    out << "constexpr AssetEntry kSlots[] = {\n";
    for (std::size_t slot = 0; slot < table.slot_count; ++slot) {
        if (slots[slot] == nullptr) {
            out << "    {{}, {}},\n";
            continue;
        }
        const std::size_t i = index_of_slot[slot];
        out << "    {" << cpp_string(slots[slot]->key) << ", {kAsset" << i << ", "
            << slots[slot]->compressed.size() << "}},\n";
    }
    out << "};\n\n";
    // The program looks keys up with the same hash; a disagreement fails the build here.
    for (std::size_t slot = 0; slot < table.slot_count; ++slot) {
        if (slots[slot] != nullptr) {
            out << "static_assert(AssetTable::slot_of(" << cpp_string(slots[slot]->key)
                << ", kSeed, std::size(kSlots)) == " << slot << ");\n";
        }
    }
    out << "\n}  // namespace\n\n"
           "AssetTable embedded_assets() { return AssetTable(kSlots, kSeed); }\n\n"
           "}  // namespace dorvexa::shell\n";
    return out.str();
}

int embed_assets(const std::filesystem::path& output, int count, char** specs) {
    std::vector<Asset> assets;
    std::set<std::string> keys;
    for (int i = 0; i < count; ++i) {
        const std::string_view spec = specs[i];
        const std::size_t equals = spec.find('=');
        if (equals == std::string_view::npos || equals == 0 || spec.front() != '/') {
            die("expected /KEY=FILE, got \"" + std::string(spec) + "\"");
        }
        Asset asset;
        asset.key = std::string(spec.substr(0, equals));
        asset.file = std::string(spec.substr(equals + 1));
        if (!keys.insert(asset.key).second) {
            die("key " + asset.key + " given twice");
        }
        const Bytes content = read_file(asset.file);
        asset.size = content.size();
        asset.compressed = brotli_compress(content, mode_for(asset.key));
        assets.push_back(std::move(asset));
    }
    if (assets.empty()) {
        die("no assets given");
    }
    write_file_atomically(output, asset_source(assets, find_perfect_hash(assets)));
    return 0;
}

int embed_icon(const std::filesystem::path& output, const std::filesystem::path& icon) {
    const Bytes bytes = read_file(icon);
    std::ostringstream out;
    out << "// Generated by dorvexa-embed from " << icon.filename().string()
        << ". Do not edit.\n\n"
           "#include <cstdint>\n\n#include \"manifest/default_icon.h\"\n\n"
           "namespace dorvexa::manifest {\n\nnamespace {\n\n";
    write_array(out, "kIconGroup", bytes);
    out << "\n}  // namespace\n\n"
           "std::span<const std::uint8_t> icon_group_resource() {\n"
           "    return {kIconGroup, "
        << bytes.size()
        << "};\n}\n\n"
           "}  // namespace dorvexa::manifest\n";
    write_file_atomically(output, out.str());
    return 0;
}

// The one-line form of a page script file: every line trimmed, blank lines and lines that are
// only a "//" comment left out, the rest joined with one space. That is only sound for a script
// that does not lean on line breaks, so the file is held to what such a script needs and is
// refused otherwise: plain printable ASCII, no double quote or backslash (the page-script
// contract), no template literal, no block comment and no comment after code.
std::string one_line_script(const std::filesystem::path& file, std::string_view text) {
    std::string joined;
    std::size_t line_number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        const auto fail = [&](const std::string& why) {
            die(file.string() + ":" + std::to_string(line_number) + ": " + why);
        };
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.empty() || line.starts_with("//"))
            continue;
        bool in_string = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c < 0x20 || c > 0x7e)
                fail("only printable ASCII belongs in a page script");
            if (c == '"' || c == '\\')
                fail("a page script holds no double quote or backslash");
            if (c == '`')
                fail("a template literal does not survive the one-line form");
            if (c == '\'')
                in_string = !in_string;
            if (!in_string && c == '/' && i + 1 < line.size() &&
                (line[i + 1] == '/' || line[i + 1] == '*'))
                fail("a comment after code, or a block comment, would swallow the joined line");
        }
        if (in_string)
            fail("a string that goes on past its line");
        if (!joined.empty())
            joined += ' ';
        joined += line;
    }
    return joined;
}

// "deep-link.js" -> "kDeepLink".
std::string script_name(const std::filesystem::path& file) {
    std::string name = "k";
    bool upper = true;
    for (char c : file.stem().string()) {
        if (c == '-' || c == '_' || c == '.') {
            upper = true;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)))
            die("unexpected character in " + file.string());
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

int embed_scripts(const std::filesystem::path& output, int count, char** specs) {
    constexpr std::string_view kDelimiter = "DVXJS";
    std::ostringstream out;
    out << "// Generated by dorvexa-embed from ui/scripts/. Do not edit.\n\n"
           "#include \"base/embedded_scripts.h\"\n\n"
           "namespace dorvexa::embedded_scripts {\n\n";
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        const std::string_view spec = specs[i];
        const std::size_t equals = spec.find('=');
        const std::string_view form = spec.substr(0, equals);
        if (equals == std::string_view::npos || (form != "line" && form != "text"))
            die("expected line=FILE or text=FILE, got \"" + std::string(spec) + "\"");
        const std::filesystem::path file = std::string(spec.substr(equals + 1));
        const Bytes bytes = read_file(file);
        const std::string source(bytes.begin(), bytes.end());
        const std::string text = form == "line" ? one_line_script(file, source) : source;
        if (text.find(std::string(")") + std::string(kDelimiter) + "\"") != std::string::npos)
            die(file.string() + " holds the literal's closing delimiter");
        const std::string name = script_name(file);
        if (!names.insert(name).second)
            die("two scripts are named " + name);
        out << "// " << file.filename().string() << ", " << text.size() << " bytes\n"
            << "const std::string_view " << name << "{R\"" << kDelimiter << "(" << text << ")"
            << kDelimiter << "\", " << text.size() << "};\n\n";
    }
    out << "}  // namespace dorvexa::embedded_scripts\n";
    write_file_atomically(output, out.str());
    return 0;
}

// FNV-1a over the bytes: it only tells builds apart, the folder's ownership is what guards
// the file.
std::uint64_t digest_of(const Bytes& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

int embed_extension(const std::filesystem::path& output, const std::filesystem::path& library) {
    const Bytes bytes = read_file(library);
    if (bytes.empty()) {
        die(library.string() + " is empty");
    }
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx",
                  static_cast<unsigned long long>(digest_of(bytes)));
    std::ostringstream out;
    out << "// Generated by dorvexa-embed from " << library.filename().string()
        << ". Do not edit.\n\n"
           "#include <cstdint>\n\n#include \"platform/gtk/web/web_extension_install.h\"\n\n"
           "namespace dorvexa::platform::gtk {\n\nnamespace {\n\n";
    write_array(out, "kWebExtension", bytes);
    out << "\n}  // namespace\n\n"
           "EmbeddedFile embedded_web_extension() {\n"
           "    return {{kWebExtension, "
        << bytes.size() << "}, \"" << digest
        << "\"};\n}\n\n"
           "}  // namespace dorvexa::platform::gtk\n";
    write_file_atomically(output, out.str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view usage =
        "usage: dorvexa-embed assets OUT.cpp /KEY=FILE...\n"
        "       dorvexa-embed icon OUT.cpp FILE.ico\n"
        "       dorvexa-embed scripts OUT.cpp FORM=FILE.js...\n"
        "       dorvexa-embed extension OUT.cpp FILE.so\n";
    if (argc < 4) {
        std::cerr << usage;
        return 2;
    }
    const std::string_view command = argv[1];
    if (command == "assets") {
        return embed_assets(argv[2], argc - 3, argv + 3);
    }
    if (command == "scripts") {
        return embed_scripts(argv[2], argc - 3, argv + 3);
    }
    if (command == "icon" && argc == 4) {
        return embed_icon(argv[2], argv[3]);
    }
    if (command == "extension" && argc == 4) {
        return embed_extension(argv[2], argv[3]);
    }
    std::cerr << usage;
    return 2;
}
