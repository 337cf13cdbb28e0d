#include "glasswing/bitmap_file.hpp"

#include <bit>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "util/bin_istream.hpp"
#include "util/error.hpp"
#include "util/fs/cache.hpp"
#include "util/fs/path.hpp"
#include "util/image/webp.hpp"
#include "util/log.hpp"

namespace fenmoor::glasswing {

namespace {
constexpr char magic[] = "Kelomira bitmap";
constexpr std::uint32_t size_limit = 0x1FFFF;
}  // namespace

pixel_array parse_bitmap_file(std::string bytes, const std::string& name) {
  bin_istream in(std::move(bytes), name);
  char head[15];
  in.read_bytes(head, sizeof head);
  if (std::memcmp(head, magic, sizeof head) != 0) in.fail("Not a kelomira bitmap.");
  if (in.read_byte() != 0) in.fail("Not a kelomira bitmap.");
  if (in.read_u32() != 0) in.fail("Unsupported bitmap version.");
  const std::uint32_t width = in.read_u32();
  const std::uint32_t height = in.read_u32();
  if ((width | height) > size_limit) in.fail("Unreasonably large bitmap.");

  // The pixel bytes are counted in 64 bits and checked against what the file holds before
  // anything is allocated: a damaged header cannot ask for more memory than the file's own size.
  // A short file fails at the same position as reading pixel by pixel would.
  const std::uint64_t count = std::uint64_t{width} * height;
  if (count * 4 > in.remaining()) {
    in.seek(in.position() + in.remaining() / 4 * 4);
    in.fail("Read past end of stream.");
  }
  pixel_array pixels(box<int, 2>{{0, 0}, {static_cast<int>(width), static_cast<int>(height)}});
  in.read_bytes(pixels.data(), static_cast<std::size_t>(count) * 4);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint32_t* p = pixels.data();
    for (std::size_t i = 0; i < pixels.size(); ++i) p[i] = __builtin_bswap32(p[i]);
  }
  if (!in.at_end()) in.fail("Extra data past end of bitmap.");
  return pixels;
}

pixel_array load_bitmap_with(const std::function<std::string(std::string_view suffix)>& read) {
  std::string webp;
  try {
    webp = read(".webp");
  } catch (const file_not_found&) {
    return parse_bitmap_file(read(".bitmap"));
  }
  return decode_webp(webp);
}

namespace {

// A little-endian u32 of the header.
std::uint32_t header_word(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// A ".bitmap" file read straight into its pixel array: the header first, then the pixel words into
// the array's own memory, so that a large sheet is not held a second time as the file's bytes. Only
// a well-formed file whose size its header gives takes that way; anything else, and a stream that
// cannot tell its size, is read whole and parsed, for the same result and the same errors.
pixel_array read_bitmap_file(const fs::path& file) {
  fs::file_stream<fs::generic_stream<std::istream>, fs::open_mode::read> stream(file);
  if (!stream.has_buffer()) FENMOOR_THROW(file_not_found(file.to_string()));
  std::streambuf& in = *stream.rdbuf();
  constexpr std::streamsize header_size = 28;
  unsigned char head[header_size];
  const bool whole_header = in.sgetn(reinterpret_cast<char*>(head), header_size) == header_size;
  const std::streamoff end = in.pubseekoff(0, std::ios::end, std::ios::in);
  if (whole_header && std::memcmp(head, magic, sizeof magic) == 0 && header_word(head + 16) == 0) {
    const std::uint32_t width = header_word(head + 20);
    const std::uint32_t height = header_word(head + 24);
    const std::uint64_t bytes = std::uint64_t{width} * height * 4;
    if ((width | height) <= size_limit && end >= header_size &&
        static_cast<std::uint64_t>(end - header_size) == bytes &&
        in.pubseekoff(header_size, std::ios::beg, std::ios::in) == header_size) {
      pixel_array pixels(box<int, 2>{{0, 0}, {static_cast<int>(width), static_cast<int>(height)}});
      const auto size = static_cast<std::streamsize>(bytes);
      if (size == 0 || in.sgetn(reinterpret_cast<char*>(pixels.data()), size) == size) {
        if constexpr (std::endian::native == std::endian::big) {
          std::uint32_t* p = pixels.data();
          for (std::size_t i = 0; i < pixels.size(); ++i) p[i] = __builtin_bswap32(p[i]);
        }
        return pixels;
      }
    }
  }
  return parse_bitmap_file(file.read(), file.to_string());
}

}  // namespace

pixel_array load_bitmap(const fs::path& p) {
  // The same order as load_bitmap_with: the WebP file, and only when there is none the bitmap.
  fs::path webp = p;
  webp += ".webp";
  std::string bytes;
  try {
    bytes = webp.read();
  } catch (const file_not_found&) {
    fs::path raw = p;
    raw += ".bitmap";
    return read_bitmap_file(raw);
  }
  return decode_webp(bytes);
}

pixel_array load_bitmap(const std::string& name, const fs::path& folder) { return load_bitmap(folder / name); }

pixel_array load_bitmap_or_nothing(const std::string& name, const fs::path& folder) {
  try {
    return load_bitmap(folder / name);
  } catch (const error& e) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    const std::lock_guard lock(mutex);
    if (reported.insert((folder / name).to_string()).second) {
      log_error("Unable to load the picture '%s'; going on without it.", name);
      log_error_diagnostics(e);
    }
  }
  return pixel_array();
}

}  // namespace fenmoor::glasswing
