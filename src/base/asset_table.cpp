/*
 * Serves the files embedded at build time. find hashes a path to its one slot and accepts it only
 * on an exact key match. read turns a hit into its decompressed bytes, and size counts the slots
 * that hold a path. Decoding runs the whole Brotli stream through one decoder into a growing
 * buffer, so an error names the file and how the stream failed. A content type is chosen from the
 * path's extension alone.
 */
#include "base/asset_table.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace dorvexa {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

Result<std::vector<std::uint8_t>> brotli_decode(std::string_view path,
                                                std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return fail(fmt::format("embedded file {}: cannot create a Brotli decoder", path));
    }

    std::vector<std::uint8_t> out;
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    // The pages are a few KiB and the logo about a hundred; start near that and grow.
    std::size_t chunk = std::max<std::size_t>(compressed.size() * 4, 4096);
    for (;;) {
        std::size_t written = out.size();
        out.resize(written + chunk);
        std::size_t available_out = chunk;
        std::uint8_t* next_out = out.data() + written;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Trims the buffer back to what the decoder wrote, so out holds only decoded bytes
        // whichever way the loop leaves.
        out.resize(written + (chunk - available_out));
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (available_in != 0) {
                    return fail(
                        fmt::format("embedded file {}: {} bytes after the end of its "
                                    "Brotli stream",
                                    path, available_in));
                }
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // The fresh space doubles each round (4096, 8192, 16384 ...), and the decoder
                // resumes where it stopped, so rounds grow only logarithmically with the output.
                chunk *= 2;
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // All input was handed over at once: the stream is cut short.
                return fail(fmt::format("embedded file {}: Brotli stream ends early", path));
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return fail(fmt::format(
                    "embedded file {}: corrupt Brotli stream ({})", path,
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))));
        }
    }
}

}  // namespace

const AssetEntry* AssetTable::find(std::string_view path) const {
    // An empty table would make slot_of divide by zero slots, and an empty path marks an empty
    // slot, so neither can be a hit.
    if (m_slots.empty() || path.empty()) {
        return nullptr;
    }
    const AssetEntry& entry = m_slots[slot_of(path, m_seed, m_slots.size())];
    // The hash only says where the path would be; only the exact key is a hit.
    if (entry.path.empty() || entry.path != path) {
        return nullptr;
    }
    return &entry;
}

std::optional<Result<std::vector<std::uint8_t>>> AssetTable::read(std::string_view path) const {
    const AssetEntry* entry = find(path);
    if (entry == nullptr) {
        return std::nullopt;
    }
    // Decodes afresh on every call; each call returns its own vector.
    return brotli_decode(entry->path, entry->compressed);
}

std::size_t AssetTable::size() const {
    return static_cast<std::size_t>(std::count_if(
        m_slots.begin(), m_slots.end(), [](const AssetEntry& e) { return !e.path.empty(); }));
}

// Extensions are compared case-sensitively, so "/logo.PNG" falls through to
// application/octet-stream.
std::string_view asset_content_type(std::string_view path) {
    if (path.ends_with(".html")) {
        return "text/html; charset=utf-8";
    }
    if (path.ends_with(".png")) {
        return "image/png";
    }
    if (path.ends_with(".css")) {
        return "text/css";
    }
    if (path.ends_with(".js")) {
        return "application/javascript";
    }
    if (path.ends_with(".svg")) {
        return "image/svg+xml";
    }
    return "application/octet-stream";
}

}  // namespace dorvexa
