// Pivot loop of the refactorization route. It runs on the storage of the
// fresh factorization (row file with L on top, column pattern file, the
// candidate lists) but keeps the pattern blocks lazily: when a row is
// pivoted its number stays in the blocks of its columns as a stale entry,
// counted per column, and is purged in bulk when the block is next read
// (searched, used as pivot column, moved or compacted) and at the end.
// The eager removal of the fresh loop scans a block per entry of every
// pivot row; here each stale entry is dropped once, by a pass over a
// block that is read anyway.
//
// A step whose pivot column has no other row writes no L column and
// updates no row (column singleton); a step whose pivot row has no other
// entry writes the L column and only takes the pivot column out of the
// rows (row singleton); any other step goes through the elimination of the
// fresh route. Singletons of either kind are chosen among the singletons
// of their line by the caller's priorities.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "lu/fresh_work.hpp"
#include "lu/lu.hpp"
#include "lu/refactor_offer.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"

namespace zelmo {

namespace {

constexpr int kParamTermCheck = 1137;

}  // namespace

// Packs the rows of q's block that are not pivoted (and are not excl) to
// its front; the caller accounts for an excluded row in the count.
template <class V, class P>
void FreshWork<V, P>::colfile_purge(std::int32_t q, std::int32_t excl) {
    const std::int64_t s = cstart[q];
    const std::int32_t len = ccount[q] + stale[q];
    stale[q] = 0;
    if (s < 1 || pat[s - 1] != q) return;
    std::int32_t kept = 0;
    for (std::int32_t e = 0; e < len; ++e) {
        const std::int32_t r = pat[s + e];
        if (r < 0 || row_done[r] != 0 || r == excl) continue;
        pat[s + kept++] = r;
    }
    for (std::int32_t e = kept; e < len; ++e) pat[s + e] = -1;
    clk_charge(clk, 4 * static_cast<std::uint64_t>(len) - static_cast<std::uint64_t>(kept));
}

// Purges every block with stale rows and frees the blocks left empty.
template <class V, class P>
void FreshWork<V, P>::colfile_purge_all() {
    for (std::int32_t q = 0; q < n; ++q) {
        if (stale[q] == 0) continue;
        colfile_purge(q, -1);
        const std::int64_t s = cstart[q];
        if (ccount[q] == 0 && s >= 1 && pat[s - 1] == q) pat[s - 1] = -1;
    }
    clk_charge(clk, static_cast<std::uint64_t>(n));
}

// Column singleton t: its row i decides. Among the entries of i whose
// column is a singleton too, those within the threshold of the largest
// qualify, and the larger column priority wins (the first on a tie).
template <class V, class P>
bool FreshWork<V, P>::refac_col_singleton(std::int32_t t, std::int32_t* pi, std::int32_t* pc) {
    if (stale[t] != 0) colfile_purge(t, -1);
    const std::int32_t i = pat[cstart[t]];
    const std::int64_t s = rstart[i];
    const std::int32_t len = rcount[i];
    V big = V(0);
    for (std::int64_t e = s; e < s + len; ++e)
        if (ccount[rind[e]] == 1) big = std::max(big, lu_abs(rval[e]));
    const V level = std::max(static_cast<V>(threshold) * big, static_cast<V>(tol));
    double best = -1e75;
    std::int32_t pick = -1;
    for (std::int64_t e = s; e < s + len; ++e) {
        const std::int32_t q = rind[e];
        if (ccount[q] != 1 || lu_abs(rval[e]) < level) continue;
        const double pr = col_prio != nullptr && head[q] >= 0 ? col_prio[head[q]] : 0.0;
        if (pr > best) {
            best = pr;
            pick = q;
        }
    }
    clk_charge(clk, 6 * static_cast<std::uint64_t>(len));
    if (pick < 0) return false;
    *pi = i;
    *pc = pick;
    return true;
}

// Row singleton i: its column j decides. Among the rows of j that are
// singletons too, those within the threshold of the largest qualify, and
// the smaller row priority wins (the first on a tie).
template <class V, class P>
bool FreshWork<V, P>::refac_row_singleton(std::int32_t i, std::int32_t* pi, std::int32_t* pc) {
    const std::int32_t j = rind[rstart[i]];
    if (stale[j] != 0) colfile_purge(j, -1);
    const std::int64_t s = cstart[j];
    const std::int32_t len = ccount[j];
    V big = V(0);
    for (std::int64_t e = s; e < s + len; ++e) {
        const std::int32_t r = pat[e];
        if (rcount[r] == 1) big = std::max(big, lu_abs(rval[rstart[r]]));
    }
    const V level = std::max(static_cast<V>(threshold) * big, static_cast<V>(tol));
    double best = -1e75;
    std::int32_t pick = -1;
    for (std::int64_t e = s; e < s + len; ++e) {
        const std::int32_t r = pat[e];
        if (rcount[r] != 1 || lu_abs(rval[rstart[r]]) < level) continue;
        const double pr = row_prio != nullptr ? -row_prio[r] : 0.0;
        if (pr > best) {
            best = pr;
            pick = r;
        }
    }
    clk_charge(clk, 6 * static_cast<std::uint64_t>(len));
    if (pick < 0) return false;
    *pi = pick;
    *pc = j;
    return true;
}

// Takes the pivot column's entry out of row r (value to *a) and keeps the
// row's largest entry first, freeing the block when it empties.
template <class V, class P>
void FreshWork<V, P>::refac_drop_pivot_entry(std::int32_t r, std::int32_t c, V* a) {
    const std::int64_t s = rstart[r];
    const std::int64_t at = find_in_row(r, c);
    *a = rval[at];
    remove_from_row(r, c);
    const std::int32_t len = rcount[r];
    if (len == 0) {
        rind[s - 1] = -1;
        return;
    }
    if (at != s) return;
    std::int64_t best = s;
    V big = lu_abs(rval[s]);
    for (std::int64_t t = s + 1; t < s + len; ++t)
        if (lu_abs(rval[t]) > big) {
            big = lu_abs(rval[t]);
            best = t;
        }
    if (best != s) {
        std::swap(rind[s], rind[best]);
        std::swap(rval[s], rval[best]);
    }
    clk_charge(clk, static_cast<std::uint64_t>(len));
}

template <class V, class P>
int FreshWork<V, P>::refac_step(std::int32_t i, std::int32_t c) {
    const std::int32_t I = steps;
    if (stale[c] != 0) colfile_purge(c, -1);
    const std::int64_t at = find_in_row(i, c);
    const V p = rval[at];
    const std::int32_t cc = ccount[c];
    if (int st = l_room(cc); st != 0) return st;
    record_pivot(i, c, p);
    const V inv_p = f->inv_pivot[I];
    lu_cand_remove_range(cstart[c], cstart[c] + cc, rcount, pat, rnodes, rheads, clk);
    lu_cand_remove_range(rstart[i], rstart[i] + rcount[i], ccount, rind, cnodes, cheads, clk);
    remove_from_row(i, c);
    const std::int32_t nr = rcount[i];
    if (nr == 0) rind[rstart[i] - 1] = -1;
    active -= cc + nr;
    f->tri_nnz += static_cast<double>(cc + nr);
    // Row i becomes U row I; its columns keep i in their blocks as stale.
    // The loop's end charges the steps themselves.
    std::uint64_t units = 11 * static_cast<std::uint64_t>(nr);
    for (std::int64_t t = rstart[i]; t < rstart[i] + nr; ++t) {
        const std::int32_t q = rind[t];
        w[q] = rval[t];
        rval[t] = rval[t] * inv_p;
        mark[q] = 1;
        --ccount[q];
        ++stale[q];
    }
    // The pivot column leaves the pattern file.
    const std::int32_t nrows = take_pivot_column(i, c);
    units += 2 * static_cast<std::uint64_t>(cc);
    for (std::int32_t e = 0; e < nrows; ++e) {
        const std::int32_t r = rowlist[e];
        V a;
        if (nr == 0) {
            refac_drop_pivot_entry(r, c, &a);
        } else {
            a = rval[find_in_row(r, c)];
            remove_from_row(r, c);
        }
        rind[lnext] = r;
        rval[lnext] = -(inv_p * a);
        --lnext;
    }
    f->l_start[I] = static_cast<P>(lnext + 1);
    llen[I] = nrows;
    ++steps;
    clk_charge(clk, units);
    if (nr > 0) {
        for (std::int32_t e = 0; e < nrows; ++e) {
            const std::int32_t r = rowlist[e];
            const V mult = rval[f->l_start[I] + (nrows - 1 - e)];
            const int st = eliminate_row(r, i, mult);
            if (st != 0) return st;
        }
    }
    if (nrows > 0) {
        if (rheads[N + 1] != kCandNone)
            lu_cand_rebucket_range(f->l_start[I], f->l_start[I] + nrows, rcount, rind, rnodes, rheads, N, 'r', clk);
        else
            lu_cand_insert_range(f->l_start[I], f->l_start[I] + nrows, rcount, rind, rnodes, rheads, clk);
    }
    for (std::int64_t t = rstart[i]; t < rstart[i] + nr; ++t) {
        const std::int32_t q = rind[t];
        mark[q] = 0;
        const std::int64_t s = cstart[q];
        if (ccount[q] == 0 && stale[q] == 0 && s >= 1 && pat[s - 1] == q) pat[s - 1] = -1;
    }
    if (cheads[m + 1] != kCandNone)
        lu_cand_rebucket_range(rstart[i], rstart[i] + nr, ccount, rind, cnodes, cheads, m, 'c', clk);
    else
        lu_cand_insert_range(rstart[i], rstart[i] + nr, ccount, rind, cnodes, cheads, clk);
    return 0;
}

template <class V, class P>
int FreshWork<V, P>::refac_loop() {
    int status = 0;
    const bool term_check = env != nullptr && param_int(env, kParamTermCheck) == 1;
    const std::int64_t active0 = std::max<std::int64_t>(active, 0);
    const std::int32_t steps0 = steps;
    const std::int32_t C15 = lu_refac_cand_limit(m);
    const std::int32_t batch = std::max<std::int32_t>(100, static_cast<std::int32_t>(0.3 * m));
    // Candidates parked by earlier searches are filed again once new
    // columns have entered (they may have changed their rows).
    auto restore_parked = [&]() {
        const std::int64_t back = lu_cand_restore_parked_array(cnodes, cheads, m, pos_done, ccount) +
                                  lu_cand_restore_parked_array(rnodes, rheads, N, row_done, rcount);
        clk_charge(clk, 2 * static_cast<std::uint64_t>(back));
    };
    while (steps < m) {
        if (term_check) {
            status = lim_check_termination(env);
            if (status != 0) return status;
        }
        // Early extension: while the candidate set is small against the
        // room for 1.5 m and most of it already has pivots, reserve columns
        // come in before the search runs dry.
        if (src != nullptr && src->npool != nullptr && *src->npool > 0 && C15 - n > 1.2 * n && steps > 0.8 * n) {
            status = refac_extend_open();
            for (; status == 0 && mapped < steps; ++mapped) rstep[f->lpos_row[mapped]] = mapped;
            std::int32_t added = 0;
            if (status == 0)
                status = lu_refac_offer_columns(*this, src->npool, src->pool, std::min(C15 - n, batch), false, false,
                                                &added);
            if (status != 0) return status;
            if (src->restart != nullptr && *src->restart != 0) return kLuRefacRestart;
            if (added > 0) restore_parked();
        }
        std::int32_t pi = -1, pc = -1;
        std::uint64_t units = 0;
        // A singleton that fails its test is parked and the first one of
        // the bucket is tried next.
        for (std::int32_t t = cheads[1]; t != kCandNone; t = cheads[1]) {
            units += 2;
            if (refac_col_singleton(t, &pi, &pc)) break;
            lu_cand_park(cnodes, cheads, m, t, 1);
        }
        if (pi < 0) {
            for (std::int32_t r = rheads[1]; r != kCandNone; r = rheads[1]) {
                units += 6;
                if (refac_row_singleton(r, &pi, &pc)) break;
                lu_cand_park(rnodes, rheads, N, r, 1);
            }
        }
        clk_charge(clk, units);
        if (pi < 0 && !search(&pi, &pc)) {
            // Dry: further columns enter the elimination where there are
            // any, and the loop goes on with the candidates parked so far
            // filed again (a new column may have changed their rows).
            bool more = false;
            if (src != nullptr) {
                colfile_purge_all();
                status = refac_extend(&more);
                if (status != 0) return status;
                if (src->restart != nullptr && *src->restart != 0) return kLuRefacRestart;
            }
            if (!more) {
                status = 1256;
                break;
            }
            restore_parked();
            continue;
        }
        status = refac_step(pi, pc);
        if (status != 0) return status;
    }
    clk_charge(clk, 17 * static_cast<std::uint64_t>(steps - steps0) + 3 * static_cast<std::uint64_t>(active0));
    colfile_purge_all();
    const std::int64_t walked = lu_cand_restore_parked_array(cnodes, cheads, m, pos_done, ccount) +
                                lu_cand_restore_parked_array(rnodes, rheads, N, row_done, rcount);
    clk_charge(clk, 2 * static_cast<std::uint64_t>(walked));
    return status;
}

#define ZLM_REFAC_LOOP_INSTANTIATE(V, P)                                                               \
    template void FreshWork<V, P>::colfile_purge(std::int32_t, std::int32_t);                          \
    template void FreshWork<V, P>::colfile_purge_all();                                                \
    template bool FreshWork<V, P>::refac_col_singleton(std::int32_t, std::int32_t*, std::int32_t*);    \
    template bool FreshWork<V, P>::refac_row_singleton(std::int32_t, std::int32_t*, std::int32_t*);    \
    template void FreshWork<V, P>::refac_drop_pivot_entry(std::int32_t, std::int32_t, V*);             \
    template int FreshWork<V, P>::refac_step(std::int32_t, std::int32_t);                              \
    template int FreshWork<V, P>::refac_loop();
ZLM_LU_FOR_EACH_COPY(ZLM_REFAC_LOOP_INSTANTIATE)

}  // namespace zelmo
