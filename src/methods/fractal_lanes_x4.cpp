// The lane kernels of width 4, compiled for their instruction set.
#include "methods/fractal_lanes_impl.hpp"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace fractal::lanes {
namespace avx2 {
#include "methods/fractal_lanes_kern.inc"
}  // namespace avx2

const Kernel kKernels4[kKinds] = {
#define VORL_LANE_B(s, p) &avx2::kernB<4, 2, s, p>,
#define VORL_LANE_LOOP(l) &avx2::kernLoop<4, 2, l>,
#define VORL_LANE_TWO(l) &avx2::kernTwo<4, 2, l>,
#define VORL_LANE_A(s, p) &avx2::kernA<4, 2, s, p>,
#define VORL_LANE_M(s) &avx2::kernM<4, 2, s>,
#include "methods/fractal_lanes_kinds.def"
#undef VORL_LANE_B
#undef VORL_LANE_LOOP
#undef VORL_LANE_TWO
#undef VORL_LANE_A
#undef VORL_LANE_M
};

}  // namespace fractal::lanes

#pragma GCC pop_options
