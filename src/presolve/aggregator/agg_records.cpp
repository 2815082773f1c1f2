// Postsolve records of the aggregator: the substitution of a column through a
// row, and the bound transfer of a two-entry equality row. The replay rebuilds
// the column from the row part, the row's dual from the column part, and the
// statuses from the kind.
#include <cmath>

#include "env/env.hpp"
#include "presolve/aggregator/agg_aggregator.hpp"

namespace zelmo {

namespace {

// Active entries of a column during a try: a slot with a row that is still
// present (holes carry row index -1).
bool active_row(const presolve_state* ps, std::int32_t i) { return i >= 0 && ps->row_len[i] > 0; }

}  // namespace

int agg_push_substitution(zlmenv* env, presolve_state* ps, std::int32_t j, std::int32_t col_slots,
                          const std::int32_t* col_rows, const double* col_vals, double c, double a, double b,
                          std::int32_t r, char s, std::int32_t row_n, const std::int32_t* row_cols,
                          const double* row_vals) {
    const bool eq = s == 'E';
    std::int32_t n_c = 0;
    for (std::int32_t t = 0; t < col_slots; ++t)
        if (col_rows[t] != r && active_row(ps, col_rows[t])) ++n_c;
    std::int32_t n_r = 0;
    bool any5 = ps->col_map[j] == kColDualReduced;
    bool any8 = ps->col_map[j] == kColIneqSubstituted;
    for (std::int32_t t = 0; t < row_n; ++t) {
        const std::int32_t k = row_cols[t];
        if (ps->col_len[k] < 0) continue;
        if (k == j) {
            if (!eq) ++n_r;
            continue;
        }
        ++n_r;
        any5 = any5 || ps->col_map[k] == kColDualReduced;
        any8 = any8 || ps->col_map[k] == kColIneqSubstituted;
    }
    clk_charge(pre_counter(env), 2 * static_cast<std::uint64_t>(col_slots + row_n) + 4);
    ps->row_map[r] = -2;
    if (any5) ps->col_map[j] = kColDualReduced;
    else if (ps->is_mip && (!eq || any8)) ps->col_map[j] = kColIneqSubstituted;
    else ps->col_map[j] = kColSubstituted;

    if (ps->is_mip) {
        postsolve_record* rec = pre_push_postsolve(env, ps, n_r);
        if (rec == nullptr) return ZLMERR_NO_MEMORY;
        rec->col = j;
        rec->nterms = n_r;
        rec->value = b / a;
        std::int32_t at = 0;
        for (std::int32_t t = 0; t < row_n; ++t) {
            const std::int32_t k = row_cols[t];
            if (ps->col_len[k] < 0) continue;
            if (k == j) {
                if (eq) continue;
                rec->ind[at] = j;
                rec->val[at] = 1.0;  // the slack that column j becomes
            } else {
                rec->ind[at] = k;
                rec->val[at] = -row_vals[t] / a;
            }
            ++at;
        }
        rec->next = ps->subst_list;
        ps->subst_list = rec;
        return 0;
    }

    const std::int32_t P = n_c + n_r + 3;
    postsolve_record* rec = pre_push_postsolve(env, ps, P);
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    rec->kind = eq ? kPsAggregated : kPsAggregatedIneq;
    rec->index = j;
    rec->count = n_c;
    rec->a = b;
    rec->b = 0.0;
    rec->c = 0.0;
    rec->ind[0] = -1;
    rec->val[0] = c;
    rec->ind[1] = r;
    rec->val[1] = a;
    std::int32_t at = 2;
    for (std::int32_t t = 0; t < col_slots; ++t) {
        if (col_rows[t] == r || !active_row(ps, col_rows[t])) continue;
        rec->ind[at] = col_rows[t];
        rec->val[at] = col_vals[t];
        ++at;
    }
    // The entry that says where the row part starts carries the payload
    // length, so the replay finds the row part without counting.
    rec->ind[at] = P;
    rec->val[at] = b;
    ++at;
    for (std::int32_t t = 0; t < row_n; ++t) {
        const std::int32_t k = row_cols[t];
        if (ps->col_len[k] < 0) continue;
        if (k == j) {
            if (eq) continue;
            rec->ind[at] = j;
            rec->val[at] = -a;
        } else {
            rec->ind[at] = k;
            rec->val[at] = row_vals[t];
        }
        ++at;
    }
    rec->next = ps->reduction_list;
    ps->reduction_list = rec;
    return 0;
}

int agg_push_bound_transfer(zlmenv* env, presolve_state* ps, std::int32_t r, std::int32_t q, double a_q,
                            std::int32_t j, double a_j, double lo, double hi, bool lo_changed,
                            bool hi_changed) {
    if (ps->is_mip || (!lo_changed && !hi_changed)) return 0;
    postsolve_record* rec = pre_push_postsolve(env, ps, 3);
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    rec->kind = lo_changed && hi_changed ? kPsTwoEntryBoth : lo_changed ? kPsTwoEntryLower : kPsTwoEntryUpper;
    rec->index = r;
    rec->count = 3;
    rec->a = ps->rhs[r];
    rec->b = lo;
    rec->c = hi;
    rec->ind[0] = q;
    rec->val[0] = a_q;
    rec->ind[1] = j;
    rec->val[1] = a_j;
    // Which bounds of j exist, for the basis status the replay gives j when
    // the dual information of q moves to it.
    std::int32_t code = -1;
    if (ps->qcp_duals != 0 && ps->qc_info != nullptr) {
        if (std::fabs(ps->lb[j]) > 1e-10) code -= 1;
        if (ps->ub[j] < kPreInf) code -= 2;
    }
    rec->ind[2] = code;
    rec->val[2] = ps->rhs[r];
    rec->next = ps->reduction_list;
    ps->reduction_list = rec;
    return 0;
}

}  // namespace zelmo
