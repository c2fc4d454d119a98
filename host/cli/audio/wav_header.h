// The format chunk of the float WAV files qnhost writes, in the form common audio tools read
// without a warning: 18 bytes, format 3 (IEEE float), an empty extension. libsndfile writes 16
// bytes (40 in RF64, the extensible form); the header is rewritten in place after it, the room
// taken from the padding chunk beside it, so that no sample moves. A PEAK chunk, which holds
// the time of writing (libsndfile adds one when it turns an RF64 file that stayed small into a
// WAV), becomes padding: the same run gives the same file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qnhost {

// Rewrites the chunks at the start of a WAV image; false when they are not laid out as
// libsndfile lays them (then nothing changes).
bool extendFloatFormatChunk(std::span<unsigned char> header);

// The same on a file, in place; nothing, or why it could not be read or written.
std::optional<std::string> extendFloatFormatChunkOf(const std::string& path);

// The bytes of sample data the header of a WAV or RF64 image promises (its data chunk's size,
// or for RF64 the ds64 chunk's); nothing for another format or a header cut short.
std::optional<uint64_t> promisedDataBytes(std::span<const unsigned char> header);
// The same for the start of a regular file.
std::optional<uint64_t> promisedDataBytesOf(const std::string& path);

}  // namespace qnhost
