// The optimizer body the set-up hands the (reduced) problem to.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;

// The checks the search makes of the problem it is given, then the search;
// 1811 while the search itself is not part of the library.
int bc_mip_optimize(zlmenv* env, zlmlp* lp);

}  // namespace zelmo
