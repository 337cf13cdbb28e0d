#pragma once
// The exception tree of the whole program and the common exception reporter.
//
// Exceptions carry no fields of their own: details travel as Boost error_info values attached to
// the object (description, file name, line, column, stream position). Every throw goes through
// FENMOOR_THROW so that the throw site (file, function signature, line, column) is recorded and the
// object can be copied into an exception pointer.
//
// To attach further values with operator<<, include <boost/exception/info.hpp>; to read them back,
// <boost/exception/get_error_info.hpp>. Both are kept out of this header on purpose.

#include <exception>
#include <string>

#include <boost/exception/error_info.hpp>
#include <boost/exception/exception.hpp>
#include <boost/throw_exception.hpp>

// Throws the exception object `x` through boost::throw_exception with the source location of the
// throw site. The thrown type is boost::wrapexcept<decltype(x)>, which derives from the class of x.
#define FENMOOR_THROW(x) BOOST_THROW_EXCEPTION(x)

namespace fenmoor {

// Tag types of the attached values. They all live in this one namespace and keep exactly these
// names: the diagnostic text lists attached values ordered by their error_info type names, which
// gives line, column, file name, stream position, description.
struct line_info_tag;
struct column_info_tag;
struct file_name_info_tag;
struct stream_pos_info_tag;
struct error_description_info_tag;

using line_info = boost::error_info<line_info_tag, int>;
using column_info = boost::error_info<column_info_tag, int>;
using file_name_info = boost::error_info<file_name_info_tag, std::string>;
using stream_pos_info = boost::error_info<stream_pos_info_tag, int>;
using error_description_info = boost::error_info<error_description_info_tag, std::string>;

// Root of the tree; also the base of control-flow exceptions. what() is std::exception's.
class exception : public virtual boost::exception, public virtual std::exception {
public:
  exception() = default;
  ~exception() override;
};

// A failure.
class error : public exception {
public:
  error() = default;
  explicit error(const std::string& description);
  ~error() override;
};

// Input data that cannot be used.
class data_error : public error {
public:
  data_error() = default;
  explicit data_error(const std::string& description);
  ~data_error() override;
};

// Text that cannot be parsed.
class parse_error : public data_error {
public:
  parse_error() = default;
  parse_error(const std::string& file_name, int line, int column, const std::string& description);
  ~parse_error() override;
};

// A missing file; carries the text that was not found as its file name.
class file_not_found : public error {
public:
  file_not_found() = default;
  explicit file_not_found(const std::string& file_name);
  ~file_not_found() override;
  const char* what() const noexcept override;
};

// A request to leave the program; not a failure, so the reporter stays silent about it.
class quit_exception : public exception {
public:
  quit_exception() = default;
  ~quit_exception() override;
};

// Reports the exception being handled; call it only inside a catch handler.
// quit_exception: logs nothing, returns false. error and its subclasses: the diagnostic text at
// level 4. Any other exception: its diagnostic text at level 4. Any other std::exception: its
// what() at level 4. Anything else: "<unknown exception>" at level 4. Returns true except for a
// quit request. Only what the logging itself throws leaves this function.
bool log_current_exception();

// Logs the diagnostic text of an error at level 4 as one line; never throws.
void log_error_diagnostics(const error& e) noexcept;

}  // namespace fenmoor
