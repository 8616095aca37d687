/*
 * Checks the hand-over framing between program instances and the paths of their lock and socket. A
 * frame is a four-byte magic, a four-byte big-endian body length, then a body holding a big-endian
 * argument count, each argument as a length and its bytes, and the working folder as a length and
 * its bytes. The helpers below build such frames by hand, so the reader can be fed malformed ones.
 * HandOverReader takes byte ranges through feed and answers need_more, complete or failed, and
 * message or error is read once it settles. Failure is sticky, and any byte after a complete frame
 * is refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/single_instance_protocol.h"

namespace dorvexa::platform {
namespace {

// Encodes v as four big-endian bytes, so u32(258) gives the bytes 0, 0, 1, 2; each cast keeps only
// the low eight bits of its shift.
std::string u32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// Wraps a hand-built body in the magic and its length, so tests can write bodies the encoder would
// never produce.
std::string frame_of(const std::string& body) {
    return std::string(kHandOverMagic) + u32(body.size()) + body;
}

// EXPECT_EQ does not stop the helper, so message is still read and returned after a failed feed,
// and the caller's comparison reports as well.
HandOver reader_result(std::string_view bytes) {
    HandOverReader reader;
    EXPECT_EQ(reader.feed(bytes), HandOverReader::State::complete) << reader.error();
    return reader.message();
}

TEST(HandOverFraming, RoundTripsArgumentsAndWorkingFolder) {
    // The cases cover an empty argument, a space inside an argument, bytes outside ASCII, and a
    // frame with no arguments and an empty folder, which shows the format is length-prefixed
    // rather than delimited.
    const HandOver cases[] = {
        {{"/usr/bin/dorvexa"}, "/home/user"},
        {{"/usr/bin/dorvexa", "kelmora://open?id=1", "", "two words", "\xe4\xb8\xad\xe6\x96\x87",
          "\xff\xfe"},
         "/tmp"},
        {{}, ""},
    };
    for (const auto& original : cases) {
        auto frame = encode_hand_over(original);
        ASSERT_TRUE(frame) << frame.error().message;
        EXPECT_EQ(frame->substr(0, 4), kHandOverMagic);
        EXPECT_EQ(reader_result(*frame), original);
    }
}

TEST(HandOverFraming, IsReadByteByByte) {
    const HandOver original{{"a", "bc", "kelmora://x"}, "/work"};
    const std::string frame = *encode_hand_over(original);
    HandOverReader reader;
    // Every byte but the last must answer need_more, so the reader never declares completion
    // before the final byte of the declared length.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i)
        ASSERT_EQ(reader.feed(frame.substr(i, 1)), HandOverReader::State::need_more)
            << "at byte " << i;
    ASSERT_EQ(reader.feed(frame.substr(frame.size() - 1)), HandOverReader::State::complete);
    EXPECT_EQ(reader.message(), original);
}

TEST(HandOverFraming, EncodingRefusesWhatCannotTravel) {
    // One argument of N bytes with an empty folder makes a body of 4 for the count, 4 for its
    // length, N, and 4 for the folder length, so N equal to the cap minus 12 fills the cap exactly
    // and one byte more is refused.
    EXPECT_TRUE(encode_hand_over({{std::string(kMaxHandOverBodyBytes - 12, 'a')}, ""}));
    EXPECT_FALSE(encode_hand_over({{std::string(kMaxHandOverBodyBytes - 11, 'a')}, ""}));
    // Each empty argument still costs its four-byte length, so cap/4 of them plus the count and
    // folder lengths exceed the cap; a NUL byte is refused in an argument and in the folder alike.
    EXPECT_FALSE(encode_hand_over({std::vector<std::string>(kMaxHandOverBodyBytes / 4, ""), ""}));
    EXPECT_FALSE(encode_hand_over({{std::string("a\0b", 3)}, "/"}));
    EXPECT_FALSE(encode_hand_over({{"a"}, std::string("/x\0", 3)}));
}

TEST(HandOverFraming, TheLargestFrameIsRead) {
    // The frame that fills the cap exactly must also be read back, so the encoder and the reader
    // agree on where the limit sits.
    const HandOver big{{std::string(kMaxHandOverBodyBytes - 12, 'a')}, ""};
    EXPECT_EQ(reader_result(*encode_hand_over(big)), big);
}

struct BadInput {
    const char* name;
    std::string bytes;
};

class HandOverReaderRefuses : public ::testing::TestWithParam<BadInput> {};

// Each bad input is refused within one feed, even before any body arrives: a wrong first byte
// fails at once, and a length above the cap fails as soon as the eight-byte header is in.
TEST_P(HandOverReaderRefuses, Input) {
    HandOverReader reader;
    EXPECT_EQ(reader.feed(GetParam().bytes), HandOverReader::State::failed);
    EXPECT_FALSE(reader.error().empty());
    // Once failed it stays failed, whatever comes next.
    EXPECT_EQ(reader.feed(*encode_hand_over({{"a"}, "/"})), HandOverReader::State::failed);
}

// The body cases are: a count of 3 with bytes for only two empty arguments; an argument length of
// 100 with 3 bytes left; a count of 1 whose argument uses up the body, leaving no folder length; a
// folder length of 5 with 3 bytes; one byte left over inside the body after the folder; and a NUL
// inside an argument. The last case appends a byte past a valid frame in the same call.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandOverReaderRefuses,
    ::testing::Values(
        BadInput{"foreign_first_byte", "G"}, BadInput{"foreign_magic", "GET / HTTP/1.1\r\n"},
        BadInput{"length_over_the_cap",
                 std::string(kHandOverMagic) + u32(kMaxHandOverBodyBytes + 1)},
        BadInput{"huge_length", std::string(kHandOverMagic) + u32(0xffffffff)},
        BadInput{"count_larger_than_the_body", frame_of(u32(3) + u32(0) + u32(0))},
        BadInput{"argument_longer_than_the_body", frame_of(u32(1) + u32(100) + "abc")},
        BadInput{"missing_working_folder", frame_of(u32(1) + u32(1) + "a")},
        BadInput{"working_folder_cut_short", frame_of(u32(0) + u32(5) + "/ab")},
        BadInput{"bytes_after_the_working_folder", frame_of(u32(0) + u32(1) + "/" + "x")},
        BadInput{"nul_in_an_argument", frame_of(u32(1) + u32(3) + std::string("a\0b", 3) + u32(0))},
        BadInput{"bytes_after_the_frame", *encode_hand_over({{"a"}, "/"}) + "x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandOverReader, WaitsForATruncatedFrame) {
    const std::string frame = *encode_hand_over({{"/bin/dorvexa", "x"}, "/home"});
    // The cuts fall at nothing, inside the magic, right after the eight-byte header, and one byte
    // short of the end; none of them is an error yet.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{8}, frame.size() - 1}) {
        HandOverReader reader;
        EXPECT_EQ(reader.feed(frame.substr(0, cut)), HandOverReader::State::need_more)
            << "cut at " << cut;
    }
}

TEST(HandOverReader, RefusesBytesAfterACompleteFrame) {
    HandOverReader reader;
    ASSERT_EQ(reader.feed(*encode_hand_over({{"a"}, "/"})), HandOverReader::State::complete);
    // An empty feed after completion keeps the state, while any further byte turns it to failed.
    EXPECT_EQ(reader.feed(""), HandOverReader::State::complete);
    EXPECT_EQ(reader.feed("x"), HandOverReader::State::failed);
}

TEST(InstancePaths, NamesTheLockAndSocketAfterTheIdentifier) {
    // Each path is the folder, a slash, the identifier, and a .lock or .sock suffix.
    auto paths = instance_paths("/run/user/1000", "com.kelmora.desktop");
    ASSERT_TRUE(paths) << paths.error().message;
    EXPECT_EQ(paths->lock, "/run/user/1000/com.kelmora.desktop.lock");
    EXPECT_EQ(paths->socket, "/run/user/1000/com.kelmora.desktop.sock");
}

TEST(InstancePaths, RefusesWhatCannotBeASocketAddress) {
    // The identifier's 19 characters plus the five of .sock make the socket path exactly
    // kMaxSocketPathBytes long; one more folder byte is refused.
    const std::string folder =
        "/" + std::string(kMaxSocketPathBytes - 26, 'f');  // "/" + 81 + "/" + 24 = 107
    EXPECT_TRUE(instance_paths(folder, "com.kelmora.desktop"));
    EXPECT_FALSE(instance_paths(folder + "f", "com.kelmora.desktop"));
    // An identifier that is empty, a dot segment or contains a slash is refused.
    for (const char* bad : {"", ".", "..", "a/b"})
        EXPECT_FALSE(instance_paths("/run", bad)) << bad;
}

TEST(InstancePaths, PrivateFolderIsInTheHome) {
    // The private folder sits under .cache in the given home and is named after the identifier
    // with an -instance suffix.
    EXPECT_EQ(private_runtime_folder("/home/ann", "com.kelmora.desktop"),
              "/home/ann/.cache/com.kelmora.desktop-instance");
}

}  // namespace
}  // namespace dorvexa::platform
