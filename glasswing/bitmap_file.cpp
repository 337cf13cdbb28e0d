#include "glasswing/bitmap_file.hpp"

#include <bit>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "util/bin_istream.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/image/webp.hpp"
#include "util/log.hpp"

namespace fenmoor::glasswing {

namespace {
constexpr char magic[] = "Kelomira bitmap";
constexpr std::uint32_t size_limit = 0x1FFFF;
}  // namespace

pixel_array parse_bitmap_file(std::string bytes) {
    bin_istream in(std::move(bytes), "Anonymous bitmap");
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

pixel_array load_bitmap(const fs::path& p) {
    return load_bitmap_with([&p](std::string_view suffix) {
        fs::path file = p;
        file += std::string(suffix);
        return file.read();
    });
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
