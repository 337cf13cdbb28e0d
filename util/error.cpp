/*
 * Builds the program's exceptions and turns a caught one into log text. The constructors with
 * arguments attach their details as Boost error_info values, which boost::diagnostic_information
 * later collects for the log. log_current_exception finds the type by rethrowing and hands errors
 * to log_error_diagnostics.
 */
#include "util/error.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/info.hpp>

#include "util/log.hpp"

namespace fenmoor {

exception::~exception() = default;

error::error(const std::string& description) { *this << error_description_info(description); }
error::~error() = default;

data_error::data_error(const std::string& description) {
  *this << error_description_info(description);
}
data_error::~data_error() = default;

parse_error::parse_error(const std::string& file_name, int line, int column,
                         const std::string& description) {
  *this << file_name_info(file_name) << line_info(line) << column_info(column)
        << error_description_info(description);
}
parse_error::~parse_error() = default;

file_not_found::file_not_found(const std::string& file_name) {
  *this << file_name_info(file_name);
}
file_not_found::~file_not_found() = default;
// Fixed text: the missing file's name is only in the attached file_name_info, so logging what()
// alone would lose it.
const char* file_not_found::what() const noexcept { return "file not found"; }

quit_exception::~quit_exception() = default;

void log_error_diagnostics(const error& e) noexcept {
  try {
    write_log(log_level::err, boost::diagnostic_information(e));
  } catch (...) {
    // The reporter must not fail while reporting; a lost report is the lesser evil here.
  }
}

bool log_current_exception() {
  // Called outside a handler, a bare rethrow would terminate the program.
  if (!std::current_exception()) {
    write_log(log_level::err, "<no current exception>");
    return true;
  }
  // Handlers run from derived to base. With exception placed first, it would also catch quit
  // requests and log them as failures.
  try {
    throw;
  } catch (const quit_exception&) {
    return false;
  } catch (const error& e) {
    log_error_diagnostics(e);
    return true;
  } catch (const exception& e) {
    // Unlike the error branch, nothing here swallows a failure while the text is built or logged;
    // it reaches the caller.
    log(log_level::err, "%s", boost::diagnostic_information(e));
    return true;
  } catch (const std::exception& e) {
    log(log_level::err, "%s", e.what());
    return true;
  } catch (...) {
    write_log(log_level::err, "<unknown exception>");
    return true;
  }
}

}  // namespace fenmoor
