/*
 * Holds one process-wide shift, set from the arguments and added at each reading of the local
 * clock, so a shifted calendar still moves on with real time.
 */
#include "app/clock.hpp"

#include <exception>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "util/log.hpp"

namespace fenmoor {

boost::posix_time::time_duration clock_offset;

boost::posix_time::ptime current_local_time() {
  return boost::posix_time::second_clock::local_time() + clock_offset;
}

boost::posix_time::time_duration date_offset(const std::string& date_text,
                                             const boost::posix_time::ptime& now) {
  const boost::gregorian::date date = boost::gregorian::from_string(date_text);
  // Both times share the time of day, so the result is whole days: from 10 March 14:30, a text
  // naming 12 March gives 48 hours, an earlier date a negative shift.
  return boost::posix_time::ptime(date, now.time_of_day()) - now;
}

void apply_date_arguments(const std::vector<std::string>& arguments) {
  static constexpr std::string_view prefix = "--date=";
  for (const std::string& argument : arguments) {
    if (argument.compare(0, prefix.size(), prefix) != 0) continue;
    // Read without clock_offset, so a second date replaces the first shift and does not add to it.
    const boost::posix_time::ptime now = boost::posix_time::second_clock::local_time();
    try {
      clock_offset = date_offset(argument.substr(prefix.size()), now);
    } catch (const std::exception& e) {
      log_error("Invalid date: '%s'", e.what());
    }
  }
}

}  // namespace fenmoor
