/*
 * Checks how date texts become an offset that is added to the clock. The first test passes a fixed
 * time, so its results are exact. The second goes through the process-wide clock_offset, which it
 * zeroes before and after so that no shifted date leaks into other tests.
 */
#include "app/clock.hpp"

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "util/tests/log_capture.hpp"

namespace fenmoor {
namespace {

namespace pt = boost::posix_time;
namespace greg = boost::gregorian;

TEST(clock, every_accepted_form_moves_to_the_date_at_the_same_time_of_day) {
  const pt::ptime now(greg::date(2025, 3, 7), pt::hours(9) + pt::minutes(5) + pt::seconds(3));
  const pt::ptime christmas(greg::date(2024, 12, 25), now.time_of_day());
  // The last two forms show that a run of separators counts as one and that a fourth field is
  // ignored.
  for (const char* text : {"2024-12-25", "2024/dec/25", "2024.12.25", "2024,DECEMBER,25", "2024 12 25",
                           "--2024--12--25--", "2024-12-25-99"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(now + date_offset(text, now), christmas);
  }
  EXPECT_TRUE((now + date_offset("2025-12-25", now)) > now);
  EXPECT_EQ(now + date_offset("2024-02-29", now), pt::ptime(greg::date(2024, 2, 29), now.time_of_day()));
}

TEST(clock, date_arguments_set_the_offset_and_the_last_valid_one_wins) {
  clock_offset = pt::time_duration();
  fenmoor::testing::recording_logger log;
  const pt::ptime before = pt::second_clock::local_time();
  // 2030 is set first and 2024 replaces it; the impossible 2023-02-29 logs the one error and keeps
  // 2024. The single-dash form is skipped silently.
  apply_date_arguments({"--date=2030-01-01", "game", "--date=2024-12-25", "--date=2023-02-29", "-date=2000-1-1"});
  const pt::ptime expected(greg::date(2024, 12, 25), before.time_of_day());
  const pt::time_duration difference = current_local_time() - expected;
  // The clock is read twice, so the seconds may have moved on in between.
  EXPECT_LE(difference.abs(), pt::seconds(2)) << difference;
  const auto lines = log.snapshot();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, log_level::err);
  EXPECT_NE(lines[0].second.find("Invalid date: 'Day of month is not valid for year'"), std::string::npos);

  // Element 0 is scanned as well.
  apply_date_arguments({"--date=2001-01-01"});
  EXPECT_EQ(current_local_time().date().year(), 2001);
  clock_offset = pt::time_duration();
}

}  // namespace
}  // namespace fenmoor
