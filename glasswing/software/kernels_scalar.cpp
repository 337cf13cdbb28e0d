// The reference table: one pixel at a time, exactly as the blend rules are written.
#define KERNEL_WIDTH 1
#include "glasswing/software/kernel_impl.hpp"

namespace fenmoor::glasswing::software_driver::detail {
// Constant-initialized: no code of this file runs before the table is chosen.
constinit const kernel_table scalar_kernels = make_table("scalar");
}
