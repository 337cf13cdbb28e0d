/*
 * Turns the exception being handled into words for the player and a detail for the log files. A
 * quit request is sorted out first; for the rest, both texts are complete before logging starts,
 * so a log that throws still leaves the caller its report. Showing the words in a box is a
 * separate, later call, which does nothing until the process-wide flag is set.
 */
#include "app/failure_report.hpp"

#include <exception>
#include <string_view>

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_messagebox.h>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>

#include "app/app_info.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor {

namespace {

// The words an error carries: its description, led by the file (and line and column) it names.
std::string words_of(const boost::exception& e, const char* what) {
  const std::string* description = boost::get_error_info<error_description_info>(e);
  const std::string* file = boost::get_error_info<file_name_info>(e);
  if (file && !description) return "The file '" + *file + "' could not be found.";
  std::string words;
  if (file) {
    words = *file;
    if (const int* line = boost::get_error_info<line_info>(e)) {
      words += ":" + std::to_string(*line);
      if (const int* column = boost::get_error_info<column_info>(e)) words += ":" + std::to_string(*column);
    }
    words += ": ";
  }
  if (description) return words + *description;
  // A file without a description has returned above, so no file prefix stands here.
  return words + (what && *what ? what : "an error without a description");
}

// The detail for the log files, and the words, of the exception being handled.
void describe_current(std::string& words, std::string& detail) {
  try {
    // Rethrowing recovers the exception's type; with none being handled, this would end the
    // process. The boost handler comes first because an exception of both kinds would otherwise
    // lose its attached file and description.
    throw;
  } catch (const boost::exception& e) {
    // boost::exception does not derive from std::exception, hence the cast across, null when the
    // object is not both.
    const auto* standard = dynamic_cast<const std::exception*>(&e);
    words = words_of(e, standard ? standard->what() : nullptr);
    detail = boost::diagnostic_information(e);
  } catch (const std::exception& e) {
    words = e.what();
    detail = words;
  } catch (...) {
    words = "an unknown failure";
    detail = "<unknown exception>";
  }
}

}  // namespace

failure_report report_current_failure(const std::optional<std::filesystem::path>& error_log) {
  try {
    throw;
  } catch (const quit_exception&) {
    return {};
  } catch (...) {
  }
  std::string words, detail;
  describe_current(words, detail);
  failure_report report{true, "The game had to stop: " + words};
  if (error_log) report.text += "\nThe details are in " + error_log->string() + ".";
  try {
    log_error(report.text);
    write_log_to_sinks(log_level::err, detail);
  } catch (...) {
    // Reporting must not fail; the status still tells that the game failed.
  }
  return report;
}

namespace {
bool boxes_allowed = false;
}  // namespace

void allow_failure_message_boxes() { boxes_allowed = true; }

void show_failure_message(const std::string& text) {
  if (!boxes_allowed) return;
  if (const char* driver = SDL_GetHint(SDL_HINT_VIDEO_DRIVER)) {
    // Only the exact names match; an unset hint or another driver goes on to the box.
    const std::string_view name(driver);
    if (name == "dummy" || name == "offscreen") return;
  }
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, tallow::app_info::title, text.c_str(), nullptr);
}

}  // namespace fenmoor
