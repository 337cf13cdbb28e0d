#include "util/libs/lzma.hpp"

#include "util/error.hpp"
#include "util/libs/output_buffer.hpp"

#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace fenmoor {

namespace {

// Turns a liblzma status into the end-of-stream answer or the matching exception.
bool handle_lzma_return_code(lzma_ret code) {
  switch (code) {
    case LZMA_OK:
      return false;
    case LZMA_STREAM_END:
      return true;
    case LZMA_UNSUPPORTED_CHECK:
      FENMOOR_THROW(error("Specified integrity check is not supported"));
    case LZMA_MEM_ERROR:
      throw std::bad_alloc();
    case LZMA_FORMAT_ERROR:
      FENMOOR_THROW(data_error("The input is not in the .xz format"));
    case LZMA_OPTIONS_ERROR:
      FENMOOR_THROW(data_error("Unsupported compression options"));
    case LZMA_DATA_ERROR:
      FENMOOR_THROW(data_error("Compressed file is corrupt"));
    case LZMA_BUF_ERROR:
      FENMOOR_THROW(data_error("Compressed file is truncated or otherwise corrupt"));
    default:
      FENMOOR_THROW(error("Unknown error, possibly a bug"));
  }
}

struct decoder {
  lzma_stream strm = LZMA_STREAM_INIT;
  ~decoder() { lzma_end(&strm); }
};

}  // namespace

void lzma_decompress(const std::string& data, std::size_t max_size, std::string& out) {
  decoder d;
  handle_lzma_return_code(lzma_stream_decoder(&d.strm, UINT64_MAX, LZMA_CONCATENATED));

  // The whole input is in memory, so it is handed over at once with LZMA_FINISH, and the decoder
  // writes straight into the result, which grows when it fills up. That keeps the cost at what
  // liblzma itself needs.
  d.strm.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
  d.strm.avail_in = data.size();

  // The room never exceeds one byte past the limit: a byte written there proves the data longer
  // than allowed. The limit is taken from a file too, so the first room is also bounded by what
  // the input could plausibly hold.
  const std::size_t room_limit = max_size < SIZE_MAX ? max_size + 1 : max_size;
  const std::size_t cap = data.size() * 64 + 65536;
  detail::prepare_output(out, std::min(room_limit, std::max<std::size_t>(std::min(max_size, cap), 4096)));
  std::size_t produced = 0;
  try {
    for (;;) {
      if (produced == out.size()) {
        if (produced >= room_limit) FENMOOR_THROW(data_error("Compressed file is corrupt"));
        out.resize(std::min(room_limit, std::max<std::size_t>(out.size() * 2, 4096)));
      }
      d.strm.next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
      d.strm.avail_out = out.size() - produced;
      const lzma_ret ret = lzma_code(&d.strm, LZMA_FINISH);
      produced = out.size() - d.strm.avail_out;
      if (produced > max_size) FENMOOR_THROW(data_error("Compressed file is corrupt"));
      if (handle_lzma_return_code(ret)) break;
    }
  } catch (...) {
    out.clear();
    throw;
  }
  out.resize(produced);
}

std::string lzma_decompress(const std::string& data, std::size_t max_size) {
  std::string out;
  lzma_decompress(data, max_size, out);
  return out;
}

}  // namespace fenmoor
