// The lane kernels of width 8, compiled for their instruction set.
#include "methods/fractal_lanes_impl.hpp"

#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512dq")

namespace fractal::lanes {
namespace avx512 {
#include "methods/fractal_lanes_kern.inc"
}  // namespace avx512

const Kernel kKernels8[kKinds] = {
#define VORL_LANE_B(s, p) &avx512::kernB<8, 2, s, p>,
#define VORL_LANE_LOOP(l) &avx512::kernLoop<8, 2, l>,
#define VORL_LANE_TWO(l) &avx512::kernTwo<8, 2, l>,
#define VORL_LANE_A(s, p) &avx512::kernA<8, 2, s, p>,
#define VORL_LANE_M(s) &avx512::kernM<8, 2, s>,
#include "methods/fractal_lanes_kinds.def"
#undef VORL_LANE_B
#undef VORL_LANE_LOOP
#undef VORL_LANE_TWO
#undef VORL_LANE_A
#undef VORL_LANE_M
};

}  // namespace fractal::lanes

#pragma GCC pop_options
