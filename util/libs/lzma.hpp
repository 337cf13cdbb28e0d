#pragma once
// Decompression of xz data held in memory.

#include <cstddef>
#include <string>

namespace fenmoor {

// Decodes xz data (one stream or several concatenated ones) into its original bytes. expected_size
// only reserves room for the output and does not limit it.
// Throws data_error for input that is not xz or is damaged or truncated, error for an unsupported
// integrity check or an unknown library failure, std::bad_alloc when the decoder runs out of memory.
std::string lzma_decompress(const std::string& data, std::size_t expected_size = 0);
// The same into out, whose room is reused.
void lzma_decompress(const std::string& data, std::size_t expected_size, std::string& out);

}  // namespace fenmoor
