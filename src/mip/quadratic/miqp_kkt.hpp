// The KKT problem of an indefinite QP and the node LP set-up of a
// linearised nonconvex QP.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;

// The problem "kkt" of qp's first-order conditions without the
// complementarity: columns x, s, y, d, w (2n + 3m), rows primal,
// stationarity, sign (n + 2m), all equalities, no objective. NULL with
// *status set on failure (1012 for dimensions beyond the limits).
zlmlp* miqp_build_kkt(zlmenv* env, zlmlp* qp, int* status);
// Gives p's freshly built node LP its linearised objective, separable
// convex remainder, "indefqp" objective and its record with the KKT
// problem. Nothing for a problem without product columns.
int miqp_node_setup(zlmenv* env, zlmlp* p);

}  // namespace zelmo
