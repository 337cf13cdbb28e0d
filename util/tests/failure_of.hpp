#pragma once
// Test helper: what a failing call says, as the tests compare it.

#include <exception>
#include <functional>
#include <string>

#include <boost/exception/exception.hpp>
#include <boost/exception/get_error_info.hpp>

#include "util/error.hpp"

namespace fenmoor::testing {

// The description attached to what f throws (else the exception's what()), or "" when f returns.
inline std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const boost::exception& e) {
    if (const std::string* d = boost::get_error_info<error_description_info>(e)) return *d;
    if (const auto* s = dynamic_cast<const std::exception*>(&e)) return s->what();
    return "<boost exception>";
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace fenmoor::testing
