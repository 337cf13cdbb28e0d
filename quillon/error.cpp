/*
 * Hands the description to the data_error base and adds nothing.
 */
#include "quillon/error.hpp"

namespace fenmoor::quillon {

error::error(const std::string& description) : data_error(description) {}
error::~error() = default;

}  // namespace fenmoor::quillon
