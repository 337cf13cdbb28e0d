// Four pixels per step with SSE2, which every x86-64 processor has.
#if defined(__x86_64__) || defined(__SSE2__)
#define KERNEL_WIDTH 4
#else
#define KERNEL_WIDTH 1
#endif
#include "glasswing/software/kernel_impl.hpp"

namespace fenmoor::glasswing::software_driver::detail {
// Constant-initialized: no code of this file runs before the table is chosen.
constinit const kernel_table sse2_kernels = make_table("sse2");
}
