#pragma once
// The game's calendar clock: local wall-clock time, shifted by "--date=" so that date-dependent
// content can be tried on any day.

#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace fenmoor {

// Added to the local time by current_local_time; zero until a "--date=" argument is applied.
extern boost::posix_time::time_duration clock_offset;

// The local time at one-second resolution plus clock_offset.
boost::posix_time::ptime current_local_time();

// The offset that moves `now` to the date written in `date_text` at the same time of day. The
// text is year, month and day separated by any of ",-./ " (month as a number or an English name or
// its three-letter abbreviation, any case). Throws the date library's std::out_of_range errors
// ("Day of month value is out of range 1..31", "Month number is out of range 1..12", "Year is out
// of valid range: 1400..9999", "Day of month is not valid for year") or boost::bad_lexical_cast
// for a field that is no number.
boost::posix_time::time_duration date_offset(const std::string& date_text,
                                             const boost::posix_time::ptime& now);

// For every argument (element 0 included) that begins with "--date=", in order: sets clock_offset
// to the offset of its date, or logs "Invalid date: '<reason>'" at level err and leaves it as it
// is. The last valid argument wins.
void apply_date_arguments(const std::vector<std::string>& arguments);

}  // namespace fenmoor
