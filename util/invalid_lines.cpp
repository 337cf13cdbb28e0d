/*
 * Keeps one running count: add logs while it is below five and raises it every time, and finish
 * reports a total from six up.
 */
#include "util/invalid_lines.hpp"

#include "util/log.hpp"
#include "util/strings.hpp"

namespace fenmoor {

void invalid_line_log::add(std::string_view line) {
  if (count_++ < logged_lines) log_error("Invalid line in %s: '%s'", file_, log_excerpt(line));
}

void invalid_line_log::finish() const {
  if (count_ > logged_lines)
    log_error("%s invalid lines in %s; the first %s are logged above.", count_, file_, logged_lines);
}

}  // namespace fenmoor
