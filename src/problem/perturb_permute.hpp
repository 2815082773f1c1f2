// Reproducible disturbances of a problem just read from a file: a tiny
// seeded perturbation of its numbers, and a seeded reordering of its rows
// and columns with everything that refers to them. Both draw from the
// environment's generator and leave its state as they found it.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

// Adds (|v| + 1) * 1e-15 * u, u a draw in [0, 1), to every right-hand side,
// objective coefficient and matrix coefficient of magnitude 1e-13 or more,
// seeded with hidden parameter 1108. Always 0 (the file reader's hook is
// declared with a status).
int lp_perturb_data(zlmenv* env, zlmlp* lp);

// Permutes rows and columns in an order drawn from hidden parameter 1088.
// The permuted problem is built aside and takes the original's place only
// when every part of it was built, so any failure leaves the problem as it
// was. 0 also when nothing was done; 1001, or the first failure of a part.
int prob_permute(zlmenv* env, zlmlp* lp);

// The order prob_permute uses for a seed: new column k is old column p[k],
// new row i is old row q[i]. The environment's random state is left as it was.
void prob_permute_draw(zlmenv* env, std::int32_t seed, std::int32_t ncols, std::int32_t nrows,
                       std::int32_t* p, std::int32_t* q);
// Puts the problem in a given order (both arrays permutations, else 1003),
// with the guarantees of prob_permute; the inverse order restores it.
int prob_permute_apply(zlmenv* env, zlmlp* lp, const std::int32_t* p, const std::int32_t* q);

}  // namespace zelmo
