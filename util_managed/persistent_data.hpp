#pragma once
// The persistent store: script values that outlive every saved game (achievement progress, unlocked
// library entries, the default saved-game slot, values that scene scripts keep), by name.
//
// The store lives only in the file "persist.dat" of its folder (the shared data folder): every get
// reads and decrypts the whole file, every set reads it, changes values and writes the whole file
// again through the folder archive's writer. The file is
//   0x00, then the secret box of the plaintext (24-byte nonce, 16-byte tag, ciphertext): 41 + L bytes
// with a fresh random nonce on every write. An empty file is an empty store; a file whose first byte
// is not 0x00 is read as plaintext (and written back encrypted by the next set).
//
// The plaintext is one line "name=value\n" per entry, names in byte order. Value texts:
//   bool     true / false
//   int      decimal digits, "-" in front when negative
//   qstring  a single-quoted literal with escapes ('it\'s')
//   null     null
//   double   17 significant digits, always with a "." or an exponent so that it reads back as a
//            double (1.0, -0.5, 1e+20, nan, -inf)
// Other values (invalid, non-null objects) cannot be stored: quillon::error "type error: value has
// no 'repr'".
//
// A line without "=" is logged and skipped; the other lines load (the next set writes them back
// without it). A file that does not read (it fails to decrypt, a value text does not read, it has
// lines and none of them reads) is damaged: it is copied beside itself as "persist.dat.damaged" (or "persist.dat.damaged-2", ...,
// whichever name is free), the log says so and under which name, and the store starts empty. A
// damaged store never stops the game, and its bytes stay for a person to look at.
//
// A folder in the file's place cannot be replaced by a write: the log says so once (while it
// stands), the player is told through the folder writers' failure list (take_write_failures, as of
// a save that failed), and sets write nothing.
//
// The 32-byte key is the setting "persistent_data.key" (64 hexadecimal digits); when the setting is
// empty the built-in key is used. It is read once, never logged.
//
// Main thread only.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered_map.hpp>

#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::fs {
class path;
}

namespace fenmoor::persistent_data {

using map = boost::unordered_map<qstring, quillon::value>;

inline constexpr const char* file_name = "persist.dat";
inline constexpr const char* key_setting = "persistent_data.key";

// Every stored value. A missing file logs "Persistent data store not found." (once, until a file is
// read again: a first start reads the store several times before creating it), a file that fails to
// decrypt logs "Persistent data store corrupted!"; both give an empty map. A line without "=" logs
// "Invalid line in persistent data store: '<line>'" (cut to a few hundred bytes; the first few such
// lines, then their count) and is skipped; a later line wins over an earlier one of the same name. A
// damaged file is kept aside (see above).
map load();
// A copy of the stored value, or of default_value when the name is not stored.
quillon::value get(const qstring& name, const quillon::value& default_value);
// Stores the value under the name and rewrites the whole file, with a fresh nonce, every time. A name
// holding "=" or a line feed would not read back and is refused with data_error; nothing is written
// on any failure.
void set(const qstring& name, const quillon::value& value);
// The same for several values at once, in one write: later entries of a name win.
using entry = std::pair<qstring, quillon::value>;
void set(const std::vector<entry>& changes);

// The entries of a plaintext: lines without "=" are logged and skipped; a value text that does not
// read throws quillon::error "value error: invalid 'repr'".
map parse_text(std::string_view text);
// The value text that set writes, and the value that a value text reads as.
std::string value_text(const quillon::value& value);
quillon::value read_value_text(std::string_view text);

// The folder that holds "persist.dat" (the shared data folder). Must be set before the first access;
// the run wrapper sets it to the user-data folder's "shared" subfolder.
void set_folder(const fs::path& folder);

// Reads the key setting through the settings store. The shell calls it once at start-up; the first
// access runs it when nothing has. A value that is not 64 hexadecimal digits is reported (without
// showing it) and leaves the store unusable: reads find it corrupted and give nothing, writes are
// dropped (logged once), and the file is never touched.
void read_key_setting();

// Tests only: forgets the folder and the key.
void reset_for_testing();

}  // namespace fenmoor::persistent_data
