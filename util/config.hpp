#pragma once
// The settings store: the process-wide table of user settings, text keys to text values, kept in
// the text file "config" of the user-data folder.
//
// The file is read on the first access (a missing one is created empty) and rewritten whole after
// every change, one "key=value" line per setting in byte order of the keys. Reading a key that is
// not there stores it with the empty value, so the file also lists every key the program asked for.
// Typed getters return the caller's default for a value they cannot read:
//   bool  "on", "true", "yes", "1" / "off", "false", "no", "0" (exact, case-sensitive)
//   int   optional sign and decimal digits, within 32 bits
//   size  "<width>x<height>" (or the multiplication sign U+00D7 in place of the "x")
//
// Main thread only. The disk write itself is queued for the folder archive's writer thread.

#include <initializer_list>
#include <string>
#include <utility>

#include "util/vector.hpp"

namespace fenmoor::fs {
class path;
}

namespace fenmoor::config {

// The stored value of a key, loading the file on first use; a missing key is inserted with the empty
// value (the file is not written). The reference is valid until the next insertion or removal: copy
// or convert it at once. A key that could not be stored (see set) gives an empty scratch value and
// is not inserted.
std::string& get(const std::string& key);
bool get_bool(const std::string& key, bool default_value);
int get_int(const std::string& key, int default_value);
vector<int, 2> get_size(const std::string& key, const vector<int, 2>& default_value);

// Store the value and rewrite the file. The file is loaded first when nothing has read it yet, so
// that an early change never replaces the stored settings. A key containing "=", a line feed or a
// carriage return or beginning with the bytes of a byte-order mark, and a value containing a line
// break, would not read back and are refused with data_error (nothing changes); the reader skips
// such keys as invalid lines.
void set(const std::string& key, const std::string& value);
void set_bool(const std::string& key, bool value);  // "true" / "false"
void set_int(const std::string& key, int value);    // decimal
void set_size(const std::string& key, const vector<int, 2>& value);  // "<w>x<h>"

// Stores every value and rewrites the file once, for settings that change together. Each pair is
// checked as set checks it; one that would be refused throws data_error before anything changes.
void set_all(std::initializer_list<std::pair<std::string, std::string>> values);
// The text the typed setters store.
std::string format_bool(bool value);                 // "true" / "false"
std::string format_size(const vector<int, 2>& value);  // "<w>x<h>"

// Removes the key and rewrites the file; nothing (no write) when the key is absent.
void erase(const std::string& key);

// Reads the file and merges it into the table (later lines win); run by the first access.
void load();
// Writes the whole table to the file.
void save();

// The folder that holds "config": the user-data folder, which the application shell knows
// (fenmoor::tallow::user_data_path) and hands over here at start-up, before anything reads a
// setting. Any access before that throws error.
void set_folder(const fs::path& folder);

// Whether the value reads as a bool / an int / a size, as the typed getters read it.
bool parse_bool(const std::string& text, bool& out);
bool parse_int(const std::string& text, int& out);
bool parse_size(const std::string& text, vector<int, 2>& out);

// Tests only: forgets the table, the loaded state and the folder.
void reset_for_testing();

}  // namespace fenmoor::config
