// Eight pixels per step. This file alone is compiled with -mavx2 (see the folder's CMakeLists.txt)
// and is only used after a run-time check of the processor.
#if defined(__AVX2__)
#define KERNEL_WIDTH 8
#else
#define KERNEL_WIDTH 1
#endif
#include "glasswing/software/kernel_impl.hpp"

namespace fenmoor::glasswing::software_driver::detail {
// Constant-initialized: no code of this file runs before the table is chosen.
constinit const kernel_table avx2_kernels = make_table("avx2");
}
