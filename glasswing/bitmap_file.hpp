#pragma once
// Bitmap files: an image is read from "<name>.webp", or, when that file does not exist, from
// "<name>.bitmap", the renderer's own uncompressed format:
//
//   offset 0   "Kelomira bitmap" (15 bytes), then a 0 byte
//   offset 16  version, u32 little-endian, 0
//   offset 20  width, u32; offset 24 height, u32; (width | height) <= 0x1FFFF
//   offset 28  width x height pixel words 0xTTRRGGBB, u32 little-endian, rows top to bottom;
//              nothing may follow.
//
// The result is a pixel array over (0, 0)-(width, height); callers make bitmaps of it with
// bitmap::from_image.

#include <functional>
#include <string>
#include <string_view>

#include "glasswing/bitmap_data.hpp"

namespace fenmoor::fs {
class path;
}

namespace fenmoor::glasswing {

// Parses the bytes of a ".bitmap" file. Failures throw parse_error with `name` as the file name (the
// file's path where the bytes came from one, "Anonymous bitmap" for bytes of no known file), the
// position and one of "Read past end of stream.", "Not a kelomira bitmap.",
// "Unsupported bitmap version.", "Unreasonably large bitmap.", "Extra data past end of bitmap.".
pixel_array parse_bitmap_file(std::string bytes, const std::string& name = "Anonymous bitmap");

// The lookup order of a bitmap by name: read(".webp") decoded as WebP; only when that read throws
// file_not_found, read(".bitmap") parsed as above. `read` returns the whole file named by the
// bitmap's name with the suffix appended, or throws file_not_found. Every other failure propagates.
pixel_array load_bitmap_with(const std::function<std::string(std::string_view suffix)>& read);

// The image named by p without extension: p + ".webp", else p + ".bitmap", each read whole through
// the file system (a folder or a resource archive; the path's alternatives in order). Nothing is
// cached.
pixel_array load_bitmap(const fs::path& p);
// The same for folder / name.
pixel_array load_bitmap(const std::string& name, const fs::path& folder);

// load_bitmap for a picture the program can show without (a backdrop, an illustration): a missing
// or damaged file gives an empty array and is logged once per file in the process ("Unable to load
// the picture '<name>'; going on without it.").
pixel_array load_bitmap_or_nothing(const std::string& name, const fs::path& folder);

}  // namespace fenmoor::glasswing
