// The Windows resource script, compiled by the MinGW resource compiler into a .res file and
// read back: the icon group 32512 with the six images of icons/icon.ico in their order, and
// the version information.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/icon_group.h"
#include "manifest/default_icon.h"
#include "support/update_fixtures.h"

namespace dorvexa {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::filesystem::path kSourceDir = DORVEXA_SOURCE_DIR;

Bytes file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return le16(b, at) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

std::size_t align4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// UTF-16LE text up to its terminating 0 (or `end`), for the ASCII texts these resources
// hold; `at` moves past the terminator.
std::string utf16_text(const Bytes& b, std::size_t& at, std::size_t end) {
    std::string text;
    while (at + 1 < end) {
        const std::uint16_t unit = le16(b, at);
        at += 2;
        if (unit == 0) {
            break;
        }
        EXPECT_LT(unit, 0x80) << "non-ASCII text in a resource";
        text.push_back(static_cast<char>(unit));
    }
    return text;
}

// A resource identifier: a number, or a name.
struct ResourceId {
    std::optional<std::uint16_t> number;
    std::string name;
};

ResourceId read_id(const Bytes& b, std::size_t& at, std::size_t end) {
    if (le16(b, at) == 0xFFFF) {
        ResourceId id{le16(b, at + 2), {}};
        at += 4;
        return id;
    }
    return {std::nullopt, utf16_text(b, at, end)};
}

struct Resource {
    std::uint16_t type = 0;
    std::uint16_t id = 0;
    std::uint16_t language = 0;
    Bytes data;
};

// Resources with numeric type and name, in file order; the empty first entry skipped.
std::vector<Resource> parse_res(const Bytes& b) {
    std::vector<Resource> resources;
    std::size_t at = 0;
    while (at + 8 <= b.size()) {
        const std::uint32_t data_size = le32(b, at);
        const std::uint32_t header_size = le32(b, at + 4);
        std::size_t field = at + 8;
        const ResourceId type = read_id(b, field, at + header_size);
        const ResourceId name = read_id(b, field, at + header_size);
        field = align4(field);
        Resource r;
        r.language = le16(b, field + 6);
        const std::size_t data_at = at + header_size;
        r.data.assign(b.begin() + static_cast<std::ptrdiff_t>(data_at),
                      b.begin() + static_cast<std::ptrdiff_t>(data_at + data_size));
        if (type.number && name.number && !(data_size == 0 && *type.number == 0)) {
            r.type = *type.number;
            r.id = *name.number;
            resources.push_back(std::move(r));
        }
        at = align4(data_at + data_size);
    }
    return resources;
}

// One node of a VS_VERSIONINFO tree.
struct VersionNode {
    std::string key;
    std::uint16_t type = 0;  // 1 text, 0 binary
    Bytes value;
    std::vector<VersionNode> children;
};

VersionNode parse_version_node(const Bytes& b, std::size_t at) {
    VersionNode node;
    const std::size_t end = at + le16(b, at);
    const std::uint16_t value_length = le16(b, at + 2);
    node.type = le16(b, at + 4);
    std::size_t p = at + 6;
    node.key = utf16_text(b, p, end);
    p = align4(p);
    const std::size_t value_bytes = node.type == 1 ? value_length * 2u : value_length;
    node.value.assign(b.begin() + static_cast<std::ptrdiff_t>(p),
                      b.begin() + static_cast<std::ptrdiff_t>(std::min(p + value_bytes, end)));
    p = align4(p + value_bytes);
    while (p < end) {
        VersionNode child = parse_version_node(b, p);
        p = align4(p + le16(b, p));
        node.children.push_back(std::move(child));
    }
    return node;
}

const VersionNode* child(const VersionNode& node, std::string_view key) {
    for (const auto& c : node.children) {
        if (c.key == key) {
            return &c;
        }
    }
    return nullptr;
}

std::string text_value(const VersionNode& node) {
    std::size_t at = 0;
    return utf16_text(node.value, at, node.value.size());
}

class WindowsResources : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder of this test's own: the cases run side by side, each in its own process.
        const testing::TempDir dir;
        const std::filesystem::path out = dir / "dorvexa-resources.res";
        // The host's C preprocessor does for the script what the MinGW one would.
        const std::string command = "x86_64-w64-mingw32-windres --preprocessor=cpp -i '" +
                                    (kSourceDir / "src/platform/windows/dorvexa.rc").string() +
                                    "' -O res -o '" + out.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        m_resources = parse_res(file_bytes(out));
    }

    const Resource* find(std::uint16_t type, std::uint16_t id) const {
        for (const auto& r : m_resources) {
            if (r.type == type && r.id == id) {
                return &r;
            }
        }
        return nullptr;
    }

    std::vector<Resource> m_resources;
};

constexpr std::uint16_t kRtIcon = 3;
constexpr std::uint16_t kRtGroupIcon = 14;
constexpr std::uint16_t kRtVersion = 16;

TEST_F(WindowsResources, IconGroup32512HoldsTheSixImagesOfTheIconFileInOrder) {
    const Resource* group = find(kRtGroupIcon, 32512);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->language, 0) << "neutral";
    const Bytes& g = group->data;
    ASSERT_GE(g.size(), 6u);
    EXPECT_EQ(le16(g, 2), 1) << "icons, not cursors";
    ASSERT_EQ(le16(g, 4), 6);
    ASSERT_EQ(g.size(), 6u + 6 * 14);

    const Bytes ico = file_bytes(kSourceDir / "icons/icon.ico");
    auto entries = parse_icon_directory(ico);
    ASSERT_TRUE(entries) << entries.error().message;
    ASSERT_EQ(entries->size(), 6u);

    const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t at = 6 + 14 * i;
        const std::uint32_t width = g[at] == 0 ? 256 : g[at];
        const std::uint32_t height = g[at + 1] == 0 ? 256 : g[at + 1];
        EXPECT_EQ(width, sizes[i]) << "image " << i;
        EXPECT_EQ(height, sizes[i]) << "image " << i;
        EXPECT_EQ(le16(g, at + 6), 32) << "bits, image " << i;

        const Resource* image = find(kRtIcon, le16(g, at + 12));
        ASSERT_NE(image, nullptr) << "image " << i;
        const auto& e = (*entries)[i];
        const Bytes expected(ico.begin() + e.offset, ico.begin() + e.offset + e.bytes);
        EXPECT_EQ(image->data, expected) << "image " << i;
        EXPECT_EQ(le32(image->data, 0), 40u) << "a bitmap, not a PNG; image " << i;
    }
}

TEST(EmbeddedIconGroup, IsTheIconFile) {
    const auto embedded = manifest::icon_group_resource();
    EXPECT_EQ(Bytes(embedded.begin(), embedded.end()), file_bytes(kSourceDir / "icons/icon.ico"));
}

TEST_F(WindowsResources, VersionInformation) {
    const Resource* version = find(kRtVersion, 1);
    ASSERT_NE(version, nullptr);
    const VersionNode root = parse_version_node(version->data, 0);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    ASSERT_EQ(root.value.size(), 52u);
    EXPECT_EQ(le32(root.value, 0), 0xFEEF04BDu) << "VS_FIXEDFILEINFO signature";
    EXPECT_EQ(le32(root.value, 8), 0x00000001u) << "file version 0.1";
    EXPECT_EQ(le32(root.value, 12), 0x00080000u) << "file version .8.0";
    EXPECT_EQ(le32(root.value, 16), 0x00000001u) << "product version 0.1";
    EXPECT_EQ(le32(root.value, 20), 0x00080000u) << "product version .8.0";
    EXPECT_EQ(le32(root.value, 36), 0x1u) << "an application";

    const VersionNode* strings = child(root, "StringFileInfo");
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(strings->children.size(), 1u) << "one string table";
    const VersionNode& table = strings->children[0];
    EXPECT_EQ(std::stoul(table.key, nullptr, 16), 0x000004B0u) << table.key;
    std::map<std::string, std::string> values;
    for (const auto& s : table.children) {
        values[s.key] = text_value(s);
    }
    const std::map<std::string, std::string> expected = {
        {"CompanyName", "kelmora"}, {"FileDescription", "Dorvexa"}, {"FileVersion", "0.1.8"},
        {"ProductName", "Dorvexa"}, {"ProductVersion", "0.1.8"},
    };
    EXPECT_EQ(values, expected);

    const VersionNode* vars = child(root, "VarFileInfo");
    ASSERT_NE(vars, nullptr);
    const VersionNode* translation = child(*vars, "Translation");
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(translation->value.size(), 4u) << "one translation";
    EXPECT_EQ(le16(translation->value, 0), 0x0000) << "neutral language";
    EXPECT_EQ(le16(translation->value, 2), 1200) << "Unicode code page";
}

}  // namespace
}  // namespace dorvexa
