// Dual arguments: boxes on the row duals, started from the row senses and
// the column singletons and narrowed column by column, settle the sign of
// reduced costs. A column whose reduced cost has a sure sign is fixed at the
// matching bound, a row whose dual stays away from zero is binding and
// becomes an equality, and contradicting boxes prove the problem unbounded
// or dual infeasible. Beside it the column search for duplicate columns.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/parallel/parallel_passes.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

constexpr std::uint8_t kListed = 4;
constexpr std::uint8_t kAgain = 8;
// Passes over a list that only tightened boxes before the call gives up.
constexpr std::int32_t kTightenOnlyPasses = 5;

struct dual_pass {
    zlmenv* env;
    presolve_state* ps;
    double* lo;
    double* hi;
    // How far each box side may stand inside the duals that meet every
    // reduced cost only to the optimality tolerance: a side read from a
    // column through an entry a moves by the tolerance over |a|, and by the
    // other rows' slack carried through the column. The reductions read the
    // boxes as they are (a fixing they allow costs at most the tolerance);
    // a verdict of unboundedness must stand beyond this slack, since a box
    // set through an entry of 1e-9 says nothing to within 1e3. A cost that
    // earlier reductions moved onto a column carries its error bound into
    // the slack the same way.
    double* slack;
    std::uint8_t* ready;
    std::uint8_t* mark;
    std::int32_t* list;
    std::int32_t len = 0;
    double sgn = 0.0;
    std::int64_t changes = 0;
    std::int64_t tightened = 0;
    std::uint64_t units = 0;

    bool sign_excluded(std::int32_t j) const {
        const double t = sgn * ps->obj[j];
        return (t > 0 && ps->lb[j] <= -kPreInf) || (t < 0 && ps->ub[j] >= kPreInf);
    }

    bool eligible_singleton(std::int32_t j) const {
        if (ps->col_len[j] != 1) return false;
        if (!ps->is_mip) return true;
        return ps->ctype != nullptr && ps->ctype[j] == 'C' && (ps->col_aux == nullptr || (ps->col_aux[j] & 0x3ffff) == 0);
    }

    void box(std::int32_t r) {
        const char s = ps->sense[r];
        lo[r] = s == 'G' ? 0.0 : -kPreInf;
        hi[r] = s == 'L' ? 0.0 : kPreInf;
        slack[r] = 0.0;
        ready[r] = 1;
    }

    int unbounded_column(std::int32_t j) {
        if (pre_messages_on(env, ps) && j < ps->user_cols) {
            char buf[kNameScratchSize];
            chan_print(env, env->channel[kChanResults], "Primal unbounded due to dual bounds, variable '%.255s'.\n",
                       str_col_name(ps->col_names, ps->orig_cols, j, buf));
        }
        return ZLMERR_PRESLV_INForUNBD;
    }

    int infeasible_row(std::int32_t r) {
        if (pre_messages_on(env, ps) && r < ps->orig_rows - ps->rows_added)
            chan_print(env, env->channel[kChanResults], "Dual infeasible due to dual bounds, row '%.255s'.\n",
                       str_row_name(env, ps->row_names, ps->orig_rows, r));
        return ZLMERR_PRESLV_INForUNBD;
    }

    // The dual box of the singleton's row takes the value the singleton's
    // reduced cost allows.
    int singleton(std::int32_t j) {
        std::int32_t r = -1;
        double a = 0.0;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p)
            if (ps->row_len[ps->row_ind[p]] > 0) {
                r = ps->row_ind[p];
                a = ps->mat_val[p];
                break;
            }
        units += 2 * static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]);
        if (r < 0 || a == 0.0) return 0;
        const double g = ps->obj[j] * ps->obj_sense / a;
        const bool l_inf = ps->lb[j] <= -kPreInf, u_inf = ps->ub[j] >= kPreInf;
        if (!l_inf && !u_inf) return 0;
        slack[r] = std::max(slack[r], (ps->opt_tol + pre_cost_noise(ps, pre_cost_error(ps, j))) / std::fabs(a));
        if (l_inf && u_inf) {
            lo[r] = std::max(lo[r], g);
            hi[r] = std::min(hi[r], g);
        } else if (l_inf) {
            if (a > 0 && g > lo[r]) lo[r] = g;
            else if (a < 0) hi[r] = std::min(hi[r], g);
        } else if (u_inf) {
            if (a > 0 && g < hi[r]) hi[r] = g;
            else if (a < 0) lo[r] = std::max(lo[r], g);
        } else {
            return 0;
        }
        if (hi[r] + ps->opt_tol + 2 * slack[r] < lo[r]) return unbounded_column(j);
        return 0;
    }

    // A row met for the first time in the selective form: its box, then
    // what its column singletons say.
    int ensure_row(std::int32_t r) {
        if (ready[r]) return 0;
        box(r);
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p) {
            const std::int32_t k = ps->rw_col_ind[p];
            if (eligible_singleton(k))
                if (int rc = singleton(k); rc != 0) return rc;
        }
        units += 6 * static_cast<std::uint64_t>(ps->row_end[r] - ps->row_beg[r]);
        return 0;
    }

    void touch(std::int32_t k) {
        if ((mark[k] & (kListed | kAgain)) == 0) list[len++] = k;
        mark[k] |= kAgain;
    }

    void row_to_equality(std::int32_t r) {
        if (ps->sense[r] != 'E' && (lo[r] > ps->opt_tol || hi[r] < -ps->opt_tol)) {
            ps->sense[r] = 'E';
            ++changes;
            if (ps->queue_mode != 0 && ps->row_pend_mark != nullptr) {
                if (ps->row_pend_mark[r] < 2) ps->row_pend_list[ps->row_pend_count++] = r;
                ps->row_pend_mark[r] = 3;
            }
        }
        for (std::int64_t p = ps->row_beg[r]; p < ps->row_end[r]; ++p)
            if (ps->col_len[ps->rw_col_ind[p]] > 0) touch(ps->rw_col_ind[p]);
        units += 3 * static_cast<std::uint64_t>(ps->row_end[r] - ps->row_beg[r]);
    }

    int fix(std::int32_t j, std::int32_t mode) {
        int rc;
        if (ps->is_mip) {
            rc = pre_fix_column(env, ps, j, mode == 0 ? ps->lb[j] : ps->ub[j]);
        } else {
            rc = pre_push_removed_column(env, ps, j, mode == 0 ? kPsFixAtLower : kPsFixAtUpper, ps->col_len[j], ps->row_len,
                                         ps->obj[j], ps->lb[j], ps->ub[j], ps->col_beg, ps->col_end, ps->row_ind,
                                         ps->mat_val, mode);
        }
        if (rc == 0) rc = pre_fix_column_at_bound(env, ps, j, mode);
        ++changes;
        return rc;
    }

    int after_change(std::int32_t r) {
        if (lo[r] > hi[r] + ps->opt_tol + 2 * slack[r]) return infeasible_row(r);
        row_to_equality(r);
        ++tightened;
        return 0;
    }

    int column(std::int32_t j) {
        if (ps->is_mip && ps->col_aux != nullptr && (ps->col_aux[j] & 0x36db6) != 0) return 0;
        bool flag = !ps->is_mip || (ps->ctype != nullptr && ps->ctype[j] == 'C');
        if (sign_excluded(j)) flag = false;
        double N = 0.0, M = 0.0, F = 0.0;
        bool n_inf = false, m_inf = false;
        const std::int64_t b = ps->col_beg[j], e = ps->col_end[j];
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t r = ps->row_ind[p];
            if (ps->row_len[r] <= 0) continue;
            if (int rc = ensure_row(r); rc != 0) return rc;
            const double a = ps->mat_val[p];
            F += std::fabs(a) * slack[r];
            // Smallest and largest of a y over the box, rounded outward.
            const double ymin = a > 0 ? lo[r] : hi[r];
            const double ymax = a > 0 ? hi[r] : lo[r];
            if (std::fabs(ymin) >= kPreInf) n_inf = true;
            else if (!n_inf) {
                const double t = a * ymin;
                N += t < 0 ? t * kPreUp : t * kPreDown;
            }
            if (std::fabs(ymax) >= kPreInf) m_inf = true;
            else if (!m_inf) {
                const double t = a * ymax;
                M += t > 0 ? t * kPreUp : t * kPreDown;
            }
        }
        units += 4 * static_cast<std::uint64_t>(e - b);
        const double c = ps->obj[j] * ps->obj_sense;
        const double dmax = n_inf ? kPreInf : c - N;
        double dmin = m_inf ? -kPreInf : c - M;
        // The cost's own error bound widens every test on it.
        const double tol = ps->opt_tol + pre_cost_noise(ps, pre_cost_error(ps, j));
        const bool l_inf = ps->lb[j] <= -kPreInf, u_inf = ps->ub[j] >= kPreInf;
        if (flag && ((dmin > tol + F && l_inf) || (dmax < -tol - F && u_inf))) return unbounded_column(j);
        if (!l_inf && dmin > tol) return fix(j, 0);
        if (!u_inf && dmax < -tol) return fix(j, 1);
        if (ps->col_len[j] <= 1 || !flag) return 0;
        if (u_inf && dmax >= 0 && dmax < kPreInf) {
            // The reduced cost must stay nonnegative.
            for (std::int64_t p = b; p < e; ++p) {
                const std::int32_t r = ps->row_ind[p];
                if (ps->row_len[r] <= 0) continue;
                const double a = ps->mat_val[p];
                if (a > 1e-10) {
                    const double t = dmax / a + lo[r];
                    if (hi[r] - t > (std::fabs(hi[r]) + 1.0) * 1e-6) {
                        if (dmin > -kPreInf) dmin += a * (hi[r] - t);
                        hi[r] = t;
                        slack[r] = std::max(slack[r], (tol + F) / std::fabs(a));
                        if (int rc = after_change(r); rc != 0) return rc;
                    }
                } else if (a < -1e-10) {
                    const double t = dmax / a + hi[r];
                    if (t - lo[r] > (std::fabs(lo[r]) + 1.0) * 1e-6) {
                        if (dmin > -kPreInf) dmin += a * (lo[r] - t);
                        lo[r] = t;
                        slack[r] = std::max(slack[r], (tol + F) / std::fabs(a));
                        if (int rc = after_change(r); rc != 0) return rc;
                    }
                }
            }
            units += 4 * static_cast<std::uint64_t>(e - b);
        }
        if (l_inf && dmin > -kPreInf && dmin <= 0) {
            // The reduced cost must stay nonpositive.
            for (std::int64_t p = b; p < e; ++p) {
                const std::int32_t r = ps->row_ind[p];
                if (ps->row_len[r] <= 0) continue;
                const double a = ps->mat_val[p];
                if (a > 1e-10) {
                    const double t = dmin / a + hi[r];
                    if (t - lo[r] > (std::fabs(lo[r]) + 1.0) * 1e-6) {
                        lo[r] = t;
                        slack[r] = std::max(slack[r], (tol + F) / std::fabs(a));
                        if (int rc = after_change(r); rc != 0) return rc;
                    }
                } else if (a < -1e-10) {
                    const double t = dmin / a + lo[r];
                    if (hi[r] - t > (std::fabs(hi[r]) + 1.0) * 1e-6) {
                        hi[r] = t;
                        slack[r] = std::max(slack[r], (tol + F) / std::fabs(a));
                        if (int rc = after_change(r); rc != 0) return rc;
                    }
                }
            }
            units += 4 * static_cast<std::uint64_t>(e - b);
        }
        return 0;
    }

    int run() {
        const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
        const bool full = ps->queue_mode == 0 || n <= ps->col_pend_start;
        if (full) {
            for (std::int32_t r = 0; r < m; ++r) box(r);
            for (std::int32_t j = 0; j < n; ++j) {
                mark[j] = kListed;
                list[j] = j;
            }
            len = n;
            units += 3 * static_cast<std::uint64_t>(m) + 2 * static_cast<std::uint64_t>(n);
            for (std::int32_t j = 0; j < n; ++j)
                if (eligible_singleton(j) && !sign_excluded(j))
                    if (int rc = singleton(j); rc != 0) return rc;
        } else {
            for (std::int32_t k = 0; k < ps->col_pend_start; ++k) {
                const std::int32_t j = ps->col_pend_list[k];
                if (mark[j] & kListed) continue;
                mark[j] = kListed;
                list[len++] = j;
            }
            units += 3 * static_cast<std::uint64_t>(len);
        }
        std::int32_t quiet_passes = 0;
        for (;;) {
            changes = 0;
            tightened = 0;
            for (std::int32_t k = 0; k < len; ++k) {
                const std::int32_t j = list[k];
                units += 7;
                if (ps->col_len[j] <= 0) continue;
                if (int rc = column(j); rc != 0) return rc;
            }
            // The next list: the columns touched again, in list order.
            std::int32_t next = 0;
            for (std::int32_t k = 0; k < len; ++k) {
                const std::int32_t j = list[k];
                if (mark[j] & kAgain) {
                    list[next++] = j;
                    mark[j] = kListed;
                } else {
                    mark[j] = 0;
                }
            }
            units += 3 * static_cast<std::uint64_t>(len);
            len = next;
            bool more = changes > 0;
            if (!more && tightened > 0) more = ++quiet_passes < kTightenOnlyPasses;
            if (!more || len == 0) break;
        }
        for (std::int32_t k = 0; k < len; ++k) mark[list[k]] = 0;
        return 0;
    }
};

}  // namespace

int pre_apply_dual_bounds(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    mem_allocator* a = env_allocator(env);
    const std::int64_t m = std::max(ps->orig_rows, 1), n = std::max(ps->col_cap, 1);
    double* lo = blk_alloc<double>(a, m);
    double* hi = blk_alloc<double>(a, m);
    double* slack = blk_alloc<double>(a, m);
    auto* ready = blk_calloc<std::uint8_t>(a, m);
    auto* mark = blk_calloc<std::uint8_t>(a, n);
    auto* list = blk_alloc<std::int32_t>(a, n);
    int rc = 0;
    if (lo != nullptr && hi != nullptr && slack != nullptr && ready != nullptr && mark != nullptr && list != nullptr) {
        dual_pass d{env, ps, lo, hi, slack, ready, mark, list};
        if ((ps->is_mip && ps->node_kind <= 1) || (ps->method == 4 && param_int(env, 3018) == -1)) d.sgn = ps->obj_sense;
        rc = d.run();
        clk_charge(pre_counter(env), d.units);
    }
    mem_free(a, lo);
    mem_free(a, hi);
    mem_free(a, slack);
    mem_free(a, ready);
    mem_free(a, mark);
    mem_free(a, list);
    return rc;
}

int pre_dual_parallel_columns(zlmenv* env, zlmlp* lp) {
    presolve_state* ps = lp->presolve;
    parallel_ctx ctx{env, lp, ps->col_beg, ps->col_end, ps->row_ind, ps->mat_val, nullptr};
    return pre_find_parallel(&ctx, 0, ps->orig_rows, ps->orig_cols - ps->tail_count, ps->col_len, ps->row_len, ps->obj,
                             ps->queue_mode != 0 ? ps->col_pend_start : 0, ps->col_pend_list);
}

}  // namespace zelmo
