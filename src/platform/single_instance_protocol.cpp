/*
 * Builds and reads the single frame that a second start of the program sends to the copy already
 * running, and works out where that copy's lock file and socket live. The sender calls
 * encode_hand_over to get the whole frame at once. The receiver feeds arriving bytes to
 * HandOverReader, which checks the magic and the announced length as soon as each is in. Once
 * exactly the announced number of body bytes is buffered, the reader passes them to
 * decode_hand_over_body. Every length and count on the wire is a big-endian u32, written by
 * put_u32 and read by get_u32, and take_text reads each length-prefixed text.
 */
#include "platform/single_instance_protocol.h"

#include <fmt/format.h>

#include <algorithm>

namespace dorvexa::platform {
namespace {

// Writes the most significant byte first, so 0x00000102 becomes the bytes 00 00 01 02.
void put_u32(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>((value >> 24) & 0xff));
    out.push_back(static_cast<char>((value >> 16) & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
    out.push_back(static_cast<char>(value & 0xff));
}

// The caller must make sure at least four bytes are there. Each byte goes through unsigned char so
// that a byte such as 0xff is not sign-extended before the shifts.
std::uint32_t get_u32(std::string_view in) {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(in[i]));
    };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

bool holds_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// Takes a length-prefixed text off the front of `rest`.
Result<std::string> take_text(std::string_view& rest, std::string_view what) {
    if (rest.size() < 4)
        return fail(fmt::format("the {} is cut short", what));
    const std::uint32_t length = get_u32(rest);
    rest.remove_prefix(4);
    // The length is compared with what is left after its own four bytes. For example, 10 bytes
    // left that start with a length of 7 leave 6 bytes, so the text is refused.
    if (length > rest.size())
        return fail(fmt::format("the {} is longer than the message", what));
    std::string text(rest.substr(0, length));
    rest.remove_prefix(length);
    if (holds_nul(text))
        return fail(fmt::format("the {} holds a NUL byte", what));
    return text;
}

}  // namespace

Result<std::string> encode_hand_over(const HandOver& hand_over) {
    // The two fixed 4s are the argument count and the working folder's length prefix, and each
    // argument adds its own 4 plus its size. For args {"ab"} and cwd "/x" the body is 4+4+2 + 4+2
    // = 16 bytes.
    std::size_t body_bytes = 4 + 4 + hand_over.cwd.size();
    for (const auto& arg : hand_over.args) {
        if (holds_nul(arg))
            return fail("an argument holds a NUL byte");
        body_bytes += 4 + arg.size();
        // Checked as it grows, so a huge argument list cannot overflow the sum.
        if (body_bytes > kMaxHandOverBodyBytes)
            break;
    }
    if (holds_nul(hand_over.cwd))
        return fail("the working folder holds a NUL byte");
    if (body_bytes > kMaxHandOverBodyBytes)
        return fail(
            fmt::format("the arguments and working folder exceed {} bytes", kMaxHandOverBodyBytes));

    std::string frame;
    // The header is the four magic bytes followed by the four-byte body length.
    frame.reserve(kHandOverHeaderBytes + body_bytes);
    frame.append(kHandOverMagic);
    // body_bytes is at most the cap here, which fits in 32 bits, so this cast and the size casts
    // below keep their values.
    put_u32(frame, static_cast<std::uint32_t>(body_bytes));
    put_u32(frame, static_cast<std::uint32_t>(hand_over.args.size()));
    for (const auto& arg : hand_over.args) {
        put_u32(frame, static_cast<std::uint32_t>(arg.size()));
        frame.append(arg);
    }
    put_u32(frame, static_cast<std::uint32_t>(hand_over.cwd.size()));
    frame.append(hand_over.cwd);
    return frame;
}

Result<HandOver> decode_hand_over_body(std::string_view body) {
    if (body.size() > kMaxHandOverBodyBytes)
        return fail("the message exceeds the size cap");
    std::string_view rest = body;
    if (rest.size() < 4)
        return fail("the argument count is cut short");
    const std::uint32_t count = get_u32(rest);
    rest.remove_prefix(4);
    // Every argument takes at least its four length bytes: a larger count cannot be true,
    // and checking first keeps a lying count from reserving memory.
    if (count > rest.size() / 4)
        return fail("the argument count is larger than the message");

    HandOver hand_over;
    hand_over.args.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto arg = take_text(rest, "argument");
        if (!arg)
            return std::unexpected(arg.error());
        hand_over.args.push_back(std::move(*arg));
    }
    // The working folder comes after all the arguments, so what is left must then be empty.
    auto cwd = take_text(rest, "working folder");
    if (!cwd)
        return std::unexpected(cwd.error());
    // Refusing trailing bytes gives each body exactly one reading.
    if (!rest.empty())
        return fail("bytes follow the working folder");
    hand_over.cwd = std::move(*cwd);
    return hand_over;
}

// Frees the buffered bytes but keeps the reason. From then on feed returns failed at once, so a
// failed reader stays failed.
HandOverReader::State HandOverReader::fail_with(std::string why) {
    m_error = std::move(why);
    m_buffer.clear();
    m_state = State::failed;
    return m_state;
}

// Bytes pile up in m_buffer until the frame is whole, and the header is parsed only once. For
// example, feeding "DX" waits for more, while feeding "DXQ" fails on its third byte.
HandOverReader::State HandOverReader::feed(std::string_view bytes) {
    if (m_state == State::failed)
        return m_state;
    // A connection carries one frame. An empty read after completion changes nothing, but any
    // further byte turns a complete reader into a failed one.
    if (m_state == State::complete) {
        if (bytes.empty())
            return m_state;
        return fail_with("bytes follow the message");
    }
    m_buffer.append(bytes);

    if (!m_header_read) {
        // A stranger's bytes are refused as soon as they cannot be our magic any more.
        const std::size_t magic_seen = std::min(m_buffer.size(), kHandOverMagic.size());
        if (std::string_view(m_buffer).substr(0, magic_seen) !=
            kHandOverMagic.substr(0, magic_seen))
            return fail_with("the message does not start with the hand-over magic");
        // The length cannot be read until all eight header bytes are in.
        if (m_buffer.size() < kHandOverHeaderBytes)
            return m_state;
        // These are the four bytes right after the magic.
        m_body_bytes = get_u32(std::string_view(m_buffer).substr(kHandOverMagic.size()));
        if (m_body_bytes > kMaxHandOverBodyBytes)
            return fail_with(fmt::format("the message announces {} bytes, more than the cap of {}",
                                         m_body_bytes, kMaxHandOverBodyBytes));
        m_header_read = true;
    }

    // Only body bytes are counted here. If the header announces 16 and 20 body bytes have arrived,
    // the frame is refused rather than cut short.
    const std::size_t have = m_buffer.size() - kHandOverHeaderBytes;
    if (have < m_body_bytes)
        return m_state;
    if (have > m_body_bytes)
        return fail_with("bytes follow the message");

    // At this point the body is exactly m_body_bytes long.
    auto decoded = decode_hand_over_body(std::string_view(m_buffer).substr(kHandOverHeaderBytes));
    if (!decoded)
        return fail_with(decoded.error().message);
    m_message = std::move(*decoded);
    m_buffer.clear();
    m_state = State::complete;
    return m_state;
}

// Refusing an empty name, ".", "..", a slash or a NUL keeps both files directly inside `folder`.
// The length check uses the path's native bytes: a 100-byte folder plus "/app.sock" (9 bytes)
// makes 109, which is over 107, so it fails.
Result<InstancePaths> instance_paths(const std::filesystem::path& folder,
                                     std::string_view identifier) {
    if (identifier.empty() || identifier == "." || identifier == ".." ||
        identifier.find('/') != std::string_view::npos || holds_nul(identifier))
        return fail(fmt::format("\"{}\" cannot name a file", identifier));
    InstancePaths paths{folder, folder / fmt::format("{}.lock", identifier),
                        folder / fmt::format("{}.sock", identifier)};
    if (paths.socket.native().size() > kMaxSocketPathBytes)
        return fail(fmt::format("the socket path {} is longer than {} bytes", paths.socket.native(),
                                kMaxSocketPathBytes));
    return paths;
}

std::filesystem::path private_runtime_folder(const std::filesystem::path& home,
                                             std::string_view identifier) {
    return home / ".cache" / fmt::format("{}-instance", identifier);
}

}  // namespace dorvexa::platform
