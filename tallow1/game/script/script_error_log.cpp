// Scene-script errors logged once at their place, then counted.

#include "tallow1/game/script/script_error_log.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>

#include <cstddef>
#include <unordered_map>

#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

thread_local script_place running_place;

// How many distinct errors are counted at once: past that, a new error is logged and not counted
// (a script cannot make this table grow without end).
constexpr std::size_t max_counted_errors = 1024;

struct counted_error {
  std::string text;  // the first line as logged
  std::uint64_t repeats = 0;
  std::uint64_t told = 0;  // the repeats already told
};

std::unordered_map<std::string, counted_error>& counted() {
  static std::unordered_map<std::string, counted_error> table;
  return table;
}

void tell_repeats(counted_error& c) {
  if (c.repeats == c.told) return;
  log_error("... repeated %s times: %s", c.repeats, c.text);
  c.told = c.repeats;
}

bool is_power_of_ten(std::uint64_t n) {
  while (n >= 10 && n % 10 == 0) n /= 10;
  return n == 1;
}

}  // namespace

std::string script_place::text() const {
  if (!known()) return "<unknown place>";
  return file.text() + " line " + std::to_string(line);
}

running_script_place::running_script_place() noexcept : outer_(running_place) {}

running_script_place::~running_script_place() { running_place = outer_; }

void running_script_place::enter(const script_place& place) noexcept {
  if (place.known()) running_place = place;
}

const script_place& current_script_place() noexcept { return running_place; }

void report_script_error(const std::string& message, const error* detail) {
  const std::string text = "Script error in " + running_place.text() + ": " + message;
  auto& table = counted();
  const auto found = running_place.known() ? table.find(text) : table.end();
  if (found != table.end()) {
    counted_error& c = found->second;
    ++c.repeats;
    if (c.repeats >= 10 && is_power_of_ten(c.repeats)) tell_repeats(c);
    return;
  }
  log_error("%s", text);
  if (detail) {
    try {
      log_info("Detail of the script error: %s", boost::diagnostic_information(*detail));
    } catch (...) {
      // The detail is a help only; the error itself is logged.
    }
  }
  if (running_place.known() && table.size() < max_counted_errors) table.emplace(text, counted_error{text});
}

void report_script_error(const error& e) {
  const std::string* description = boost::get_error_info<error_description_info>(e);
  report_script_error(description ? *description : std::string(e.what()), &e);
}

void flush_script_error_repeats() {
  for (auto& [key, c] : counted()) tell_repeats(c);
  counted().clear();
}

}  // namespace fenmoor::tallow
