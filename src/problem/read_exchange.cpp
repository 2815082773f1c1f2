// A model read from a file replaces the whole problem or nothing of it. The
// read builds into a spare problem record; only once every step of it has
// succeeded does the new data take the place of the old, by exchanging
// record pointers, which cannot fail. A read that fails part-way (a refused
// allocation after the linear data was copied in, a refused set or
// constraint) so leaves the caller's problem exactly as it was: its data,
// names, types, sets, quadratic parts, basis and solution.
#include <utility>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/mip_records.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"

namespace zelmo {

namespace {

bool is_node_type(std::int32_t t) { return t == kProbNodeLp || t == kProbNodeQp || t == kProbNodeQcp; }

}  // namespace

zlmlp* lp_read_scratch(zlmenv* env, zlmlp* lp, int* status) {
    *status = api_check_env_lp(env, lp);
    if (*status != 0) return nullptr;
    // A node problem keeps its kind and its MIP records through a copy of
    // new data, which a spare record cannot carry: it is read in place.
    if (is_node_type(lp->probtype)) return nullptr;
    zlmlp* spare = lp_create(env, status, "");
    if (spare == nullptr) {
        if (*status == 0) *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    lp_keep_data_settings(lp->data, spare->data);
    return spare;
}

void lp_keep_data_settings(const lp_data* from, lp_data* to) {
    to->rfilemul = from->rfilemul;
    to->cfilemul = from->cfilemul;
    to->tol_adapt = from->tol_adapt;
    to->tol_b_param = from->tol_b_param;
    to->tol_a_param = from->tol_a_param;
    to->tol_b = from->tol_b;
    to->tol_a = from->tol_a;
}

int lp_read_finish(zlmenv* env, zlmlp* lp, zlmlp** spare, int status) {
    if (spare == nullptr || *spare == nullptr) return status;
    if (status == 0) {
        // Everything derived from the old data goes, as with any copy of
        // new data; then the read's records take the old ones' places and
        // the old ones leave with the spare record.
        chg_notify(env, lp, kChgProblemCopied);
        mip_ext_free(env, lp);
        zlmlp* s = *spare;
        std::swap(lp->data, s->data);
        std::swap(lp->q_obj, s->q_obj);
        std::swap(lp->qconstrs, s->qconstrs);
        std::swap(lp->probtype, s->probtype);
        std::swap(lp->mip, s->mip);
        std::swap(lp->basis, s->basis);
    }
    lp_free(env, spare);
    return status;
}

}  // namespace zelmo
