// The lane kernels of width 2, compiled for their instruction set.
#include "methods/fractal_lanes_impl.hpp"

namespace fractal::lanes {
namespace base {
#include "methods/fractal_lanes_kern.inc"
}  // namespace base

const Kernel kKernels2[kKinds] = {
#define VORL_LANE_B(s, p) &base::kernB<2, 1, s, p>,
#define VORL_LANE_LOOP(l) &base::kernLoop<2, 1, l>,
#define VORL_LANE_TWO(l) &base::kernTwo<2, 1, l>,
#define VORL_LANE_A(s, p) &base::kernA<2, 1, s, p>,
#define VORL_LANE_M(s) &base::kernM<2, 1, s>,
#include "methods/fractal_lanes_kinds.def"
#undef VORL_LANE_B
#undef VORL_LANE_LOOP
#undef VORL_LANE_TWO
#undef VORL_LANE_A
#undef VORL_LANE_M
};

}  // namespace fractal::lanes
