#pragma once
// Decompression of xz data held in memory.

#include <cstddef>
#include <string>

namespace fenmoor {

// Decodes xz data (one stream or several concatenated ones) into its original bytes, at most
// max_size of them: data that decodes to more fails data_error "Compressed file is corrupt" as soon
// as it passes the limit, so a few damaged bytes cannot unpack without end.
// Throws data_error for input that is not xz or is damaged or truncated, error for an unsupported
// integrity check or an unknown library failure, std::bad_alloc when the decoder runs out of memory.
std::string lzma_decompress(const std::string& data, std::size_t max_size);
// The same into out, whose room is reused.
void lzma_decompress(const std::string& data, std::size_t max_size, std::string& out);

}  // namespace fenmoor
