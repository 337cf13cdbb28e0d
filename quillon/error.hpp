#pragma once
// The script language's error.
//
// A quillon::error is a data_error whose description is the message. Errors about a particular
// script value carry a copy of it under value_info_tag; once an error leaves a running script the
// interpreter also attaches the innermost execution context under execution_context_info_tag. The
// exception reporter prints both like any other attached value.
//
// Throw them through FENMOOR_THROW so that the throw site is recorded; to attach a value include
// quillon/value.hpp and write  FENMOOR_THROW(quillon::error("...") << quillon::value_info(v)).

#include <string>

#include <boost/exception/error_info.hpp>

#include "core/managed_object.hpp"
#include "util/error.hpp"

namespace fenmoor::quillon {

class value;
class execution_context;

struct value_info_tag;
struct execution_context_info_tag;

using value_info = boost::error_info<value_info_tag, value>;
using execution_context_info = boost::error_info<execution_context_info_tag, gc_ptr<execution_context>>;

class error : public data_error {
public:
  error() = default;
  explicit error(const std::string& description);
  ~error() override;
};

}  // namespace fenmoor::quillon
