// Parallel rows: the row handler of the parallel search. Two rows whose
// coefficients are multiples of each other say something about one
// expression twice: the weaker goes, opposite inequalities on one value
// become an equality, opposite inequalities on two values become a ranged
// pair for the range columns, and contradicting ones prove infeasibility.
// In MIP presolve rows are also compared without their column singletons.
#include <cmath>
#include <cstdio>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "problem/problem.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

// What to do with a pair of parallel rows; remove_i and remove_k name the row that goes, ranged
// keeps both and only notes the pair.
enum class row_action { none, remove_i, remove_k, equality, ranged, inconsistent };

// The decision for row i against row k (senses after the sign of the
// ratio was taken into account) by the sign of d = b_i - lambda b_k.
row_action plain_action(char si, char sk, int sign) {
    using A = row_action;
    // Columns: d > 0, d = 0, d < 0.
    static const A table[3][3][3] = {
        // i = 'E': k = E, L, G
        {{A::inconsistent, A::remove_k, A::inconsistent},
         {A::inconsistent, A::remove_k, A::remove_k},
         {A::remove_k, A::remove_k, A::inconsistent}},
        // i = 'L'
        {{A::remove_i, A::remove_i, A::inconsistent},
         {A::remove_i, A::remove_i, A::remove_k},
         {A::ranged, A::equality, A::inconsistent}},
        // i = 'G'
        {{A::inconsistent, A::remove_i, A::remove_i},
         {A::inconsistent, A::equality, A::ranged},
         {A::remove_k, A::remove_i, A::remove_i}},
    };
    // A sense other than E, L or G maps to -1 and yields no action, so the table is never indexed
    // with it.
    auto at = [](char s) { return s == 'E' ? 0 : s == 'L' ? 1 : s == 'G' ? 2 : -1; };
    const int a = at(si), b = at(sk);
    if (a < 0 || b < 0) return A::none;
    // For i and k both 'L' and b_i = 6 against a scaled b_k of 4, d = 2 picks the first column:
    // row i is the weaker one and is removed.
    return table[a][b][sign > 0 ? 0 : sign == 0 ? 1 : 2];
}

// A pending mark that also lists the row when it is not listed yet.
void pend_row(presolve_state* ps, std::int32_t i) {
    // A mark of 2 or more counts as listed. Setting it to 3 after the append keeps a second call
    // from listing the row twice.
    if (ps->queue_mode == 0 || ps->row_pend_mark == nullptr) return;
    if (ps->row_pend_mark[i] < 2) ps->row_pend_list[ps->row_pend_count++] = i;
    ps->row_pend_mark[i] = 3;
}

int remove_row(zlmenv* env, presolve_state* ps, std::int32_t r) {
    return pre_remove_row(env, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len, ps->col_len, r, 1, 1);
}

// The substitution record s_q = r s_p + t (s_p may be absent).
int push_singleton_subst(zlmenv* env, presolve_state* ps, std::int32_t sq, std::int32_t sp, double r, double t) {
    // Without s_p the record has no terms and holds just the constant t.
    postsolve_record* rec = pre_push_postsolve(env, ps, sp >= 0 ? 1 : 0);
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    rec->col = sq;
    rec->nterms = sp >= 0 ? 1 : 0;
    rec->value = t;
    if (sp >= 0) {
        rec->ind[0] = sp;
        rec->val[0] = r;
    }
    // Records are put at the head, so the list runs from the newest substitution to the oldest.
    rec->next = ps->subst_list;
    ps->subst_list = rec;
    return 0;
}

// The length -1 takes the column out of scans that look for length 1 or for positive lengths. A
// column already marked kColDualReduced keeps that mark.
void drop_singleton(presolve_state* ps, std::int32_t s) {
    if (ps->col_map[s] != kColDualReduced && ps->col_map[s] != kColIneqSubstituted)
        ps->col_map[s] = kColIneqSubstituted;
    ps->col_len[s] = -1;
    ++ps->cols_removed;
}

bool near_int(double x) { return std::fabs(std::floor(x + 0.5) - x) < 1e-10; }

// Rows compared without their column singletons (MIP presolve with dual
// reductions): sub-cases tried in order, each in both orientations.
int singleton_case(parallel_ctx* ctx, presolve_state* ps, std::int32_t i, std::int32_t k, double lambda,
                   std::int32_t* compared) {
    zlmenv* env = ctx->env;
    // Ratios used for a substitution must lie between X and W = 1 / X in size, that is 1e-3 to 1e3
    // or 1e-6 to 1e6, so that bounds and costs are not scaled out of range.
    const double X = param_int(env, 1083) != 0 ? 1e-3 : 1e-6;
    const double W = 1.0 / X;
    // The singleton of each row and its coefficient; -1 and 0 stand for a row without one, and the
    // cases below rely on both.
    std::int32_t s[2] = {-1, -1};
    double c[2] = {0.0, 0.0};
    const std::int32_t rows[2] = {i, k};
    std::uint64_t units = 0;
    for (int t = 0; t < 2; ++t) {
        const std::int32_t r = rows[t];
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
            const std::int32_t j = ps->rw_col_ind[p];
            if (ps->col_len[j] != 1) continue;
            // Only one singleton per row can be expressed by the other row. A second one, or one
            // that carries a col_aux mark such as those of the integer aggregation, ends the
            // comparison.
            if (s[t] >= 0 || (ps->col_aux != nullptr && ps->col_aux[j] != 0)) {
                *compared = 0;
                return 0;
            }
            s[t] = j;
            c[t] = ps->rw_val[p];
        }
        units += 2 * static_cast<std::uint64_t>(ps->row_end[r] - ps->row_beg[r]);
    }
    clk_charge(pre_counter(env), units);
    // Without the singletons, row rows[t] equals lam[t] times the other row, so the same formulas
    // serve both orientations.
    const double lam[2] = {lambda, 1.0 / lambda};
    auto type_of = [&](std::int32_t j) { return ps->ctype != nullptr ? ps->ctype[j] : 'C'; };
    auto is_int = [&](std::int32_t j) { return type_of(j) == 'B' || type_of(j) == 'I'; };
    // 1. Two equalities, q with a singleton: s_q = r s_p + t.
    for (int o = 0; o < 2; ++o) {
        const int P = o, Q = 1 - o;
        const std::int32_t p = rows[P], q = rows[Q];
        if (ps->sense[p] != 'E' || ps->sense[q] != 'E' || s[Q] < 0) continue;
        // Subtracting lam[P] times q from p cancels the common part. For p: 2x + 2y + 2u = 10 and
        // q: x + y + v = 4, lam is 2, D = 2, r = 1 and t = (8 - 10) / 2 = -1, so v = u - 1.
        const double D = c[Q] * lam[P];
        double r = c[P] / D;
        double t = (lam[P] * ps->rhs[q] - ps->rhs[p]) / D;
        const std::int32_t sp = s[P], sq = s[Q];
        double lo = -kPreInf, hi = kPreInf;
        if (r > X && r < W) {
            // The bounds of s_q must survive in s_p once s_q is gone. With v = u - 1 and v in [0,
            // 3], u is cut to [1, 4]; a negative r swaps the two ends.
            if (sp >= 0) {
                lo = std::max(ps->lb[sp], (ps->lb[sq] - t) / r);
                hi = std::min(ps->ub[sp], (ps->ub[sq] - t) / r);
            }
        } else if (r < -X && r > -W) {
            if (sp >= 0) {
                lo = std::max(ps->lb[sp], (ps->ub[sq] - t) / r);
                hi = std::min(ps->ub[sp], (ps->lb[sq] - t) / r);
            }
        } else {
            // r is 0 when s_p is absent, so that case always arrives here. With s_p present the
            // ratio is outside the window and the pair is given up in both orientations.
            if (sp >= 0) {
                *compared = 0;
                return 0;
            }
            // Without s_p the singleton takes the value t.
            if (t < ps->lb[sq] || t > ps->ub[sq]) {
                *compared = 0;
                return 0;
            }
        }
        // Type rules.
        const char tq = type_of(sq);
        // An integral s_q may only be replaced by an expression that is integral for every value
        // of s_p. Accepted values are snapped to exact integers, so the record and the cost shift
        // carry no rounding noise.
        bool ok = true;
        if (tq == 'B') {
            if (sp < 0) {
                if (std::fabs(t) <= 1e-10) t = 0.0;
                else if (std::fabs(t - 1.0) <= 1e-10) t = 1.0;
                else ok = false;
            } else if (type_of(sp) != 'B') {
                ok = false;
            } else if (std::fabs(r - 1.0) <= 1e-10 && std::fabs(t) <= 1e-10) {
                // A binary can only equal the other binary or be its complement, s_q = 1 - s_p in
                // the branch after this one.
                r = 1.0, t = 0.0;
            } else if (std::fabs(r + 1.0) <= 1e-10 && std::fabs(t - 1.0) <= 1e-10) {
                r = -1.0, t = 1.0;
            } else {
                ok = false;
            }
        } else if (tq == 'I') {
            if (sp < 0) {
                if (near_int(t)) t = std::floor(t + 0.5);
                else ok = false;
            } else if (!is_int(sp) || !near_int(r) || !near_int(t)) {
                ok = false;
            } else {
                r = std::floor(r + 0.5);
                t = std::floor(t + 0.5);
            }
        }
        // The other orientation may still work: s_q = 0.5 s_p fails for integers, while the
        // reverse has r = 2 and passes.
        if (!ok) continue;
        // The bounds are moved first, so an error leaves the rows and costs untouched.
        if (sp >= 0)
            if (int rc = pre_tighten_column_bounds(env, ps, sp, q, 0, &ps->bound_changes, lo, hi); rc != 0) return rc;
        if (ps->is_mip)
            if (int rc = push_singleton_subst(env, ps, sq, sp, r, t); rc != 0) return rc;
        ps->row_map[q] = -2;
        // The cost of s_q splits into r times it on s_p and t times it in the offset. Both read
        // obj[sq], so it is cleared only afterwards.
        if (sp >= 0) pre_shift_cost(ps, sp, -r, ps->obj[sq], pre_cost_error(ps, sq));
        ps->obj_offset += t * ps->obj[sq];
        ps->obj[sq] = 0.0;
        if (ps->obj_err != nullptr) ps->obj_err[sq] = 0.0;
        drop_singleton(ps, sq);
        return remove_row(env, ps, q);
    }
    // 2. An equality with a singleton against an inequality without one:
    // the inequality becomes a bound on the singleton.
    for (int o = 0; o < 2; ++o) {
        const int P = o, Q = 1 - o;
        const std::int32_t p = rows[P], q = rows[Q];
        // Here q has no singleton, so its activity is fixed by p as a function of s_p alone.
        if (!(std::fabs(c[P]) > 1e-10) || s[P] < 0 || ps->sense[p] != 'E' || s[Q] >= 0 ||
            (ps->sense[q] != 'L' && ps->sense[q] != 'G'))
            continue;
        const double Pr = c[P] / lam[P];
        if (!(std::fabs(Pr) > X && std::fabs(Pr) < W)) continue;
        // For p: x + y + 2s = 10 and q: x + y <= 4, t = (10 - 4) / 2 = 3 and the inequality says s
        // >= 3. A 'G' row or a negative ratio turns this into an upper bound, both together into a
        // lower one again.
        const double t = (ps->rhs[p] - lam[P] * ps->rhs[q]) / c[P];
        const std::int32_t sp = s[P];
        const bool lower = (ps->sense[q] == 'L' && Pr > 0) || (ps->sense[q] == 'G' && Pr < 0);
        bool drop = false;
        if (lower) {
            // A stronger t becomes the new bound and replaces the row; a weaker one means that the
            // existing bound already implies the row.
            if (t > ps->lb[sp] + 1e-10) {
                if (int rc = pre_tighten_column_bounds(env, ps, sp, q, 1, &ps->bound_changes, t, kPreInf); rc != 0)
                    return rc;
                drop = true;
            } else if (t < ps->lb[sp] - 1e-10) {
                drop = true;
            }
        } else {
            if (t < ps->ub[sp] - 1e-10) {
                if (int rc = pre_tighten_column_bounds(env, ps, sp, q, 1, &ps->bound_changes, -kPreInf, t); rc != 0)
                    return rc;
                drop = true;
            } else if (t > ps->ub[sp] + 1e-10) {
                drop = true;
            }
        }
        // Nothing else can apply to this pair: the swapped orientation needs q to be an equality
        // and the last case needs two inequalities.
        if (!drop) return 0;
        ps->row_map[q] = -1;
        return remove_row(env, ps, q);
    }
    // 3. Two inequalities, each with its singleton, that say the same with
    // the singletons scaled: one singleton stands for the other.
    if (s[0] >= 0 && s[1] >= 0 && ps->sense[i] != 'E' && ps->sense[k] != 'E') {
        double cc[2] = {c[0], c[1]};
        double b[2] = {ps->rhs[i], ps->rhs[k]};
        double lm[2] = {lam[0], lam[1]};
        for (int t = 0; t < 2; ++t) {
            // Both rows are brought to 'L' form by negating 'G' rows. Two 'G' rows flip the ratio
            // twice and leave it as it was, a mixed pair changes its sign.
            if (ps->sense[rows[t]] != 'G') continue;
            cc[t] = -cc[t];
            b[t] = -b[t];
            // The ratio of the rows flips with either row's sign.
            lm[0] = -lm[0];
            lm[1] = -lm[1];
        }
        for (int t = 0; t < 2; ++t)
            if (!(std::fabs(cc[t]) >= X && std::fabs(cc[t]) <= W)) {
                *compared = 0;
                return 0;
            }
        for (int o = 0; o < 2; ++o) {
            const int P = o, Q = 1 - o;
            const std::int32_t sp = s[P], sq = s[Q];
            // A positive ratio means that both rows limit the common part from the same side.
            // Costs of opposite sign would pull the two singletons apart, so such pairs are passed
            // over.
            if (!(lm[P] > 0) || cc[P] == 0.0 || cc[Q] == 0.0 || ps->obj[sp] * ps->obj[sq] < 0) continue;
            if (std::fabs(b[P] - lm[P] * b[Q]) > 1e-10) continue;
            // The contributions of the singletons must have the same range. An infinite bound
            // matches only an infinite one, finite bounds are compared after scaling.
            auto match = [&](double bp, double bq, bool upper) {
                const bool inf_p = upper ? bp >= kPreInf : bp <= -kPreInf;
                const bool inf_q = upper ? bq >= kPreInf : bq <= -kPreInf;
                if (inf_p || inf_q) return inf_p && inf_q;
                return std::fabs(bp * cc[P] - lm[P] * cc[Q] * bq) <= 1e-10;
            };
            if (!match(ps->lb[sp], ps->lb[sq], false) || !match(ps->ub[sp], ps->ub[sq], true)) continue;
            // Continuous singletons may differ by any factor, integer ones must have equal scaled
            // coefficients, and a mixed pair is not merged.
            const bool cont = type_of(sp) == 'C' && type_of(sq) == 'C';
            const bool ints = is_int(sp) && is_int(sq) && std::fabs(cc[P] - lm[P] * cc[Q]) <= 1e-10 &&
                              std::fabs(cc[P] / (lm[P] * cc[Q]) - 1.0) <= 1e-10;
            if (!cont && !ints) continue;
            // For x + y + u <= 4 and 2x + 2y + 4v <= 8, lm is 0.5 and m = 1 / (0.5 * 4) = 0.5, so
            // v = 0.5 u. Bounds [0, 6] on u and [0, 3] on v match, which is why s_p needs no new
            // bounds.
            const double m = cont ? cc[P] / (lm[P] * cc[Q]) : 1.0;
            if (ps->is_mip)
                if (int rc = push_singleton_subst(env, ps, sq, sp, m, 0.0); rc != 0) return rc;
            const std::int32_t q = rows[Q];
            ps->row_map[q] = -3;
            // There is no constant term here, so the objective offset stays as it is.
            pre_shift_cost(ps, sp, -m, ps->obj[sq], pre_cost_error(ps, sq));
            ps->obj[sq] = 0.0;
            if (ps->obj_err != nullptr) ps->obj_err[sq] = 0.0;
            drop_singleton(ps, sq);
            return remove_row(env, ps, q);
        }
    }
    *compared = 0;
    return 0;
}

}  // namespace

// The flag rows selects the message: two inconsistent constraints, or two duplicate columns that
// make the problem unbounded.
void pre_print_pair(zlmenv* env, const presolve_state* ps, bool rows, std::int32_t a, std::int32_t b) {
    if (!pre_messages_on(env, ps)) return;
    if (rows) {
        // Both names are copied out: a default row name lives in a scratch
        // area that the second name would overwrite.
        char first[kNameScratchSize + 256];
        std::snprintf(first, sizeof first, "%.255s", str_row_name(env, ps->row_names, ps->orig_rows, a));
        chan_print(env, env->channel[kChanResults], "Constraints '%.255s' and ", first);
        chan_print(env, env->channel[kChanResults], "'%.255s' are inconsistent.\n",
                   str_row_name(env, ps->row_names, ps->orig_rows, b));
    } else {
        // One buffer serves both column names, because the first is printed before the second is
        // fetched.
        char buf[kNameScratchSize];
        chan_print(env, env->channel[kChanResults], "Duplicate columns %.255s and ",
                   str_col_name(ps->col_names, ps->orig_cols, a, buf));
        chan_print(env, env->channel[kChanResults], "%.255s make problem unbounded.\n",
                   str_col_name(ps->col_names, ps->orig_cols, b, buf));
    }
}

// The list and the layout depend on the problem type: MIP records go to subst_list with a tag in
// ind[0] and without code_b, the others go to reduction_list with both codes. The three values are
// stored as first, second, last, which is not the order of the parameters.
int pre_push_parallel_record(parallel_ctx* ctx, presolve_state* ps, std::int32_t kind, std::int32_t index,
                             std::int32_t code_a, std::int32_t index_b, double d_last, double d_first,
                             double d_second, std::int32_t code_b) {
    postsolve_record* rec = pre_push_postsolve(ctx->env, ps, 3);
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    if (ps->is_mip) {
        rec->col = index;
        rec->nterms = 3;
        rec->value = 0.0;
        rec->ind[0] = kind == kPsDuplicateSplitMerge ? kSubstDuplicateSplit : kSubstDuplicateFree;
        rec->ind[1] = code_a;
        rec->ind[2] = index_b;
        rec->next = ps->subst_list;
        ps->subst_list = rec;
    } else {
        rec->kind = kind;
        rec->index = index;
        rec->count = 3;
        rec->a = rec->b = rec->c = 0.0;
        rec->ind[0] = code_a;
        rec->ind[1] = code_b;
        rec->ind[2] = index_b;
        rec->next = ps->reduction_list;
        ps->reduction_list = rec;
    }
    rec->val[0] = d_first;
    rec->val[1] = d_second;
    rec->val[2] = d_last;
    // For these two kinds the indices are columns, and both get the mark. For kPsParallelRows they
    // are rows and must not touch col_map.
    if (kind == kPsDuplicateFreeMerge || kind == kPsDuplicateSplitMerge) {
        ps->col_map[index] = kColDualReduced;
        ps->col_map[index_b] = kColDualReduced;
    }
    return 0;
}

// Returns 0 also when nothing was done; compared tells whether the pair was really decided on. Row
// i is taken as lambda times row k.
int pre_check_parallel_rows(parallel_ctx* ctx, std::int32_t i, std::int32_t k, std::int32_t* compared,
                            double* multiplier_out) {
    zlmenv* env = ctx->env;
    presolve_state* ps = ctx->lp->presolve;
    *compared = 1;
    // The row handler has no multiplier to report, so the caller gets 0 on all paths.
    if (multiplier_out != nullptr) *multiplier_out = 0.0;
    double lambda = 0.0;
    const bool with_singletons = ctx->singleton_cnt != nullptr;
    if (!pre_compare_parallel(ctx->beg, ctx->end, ctx->ind, ctx->val, ps->col_len, i, k, with_singletons ? 1 : 0,
                              &lambda, pre_counter(env))) {
        *compared = 0;
        return 0;
    }
    // The comparison left the singletons out, so the plain table, which knows only senses and
    // right-hand sides, would ignore their terms.
    if (with_singletons && (ctx->singleton_cnt[i] > 0 || ctx->singleton_cnt[k] > 0))
        return singleton_case(ctx, ps, i, k, lambda, compared);
    const double d = ps->rhs[i] - lambda * ps->rhs[k];
    char sk = ps->sense[k];
    // A negative ratio turns the inequality of k around. For x + y <= 4 and -2x - 2y <= -8, lambda
    // is -0.5, d = 4 - 4 = 0 and k counts as 'G', which gives the equality x + y = 4.
    if (lambda < 0) sk = sk == 'L' ? 'G' : sk == 'G' ? 'L' : sk;
    const int sign = d > 1e-10 ? 1 : d < -1e-10 ? -1 : 0;
    switch (plain_action(ps->sense[i], sk, sign)) {
        case row_action::none:
            return 0;
        case row_action::inconsistent:
            // A contradiction no larger than the feasibility tolerance is not reported, and both
            // rows stay.
            if (!(std::fabs(d) > ps->feas_tol)) return 0;
            // Rows added during presolve are not named in the message; the error is returned
            // either way.
            if (i < ps->orig_rows - ps->rows_added && k < ps->orig_rows - ps->rows_added)
                pre_print_pair(env, ps, true, i, k);
            return ZLMERR_PRESLV_INF;
        case row_action::remove_i:
            return remove_row(env, ps, i);
        case row_action::remove_k:
            return remove_row(env, ps, k);
        case row_action::equality:
            ps->row_map[k] = -3;
            // The record takes the senses of both rows, so it has to be written before row i
            // becomes an equality.
            if (!ps->is_mip)
                if (int rc = pre_push_parallel_record(ctx, ps, kPsParallelRows, i, ps->sense[i], k, lambda, 0.0, 0.0,
                                                      ps->sense[k]);
                    rc != 0)
                    return rc;
            ps->sense[i] = 'E';
            // Row i is now tighter than when it was last looked at, so it is queued again.
            pend_row(ps, i);
            return remove_row(env, ps, k);
        case row_action::ranged:
            // Neither row is removed here. The pair is stored with its ratio for later use, and if
            // there is no room for it both rows simply stay.
            if (ps->range_keep_rows != nullptr && ps->range_pair_count < ps->row_cap) {
                const std::int32_t n = ps->range_pair_count++;
                ps->range_keep_rows[n] = i;
                ps->range_drop_rows[n] = k;
                ps->range_ratios[n] = lambda;
            }
            return 0;
    }
    return 0;
}

}  // namespace zelmo
