#pragma once
// One-shot zstd decompression of a whole frame held in memory.

#include <cstddef>
#include <string>

namespace fenmoor {

// Decompresses one zstd frame. The output is sized from the size the frame declares in its header,
// so a frame written without that size cannot be read. Empty input gives empty output.
// Throws data_error "Compressed file is corrupt" for a frame without a usable size or damaged data.
std::string zstd_decompress(const std::string& data);
// The same into out, whose room is reused; a frame declaring more than max_size bytes fails
// "Compressed file is corrupt" before anything is decoded.
void zstd_decompress(const std::string& data, std::string& out);
void zstd_decompress(const std::string& data, std::size_t max_size, std::string& out);

}  // namespace fenmoor
