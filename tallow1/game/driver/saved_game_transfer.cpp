#include "tallow1/game/driver/saved_game_transfer.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tallow1/game/driver/game_shell.hpp"
#include "tallow1/game/driver/title_screen.hpp"
#include "tallow1/interaction/input_import_path.hpp"
#include "util/error.hpp"
#include "util/log.hpp"
#include "util/managed/persistent_data.hpp"

namespace fenmoor::tallow::game {

namespace {

constexpr const char* saved_game_extension = ".tallow_saved_game";

// One table for both dialogs; static, so it outlives every dialog that points at it.
constexpr std::array<SDL_DialogFileFilter, 2> dialog_filters{{
    {"Saved Games", "tallow_saved_game"},
    {"All files", "*"},
}};

struct import_request {
  SDL_PropertiesID properties = 0;
};

struct export_request {
  SDL_PropertiesID properties = 0;
  std::string bytes;
};

// Properties with the filters and the title (and the suggested name when given); 0 when SDL cannot
// make them, and the dialog is shown without.
SDL_PropertiesID dialog_properties(const char* title, const std::string* location) {
  const SDL_PropertiesID p = SDL_CreateProperties();
  if (p == 0) return 0;
  SDL_SetPointerProperty(p, SDL_PROP_FILE_DIALOG_FILTERS_POINTER,
                         const_cast<SDL_DialogFileFilter*>(dialog_filters.data()));
  SDL_SetNumberProperty(p, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, static_cast<Sint64>(dialog_filters.size()));
  if (location) SDL_SetStringProperty(p, SDL_PROP_FILE_DIALOG_LOCATION_STRING, location->c_str());
  SDL_SetStringProperty(p, SDL_PROP_FILE_DIALOG_TITLE_STRING, title);
  return p;
}

const fs::path* shared_folder() {
  const auto shared = get_game_shell().shared_data_path;
  return shared ? &shared() : nullptr;
}

const qstring& default_slot_name() {
  static const qstring name("default_saved_game_slot");
  return name;
}

// The slot whose file this is when it lies in the shared folder under exactly that slot's name.
std::optional<int> slot_file_in_place(const std::filesystem::path& file, const fs::path& shared) {
  if (file.extension() != saved_game_extension) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
  if (fs::native_path(folder).to_string() != shared.to_string()) return std::nullopt;
  const std::string name = file.filename().string();
  for (int s = 0; s < saved_game::slot_count; ++s) {
    saved_game record;
    record.slot = s;
    if (record.file_name() == name) return s;
  }
  return std::nullopt;
}

// The bytes of a regular file of at most import_size_limit bytes; nothing for anything else.
std::optional<std::string> read_import_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > import_size_limit) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Short, or grown since its size was taken: not the file that was checked.
  if (!in || in.peek() != std::ifstream::traits_type::eof()) return std::nullopt;
  return bytes;
}

// Copies a saved game from outside into the first free slot; that slot, or nothing (logged).
std::optional<int> copy_into_free_slot(const std::filesystem::path& file, const fs::path& shared) {
  log_info("Importing saved game...");
  const std::optional<std::string> bytes = read_import_file(file);
  saved_game record;
  if (bytes) {
    std::istringstream in(*bytes);
    saved_game::read_header(in, record);
  }
  if (!bytes || record.status != saved_game::valid || !record.demo) {
    log_error("Invalid saved game: %s", file.string());
    return std::nullopt;
  }
  for (int s = 0; s < saved_game::slot_count; ++s) {
    saved_game free;
    free.slot = s;
    const fs::path target = shared / free.file_name();
    if (target.exists()) continue;
    log_info("...into slot %d", s);
    target.write(*bytes);
    return s;
  }
  log_error("No free saved game slot.");
  return std::nullopt;
}

void import_file(const std::string& native) {
  const fs::path* shared = shared_folder();
  if (!shared) {
    log_error("No folder to import saved games into.");
    return;
  }
  const std::filesystem::path file(native);
  std::optional<int> slot = slot_file_in_place(file, *shared);
  if (!slot) slot = copy_into_free_slot(file, *shared);
  if (!slot) return;
  saved_game imported = saved_game::read_summary(*slot);
  if (imported.status != saved_game::valid || !imported.demo) {
    log_error("Invalid saved game: %s", native);
    return;
  }
  if (current_slot.slot != *slot) {
    log_info("Autosaving before loading imported saved game...");
    autosave(current_slot, true);
  }
  log_info("Autoloading imported saved game...");
  // Through start: a reset and a fresh game state; a failed load ends on the title without a slot.
  start(imported);
  log_info("Autoload finished.");
  persistent_data::set(default_slot_name(), quillon::value(*slot));
}

}  // namespace

void show_import_dialog() {
  auto* request = new import_request{dialog_properties("Import Saved Game", nullptr)};
  SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_OPENFILE, &on_import_dialog_closed, request, request->properties);
}

void on_import_dialog_closed(void* request, const char* const* files, int) {
  auto* r = static_cast<import_request*>(request);
  if (files && files[0]) set_pending_import_path(files[0]);
  if (r) {
    if (r->properties) SDL_DestroyProperties(r->properties);
    delete r;
  }
}

void start_export(const saved_game& slot) {
  const fs::path* shared = shared_folder();
  if (!shared) FENMOOR_THROW(file_not_found(slot.file_name()));
  auto* request = new export_request{0, (*shared / slot.file_name()).read()};
  const std::string suggested = slot.file_name();
  request->properties = dialog_properties("Export Saved Game", &suggested);
  SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_SAVEFILE, &export_saved_game, request, request->properties);
}

void export_saved_game(void* request, const char* const* files, int) {
  auto* r = static_cast<export_request*>(request);
  if (r && files && files[0]) {
    const char* file = files[0];
    log_info("Exporting saved game to %s", file);
    const export_io_functions& io = export_io();
    if (SDL_IOStream* out = io.open(file, "wb")) {
      const bool written = io.write(out, r->bytes.data(), r->bytes.size()) == r->bytes.size();
      if (!written) log_error("Failed to export saved game: %s", SDL_GetError());
      const bool closed = io.close(out);
      if (written && !closed) log_error("Failed to export saved game: %s", SDL_GetError());
      // A file that did not receive every byte is no saved game: leave none behind.
      if (!written || !closed) SDL_RemovePath(file);
    } else {
      log_error("Failed to export saved game: %s", SDL_GetError());
    }
  }
  if (r) {
    if (r->properties) SDL_DestroyProperties(r->properties);
    delete r;
  }
}

export_io_functions& export_io() {
  static export_io_functions functions{&SDL_IOFromFile, &SDL_WriteIO, &SDL_CloseIO};
  return functions;
}

void import_pending_saved_game() {
  const std::optional<std::string> path = take_pending_import_path();
  if (!path) return;
  try {
    import_file(*path);
  } catch (...) {
    if (!log_current_exception()) throw;  // a quit request goes on
  }
}

}  // namespace fenmoor::tallow::game
