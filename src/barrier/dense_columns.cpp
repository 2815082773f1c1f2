// Dense columns of the normal-equations barrier. One column with c entries
// puts c(c + 1)/2 entries into A·Θ·A' and, when c is large, makes the whole
// factor dense; such columns are kept out of the matrix and brought back
// as border rows of the factor or as product-form updates.
//
// The automatic rule works on classes of columns by entry count. Columns
// below a class threshold form class 0; every count at or above it is a
// class of its own. A walk over the rows estimates how many entries of the
// normal matrix's lower triangle each class creates, and the choice then
// walks the classes from the densest down, weighing the fill left in the
// matrix against the cost of the columns taken out. A larger set of dense
// columns replaces the current choice only when it saves a clear share.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "barrier/barrier.hpp"
#include "barrier/barrier_records.hpp"
#include "cholesky/cholesky.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

constexpr int kParamBarAlg = 3007;
constexpr int kParamBarDisplay = 3010;
constexpr int kParamDenseMode = 3015;
constexpr int kParamSelfDualReduction = 3034;
constexpr std::int32_t kNoThreshold = 2100000000;
constexpr std::int32_t kFewestRows = 100;

// Arrays of one call, freed on every way out.
template <class T>
struct owned {
    zlmenv* env;
    T* p = nullptr;
    explicit owned(zlmenv* e) : env(e) {}
    ~owned() { mem_free_env(env, &p); }
    owned(const owned&) = delete;
    owned& operator=(const owned&) = delete;
    bool take(std::int64_t n, bool zero = false) { return bar_take(env, &p, n, zero); }
};

}  // namespace

int bar_histogram_threshold(std::int32_t m, const std::int64_t* hist, detclock* counter) {
    std::int64_t nnz = 0;
    std::int32_t cmax = 0;
    for (std::int32_t k = 0; k <= m; ++k) {
        nnz += static_cast<std::int64_t>(k) * hist[k];
        if (hist[k] > 0) cmax = k;
    }
    clk_charge(counter, 2 * static_cast<u64>(m + 1));
    const std::int64_t avg = m > 0 ? nnz / m : 0;
    // A densest column within five average rows fills nothing a sparse
    // column would not: no class stands out.
    if (cmax / 5 < avg) return cmax + 1;
    const std::int64_t t = 5 * avg;
    return t > kNoThreshold ? kNoThreshold : static_cast<int>(t);
}

int bar_estimate_fill(zlmenv* env, const std::int64_t* hist, double* fill, std::int32_t n,
                      const std::int32_t* col_cnt, const std::int64_t* col_beg, const std::int64_t* col_end,
                      const std::int32_t* col_ind, std::int32_t m, const std::int32_t* row_cnt,
                      const std::int64_t* row_beg, const std::int64_t* row_end, const std::int32_t* row_ind) {
    detclock* counter = clk_current(env);
    const std::int32_t t = bar_histogram_threshold(m, hist, counter);
    std::fill(fill, fill + m + 1, 0.0);
    const std::int32_t lm = m < n ? m : n;
    const std::int64_t big = static_cast<std::int64_t>(std::sqrt(100.0 * lm)) + 100;
    owned<std::int32_t> mark(env);
    std::int64_t widest = 1;
    for (std::int32_t i = 0; i < m; ++i) widest = std::max<std::int64_t>(widest, row_end[i] - row_beg[i]);
    owned<std::pair<std::int32_t, std::int32_t>> list(env);  // (count, column)
    if (!mark.take(m > 0 ? m : 1) || !list.take(widest)) return ZLMERR_NO_MEMORY;
    std::fill(mark.p, mark.p + m, -1);
    u64 units = 2 * static_cast<u64>(m) + 1;
    for (std::int32_t i = 0; i < m; ++i) {
        if (row_cnt[i] <= 0) continue;
        // Sparse columns first in row order, then the dense classes by
        // count, so the cheap walks reach most rows before a costly one.
        std::int64_t len = 0;
        for (std::int64_t q = row_beg[i]; q < row_end[i]; ++q) {
            const std::int32_t j = row_ind[q];
            if (col_cnt[j] > 0 && col_cnt[j] < t) list.p[len++] = {col_cnt[j], j};
        }
        const std::int64_t sparse = len;
        for (std::int64_t q = row_beg[i]; q < row_end[i]; ++q) {
            const std::int32_t j = row_ind[q];
            if (col_cnt[j] >= t) list.p[len++] = {col_cnt[j], j};
        }
        std::stable_sort(list.p + sparse, list.p + len,
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        units += 2 * static_cast<u64>(row_end[i] - row_beg[i]) + static_cast<u64>(len - sparse) * 4;
        mark.p[i] = i;
        std::int64_t reached = 1;
        const std::int64_t left = static_cast<std::int64_t>(m) - i;
        for (std::int64_t a = 0; a < len; ++a) {
            const std::int32_t c = list.p[a].first;
            const std::int32_t j = list.p[a].second;
            const std::int32_t k = c >= t ? c : 0;
            if (k > big) {
                fill[k] += static_cast<double>(c < left ? c : left);
                continue;
            }
            if (reached >= left) continue;
            for (std::int64_t q = col_beg[j]; q < col_end[j]; ++q) {
                const std::int32_t r = col_ind[q];
                if (r > i && r < m && row_cnt[r] > 0 && mark.p[r] != i) {
                    mark.p[r] = i;
                    ++reached;
                    fill[k] += 1.0;
                }
            }
            units += 2 * static_cast<u64>(col_end[j] - col_beg[j]);
        }
    }
    clk_charge(counter, units);
    return 0;
}

void bar_choose_dense_threshold(std::int32_t m, const std::int64_t* hist, const double* fill, std::int32_t* chosen,
                                double* cost, int mode, detclock* counter, bool others_stay) {
    // The cautious form (quadratic objective, or the homogeneous form
    // without its reduction) takes fewer columns and wants a larger saving.
    const double most = mode == 0 ? 500.0 : 5000.0;
    const double accept = mode == 0 ? 0.8 : 0.999;
    const double share = mode == 2 ? 0.02 : 0.01;
    const double dm = static_cast<double>(m);
    std::int64_t limit = std::min<std::int64_t>(static_cast<std::int64_t>(most), static_cast<std::int64_t>(share * dm));
    limit = std::max<std::int64_t>(10, limit);
    limit = std::min<std::int64_t>(static_cast<std::int64_t>(0.5 * dm), limit);
    limit = std::max<std::int64_t>(1, limit);
    std::int64_t remaining = 0;
    double total = 0.0;
    for (std::int32_t k = 0; k <= m; ++k) {
        remaining += hist[k];
        total += fill[k];
    }
    const std::int64_t columns = remaining;
    double best = 1e75;
    std::int32_t pick = kNoThreshold;
    std::int32_t lowest = -1;
    auto weigh = [&](std::int32_t k) {
        const std::int64_t d = columns - remaining;  // columns with more than k entries
        const double dd = static_cast<double>(d);
        const double c = total + 1000.0 + 0.025 * dm * dd + dd * (dd - 1.0);
        if (c < accept * best && d < limit) {
            pick = k;
            best = c;
        }
    };
    for (std::int32_t k = m; k >= 0; --k) {
        if (hist[k] <= 0) continue;
        weigh(k);
        remaining -= hist[k];
        total -= fill[k];
        lowest = k;
    }
    // Every class out: a cone over every row whose members all lie in
    // cones has no sparser class below it to weigh that choice at.
    if (others_stay && lowest > 0) weigh(lowest - 1);
    *chosen = pick;
    *cost = best;
    clk_charge(counter, 3 * static_cast<u64>(m + 1));
}

namespace {

// The automatic rule over columns given by counts and row lists: the
// histogram, the class threshold, the rows' pattern, the fill estimate and
// the choice in `mode`. *threshold gets the chosen count plus one, or a
// count above every column when none stands out. 0 or 1001.
int automatic_threshold(zlmenv* env, std::int32_t m, std::int32_t n, const std::int32_t* ccnt,
                        const std::int64_t* cbeg, const std::int64_t* cend, const std::int32_t* cind, int mode,
                        std::int64_t* threshold, bool others_stay = false) {
    detclock* counter = clk_current(env);
    *threshold = static_cast<std::int64_t>(kNoThreshold) + 1;
    owned<std::int64_t> hist(env);
    owned<double> fill(env);
    if (!hist.take(static_cast<std::int64_t>(m) + 1, true) || !fill.take(static_cast<std::int64_t>(m) + 1))
        return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j)
        if (ccnt[j] > 0) ++hist.p[std::min(ccnt[j], m)];
    clk_charge(counter, static_cast<u64>(n));
    if (bar_histogram_threshold(m, hist.p, counter) > m) return 0;
    // The rows' pattern, counted from the columns.
    owned<std::int64_t> rbeg(env);
    owned<std::int32_t> rcnt(env);
    owned<std::int32_t> rind(env);
    std::int64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) nnz += ccnt[j];
    if (!rbeg.take(static_cast<std::int64_t>(m) + 1, true) || !rcnt.take(m, true) || !rind.take(nnz))
        return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t q = cbeg[j]; q < cend[j]; ++q) ++rcnt.p[cind[q]];
    for (std::int32_t i = 0; i < m; ++i) rbeg.p[i + 1] = rbeg.p[i] + rcnt.p[i];
    {
        owned<std::int64_t> at(env);
        if (!at.take(m)) return ZLMERR_NO_MEMORY;
        std::memcpy(at.p, rbeg.p, sizeof(std::int64_t) * static_cast<std::size_t>(m));
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int64_t q = cbeg[j]; q < cend[j]; ++q) rind.p[at.p[cind[q]]++] = j;
    }
    clk_charge(counter, 3 * static_cast<u64>(nnz) + static_cast<u64>(m));
    if (int rc = bar_estimate_fill(env, hist.p, fill.p, n, ccnt, cbeg, cend, cind, m, rcnt.p, rbeg.p, rbeg.p + 1,
                                   rind.p);
        rc != 0)
        return rc;
    std::int32_t chosen = kNoThreshold;
    double cost = 0.0;
    bar_choose_dense_threshold(m, hist.p, fill.p, &chosen, &cost, mode, counter, others_stay);
    *threshold = static_cast<std::int64_t>(chosen) + 1;
    return 0;
}

void print_looking(zlmenv* env, std::int64_t threshold, std::int32_t m) {
    if (param_int(env, kParamBarDisplay) >= 2 && threshold <= m)
        chan_print(env, env->channel[kChanResults], "Looking for dense columns with more than %lld nonzeros.\n",
                   static_cast<long long>(threshold));
}

void print_found(zlmenv* env, std::int64_t count) {
    if (param_int(env, kParamBarDisplay) >= 1)
        chan_print(env, env->channel[kChanResults], "\n***NOTE: Found %lld dense columns.\n\n",
                   static_cast<long long>(count));
}

// Mode 2 orders the appended columns with the rows: their pattern by the
// identity map of the rows and the appended columns.
int append_pattern(zlmenv* env, barrier_state* st, bar_dense_split* d) {
    if (d->kind != 2) return 0;
    owned<std::int32_t> map(env);
    const std::int64_t positions = static_cast<std::int64_t>(st->rows) + d->split_count;
    if (!map.take(positions)) return ZLMERR_NO_MEMORY;
    for (std::int64_t i = 0; i < positions; ++i) map.p[i] = static_cast<std::int32_t>(i);
    bar_dense_append_pattern(env, st, d, map.p);
    return 0;
}

}  // namespace

int bar_find_dense_columns(zlmenv* env, barrier_work* work) {
    barrier_state* st = work->state;
    detclock* counter = clk_current(env);
    const std::int32_t m = st->rows;
    const std::int32_t n = st->cols;
    int mode = param_int(env, kParamDenseMode);
    if (mode == 0) mode = 1;
    auto count_of = [&](std::int32_t j) { return static_cast<std::int32_t>(st->matend[j] - st->matbeg[j]); };

    std::int64_t threshold = param_int(env, ZLM_PARAM_BARCOLNZ);
    if (threshold <= 0) {
        if (m < kFewestRows) return 0;
        owned<std::int32_t> ccnt(env);
        if (!ccnt.take(n)) return ZLMERR_NO_MEMORY;
        for (std::int32_t j = 0; j < n; ++j) ccnt.p[j] = count_of(j);
        const bool cautious = st->qdiag != nullptr || param_int(env, kParamBarAlg) == 3 ||
                              param_int(env, kParamSelfDualReduction) == -1;
        if (int rc = automatic_threshold(env, m, n, ccnt.p, st->matbeg, st->matend, st->matind, cautious ? 0 : 1,
                                         &threshold);
            rc != 0)
            return rc;
    }
    print_looking(env, threshold, m);
    std::int32_t dense = 0;
    std::int64_t entries = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (count_of(j) >= threshold) {
            ++dense;
            entries += count_of(j);
        }
    clk_charge(counter, static_cast<u64>(n));
    if (dense == 0) return 0;
    print_found(env, dense);
    const bool apart = mode == 3;
    if (int rc = bar_dense_split_create(env, work, apart ? 3 : mode, apart ? 0 : dense, apart ? dense : 0,
                                        apart ? 0 : entries);
        rc != 0)
        return rc;
    bar_dense_split* d = work->dense;
    std::int32_t at = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (count_of(j) >= threshold) {
            d->mark[j] = apart ? 2 : 1;
            (apart ? d->apart_list : d->split_list)[at++] = j;
        }
    // Split columns become rows of the factor: its border.
    if (!apart) st->densesplit = 1;
    clk_charge(counter, static_cast<u64>(n));
    return append_pattern(env, st, d);
}

int bar_find_dense_columns_cone(zlmenv* env, barrier_work* work, bool apart_only) {
    barrier_state* st = work->state;
    detclock* counter = clk_current(env);
    const std::int32_t m = st->rows;
    const std::int32_t n = st->cols;
    int mode = param_int(env, kParamDenseMode);
    if (mode == 0) mode = 1;
    // The rule keeps its cone choice; only where the columns go changes.
    const int choice = mode == 3 ? 0 : 2;
    if (apart_only) mode = 3;
    // Every column's own rows, then each cone's head takes the union of its
    // cone's rows; the members keep their own (their flag is set).
    owned<std::int32_t> flag(env);
    owned<std::int32_t> count(env);
    owned<std::int32_t*> rows(env);
    owned<std::int32_t> member(env);  // 2 a cone's head, 1 its other columns, 0 outside the cones
    if (!flag.take(n) || !count.take(n) || !rows.take(n) || !member.take(n, true)) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) {
        flag.p[j] = 1;
        count.p[j] = static_cast<std::int32_t>(st->matend[j] - st->matbeg[j]);
        rows.p[j] = st->matind + st->matbeg[j];
    }
    for (std::int32_t c = 0; c < st->qccount; ++c)
        for (std::int64_t q = st->qcbeg[c]; q < st->qcbeg[c + 1]; ++q) member.p[st->qcind[q]] = q == st->qcbeg[c] ? 2 : 1;
    // The heads' lists are freed on every way out.
    struct merged {
        zlmenv* env;
        const barrier_state* st;
        std::int32_t** lists;
        ~merged() { bar_cone_free_merged(env, st, lists); }
    } hold{env, st, nullptr};
    const int merge_status = bar_cone_merge_columns(env, st, flag.p, count.p, rows.p);
    hold.lists = rows.p;
    if (merge_status != 0) return merge_status;
    clk_charge(counter, 3 * static_cast<u64>(n));

    std::int64_t threshold = param_int(env, ZLM_PARAM_BARCOLNZ);
    if (threshold <= 0) {
        if (m < kFewestRows) return 0;
        // A cone counts once, under its head: the members stay out of the
        // histogram and of the fill estimate.
        owned<std::int32_t> ccnt(env);
        owned<std::int64_t> cbeg(env);
        owned<std::int32_t> cind(env);
        std::int64_t total = 0;
        for (std::int32_t j = 0; j < n; ++j)
            if (member.p[j] != 1) total += count.p[j];
        if (!ccnt.take(n) || !cbeg.take(static_cast<std::int64_t>(n) + 1) || !cind.take(total))
            return ZLMERR_NO_MEMORY;
        cbeg.p[0] = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            ccnt.p[j] = member.p[j] != 1 ? count.p[j] : 0;
            if (ccnt.p[j] > 0)
                std::memcpy(cind.p + cbeg.p[j], rows.p[j], sizeof(std::int32_t) * static_cast<std::size_t>(ccnt.p[j]));
            cbeg.p[j + 1] = cbeg.p[j] + ccnt.p[j];
        }
        clk_charge(counter, static_cast<u64>(total) + 2 * static_cast<u64>(n));
        if (int rc = automatic_threshold(env, m, n, ccnt.p, cbeg.p, cbeg.p + 1, cind.p, choice,
                                         &threshold, true);
            rc != 0)
            return rc;
    }
    print_looking(env, threshold, m);
    // In a cone, a column (head or member) whose count reaches the
    // threshold folds in by updates; outside them it is appended, unless
    // every dense column folds in (mode 3).
    std::int32_t appended = 0, updates = 0;
    std::int64_t entries = 0;
    owned<std::int32_t> kind(env);  // per column: 0, 1 appended, 2 update
    if (!kind.take(n, true)) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) {
        if (count.p[j] < threshold) continue;
        const bool cone = member.p[j] != 0;
        if (mode == 3 || cone) {
            kind.p[j] = 2;
            ++updates;
        } else {
            kind.p[j] = 1;
            ++appended;
            entries += count.p[j];
        }
    }
    clk_charge(counter, static_cast<u64>(n));
    if (appended + updates == 0) return 0;
    if (int rc = bar_dense_split_create(env, work, mode == 3 ? 3 : mode, appended, updates, entries); rc != 0)
        return rc;
    bar_dense_split* d = work->dense;
    std::int32_t a = 0, u = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (kind.p[j] == 0) continue;
        d->mark[j] = kind.p[j];
        if (kind.p[j] == 1)
            d->split_list[a++] = j;
        else
            d->apart_list[u++] = j;
    }
    if (appended > 0) st->densesplit = 1;
    print_found(env, static_cast<std::int64_t>(appended) + updates);
    return append_pattern(env, st, d);
}

}  // namespace zelmo
