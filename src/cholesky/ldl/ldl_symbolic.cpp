// Symbolic factorization of an ordered LDL' factor: the row structure of
// every column of L, grouped into supernodes of consecutive columns with the
// same structure, the supernode tree and the size statistics.
#include <cstring>

#include "cholesky/ldl/ldl_graph.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Mark of an eliminated index: above every position.
constexpr std::int32_t kEliminated = 2100000000;

template <class T>
bool take_array(zlmenv* env, T** slot, std::int64_t count, bool zero) {
    *slot = mem_env_alloc_array<T>(env, count > 0 ? count : 1);
    if (*slot != nullptr && zero) std::memset(*slot, 0, sizeof(T) * static_cast<std::size_t>(count > 0 ? count : 1));
    return *slot != nullptr;
}

void print_summary(zlmenv* env, const ldl_factor* f, int kind) {
    zlmchannel* ch = env->channel[kChanResults];
    chan_print(env, ch, kind == kLdlKindQ ? "Summary statistics for factor of Q:\n"
                                          : "Summary statistics for factor of Augmented system:\n");
    chan_print(env, ch, "  Rows in Factor            = %lld\n", static_cast<long long>(f->n));
    chan_print(env, ch, "  Integer space required    = %.0f\n", f->int_space);
    chan_print(env, ch, "  Total non-zeros in factor = %.0f\n", f->factor_nonzeros);
    chan_print(env, ch, "  Total FP ops to factor    = %.0f\n", f->factor_flops);
}

// Entries of a supernode's trapezoid: c columns over r rows.
double trapezoid(double c, double r) { return c * r - c * (c - 1) / 2; }

// A merged supernode is worth one dense front while the explicit zeros it
// holds stay under 5 % of its entries. Small supernodes are not merged more
// freely: a pivot block that spans columns and rows the ordering kept apart
// lets the pivot search take a row before its columns, and on an
// infeasible LP that choice stalled the iteration (ex72a: 500 iterations,
// where the unmerged fronts end infeasible in 7).
bool worth_merging(double z, double e) { return z < 0.05 * e; }

// Relaxed supernodes: a supernode whose parent is the next one (its
// columns end where the parent's begin) joins it when the zeros that
// brings stay few. The child's rows below its columns lie within the
// parent's rows, so the merged rows are the child's columns and then the
// parent's rows. A root front that fills (thousands of columns at the end
// of a chain of small supernodes) becomes one front, eliminated by the
// dense path with the BLAS, where the chain was eliminated pivot by pivot
// in fronts with off-diagonal rows (a generated QP of 5,000 columns: 33.8 s
// to 17.0 s). Only the augmented system's supernodal factor merges: the
// factor of Q keeps its significant counts per supernode. Returns the new supernode count, or -1 for 1001.
int amalgamate(zlmenv* env, ldl_factor* f, std::int32_t ns, std::uint64_t* work) {
    if (ns < 2) return ns;
    env_array<double> zeros_a(env, ns);
    env_array<std::int32_t> parent_a(env, ns);
    if (zeros_a.p == nullptr || parent_a.p == nullptr) return -1;
    for (std::int32_t s = 0; s < ns; ++s)
        for (std::int32_t c = 0; c < f->snode_cols[s]; ++c) f->col_snode[f->snode_rowlist[s][c]] = s;
    for (std::int32_t s = 0; s < ns; ++s) {
        std::int32_t parent = ns;
        for (std::int32_t r = f->snode_cols[s]; r < f->snode_rows[s]; ++r) {
            const std::int32_t t = f->col_snode[f->snode_rowlist[s][r]];
            if (t > s && t < parent) parent = t;
        }
        parent_a[s] = parent;
        *work += static_cast<std::uint64_t>(f->snode_rows[s]) + 1;
    }
    // out is the number of supernodes kept so far; the last kept one
    // (out - 1) ends with fundamental supernode tail.
    std::int32_t out = 1, tail = 0;
    zeros_a[0] = 0;
    for (std::int32_t t = 1; t < ns; ++t) {
        const std::int32_t g = out - 1;
        const std::int32_t cg = f->snode_cols[g], rg = f->snode_rows[g];
        const std::int32_t ct = f->snode_cols[t], rt = f->snode_rows[t];
        bool merge = false;
        double z = 0;
        if (parent_a[tail] == t) {
            z = zeros_a[g] + static_cast<double>(cg) * static_cast<double>(rt - (rg - cg));
            merge = worth_merging(z, trapezoid(cg + ct, cg + rt));
        }
        if (merge) {
            auto* rl = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(cg) + rt);
            if (rl == nullptr) return -1;
            std::memcpy(rl, f->snode_rowlist[g], sizeof(std::int32_t) * static_cast<std::size_t>(cg));
            std::memcpy(rl + cg, f->snode_rowlist[t], sizeof(std::int32_t) * static_cast<std::size_t>(rt));
            mem_free_env(env, &f->snode_rowlist[g]);
            mem_free_env(env, &f->snode_rowlist[t]);
            f->snode_rowlist[g] = rl;
            f->snode_cols[g] = cg + ct;
            f->snode_rows[g] = cg + rt;
            zeros_a[g] = z;
            *work += static_cast<std::uint64_t>(cg) + static_cast<std::uint64_t>(rt);
        } else {
            f->snode_rowlist[out] = f->snode_rowlist[t];
            f->snode_cols[out] = ct;
            f->snode_rows[out] = rt;
            if (out != t) f->snode_rowlist[t] = nullptr;
            zeros_a[out] = 0;
            ++out;
        }
        tail = t;
    }
    for (std::int32_t s = out; s < ns; ++s) {
        f->snode_rowlist[s] = nullptr;
        f->snode_cols[s] = f->snode_rows[s] = 0;
    }
    *work += 2 * static_cast<std::uint64_t>(ns);
    return out;
}

}  // namespace

int qpbar_symbolic(zlmenv* env, const zlmlp* lp, const qpbar_newton* newton, ldl_factor* f, int include_q,
                   int print, int kind) {
    qpbar_free_numeric(env, f);
    qpbar_free_symbolic(env, f);
    ldl_graph_view g;
    if (kind == kLdlKindQ) {
        // Without a Q there is nothing to factor: an empty analysis.
        if (lp->q_obj == nullptr || lp->q_obj->q == nullptr) {
            g.kind = kLdlKindQ;
            g.order = 0;
        } else {
            g = ldl_view_q(lp->q_obj);
        }
    } else {
        g = ldl_view_augmented(lp, newton, include_q);
    }
    const std::int32_t n = g.order;
    f->n = n;
    f->int_space = f->factor_nonzeros = f->factor_flops = 0.0;
    env_array<std::int32_t> mark_a(env, n), head_a(env, n), list_a(env, n), next_a(env, n);
    if (mark_a.p == nullptr || head_a.p == nullptr || list_a.p == nullptr || next_a.p == nullptr)
        return ZLMERR_NO_MEMORY;
    if (!take_array(env, &f->col_snode, n, false) || !take_array(env, &f->snode_rows, n, true) ||
        !take_array(env, &f->sig_count, n, true) || !take_array(env, &f->snode_cols, n, true) ||
        !take_array(env, &f->snode_pivtype, n, true) || !take_array(env, &f->snode_rowlist, n, true) ||
        !take_array(env, &f->snode_block, n, true))
        return ZLMERR_NO_MEMORY;
    std::int32_t* mark = mark_a.p;
    std::int32_t* head = head_a.p;  // first supernode waiting at a position
    std::int32_t* next = next_a.p;  // next supernode waiting at the same position
    std::int32_t* list = list_a.p;
    std::int32_t* perm = f->perm;
    std::int32_t* iperm = f->iperm;
    for (std::int32_t k = 0; k < n; ++k) {
        mark[k] = -1;
        head[k] = -1;
        iperm[perm[k]] = k;
    }
    std::uint64_t work = 4 * static_cast<std::uint64_t>(n);
    std::int32_t last = -1;  // the supernode made last
    for (std::int32_t p = 0; p < n; ++p) {
        const std::int32_t v = perm[p];
        std::int32_t h = 0;
        list[h++] = v;
        mark[v] = p;
        work += g.neighbours(v, [&](std::int32_t u) {
            if (mark[u] < p) {
                mark[u] = p;
                list[h++] = u;
            }
        });
        for (std::int32_t s = head[p]; s >= 0; s = next[s]) {
            const std::int32_t* rl = f->snode_rowlist[s];
            const std::int32_t rows = f->snode_rows[s];
            for (std::int32_t r = 0; r < rows; ++r) {
                const std::int32_t u = rl[r];
                if (mark[u] < p) {
                    mark[u] = p;
                    list[h++] = u;
                }
            }
            work += static_cast<std::uint64_t>(rows);
        }
        mark[v] = kEliminated;
        // v joins the last supernode when its structure is that
        // supernode's structure below its columns.
        std::int32_t cur = -1;
        if (last >= 0 && h == f->snode_rows[last] - f->snode_cols[last]) {
            std::int32_t* rl = f->snode_rowlist[last];
            const std::int32_t c = f->snode_cols[last];
            for (std::int32_t r = c; r < f->snode_rows[last]; ++r)
                if (rl[r] == v) {
                    rl[r] = rl[c];
                    rl[c] = v;
                    ++f->snode_cols[last];
                    cur = last;
                    break;
                }
            work += static_cast<std::uint64_t>(h);
        }
        if (cur < 0) {
            cur = last + 1;
            auto* rl = mem_env_alloc_array<std::int32_t>(env, h);
            if (rl == nullptr) return ZLMERR_NO_MEMORY;
            std::memcpy(rl, list, sizeof(std::int32_t) * static_cast<std::size_t>(h));
            f->snode_rowlist[cur] = rl;
            f->snode_rows[cur] = h;
            f->snode_cols[cur] = 1;
            last = cur;
            work += 2 * static_cast<std::uint64_t>(h);
        }
        // The supernode waits at the first position of its rows still to
        // be eliminated; there it hands its rows to that column.
        const std::int32_t* rl = f->snode_rowlist[cur];
        std::int32_t first = n;
        for (std::int32_t r = f->snode_cols[cur]; r < f->snode_rows[cur]; ++r) {
            const std::int32_t u = rl[r];
            if (mark[u] != kEliminated && iperm[u] < first) first = iperm[u];
        }
        work += static_cast<std::uint64_t>(f->snode_rows[cur] - f->snode_cols[cur]);
        if (first < n) {
            next[cur] = head[first];
            head[first] = cur;
        }
    }
    std::int32_t ns = last + 1;
    if (kind == kLdlKindAugmented && f->mode == 1) {
        const int rc = amalgamate(env, f, ns, &work);
        if (rc < 0) return ZLMERR_NO_MEMORY;
        ns = rc;
    }
    f->nsuper = ns;
    if (!take_array(env, &f->snode_parent, ns, false) || !take_array(env, &f->snode_child, ns, false) ||
        !take_array(env, &f->snode_sibling, ns, false))
        return ZLMERR_NO_MEMORY;
    for (std::int32_t s = 0; s < ns; ++s)
        for (std::int32_t c = 0; c < f->snode_cols[s]; ++c) f->col_snode[f->snode_rowlist[s][c]] = s;
    double nnz = 0.0, flops = 0.0, ints = 0.0;
    for (std::int32_t s = 0; s < ns; ++s) {
        const std::int32_t rows = f->snode_rows[s], cols = f->snode_cols[s];
        std::int32_t parent = ns;
        for (std::int32_t r = cols; r < rows; ++r) {
            const std::int32_t t = f->col_snode[f->snode_rowlist[s][r]];
            if (t > s && t < parent) parent = t;
        }
        f->snode_parent[s] = parent;
        f->snode_child[s] = -1;
        f->snode_sibling[s] = -1;
        for (std::int32_t i = 0; i < cols; ++i) {
            const double len = static_cast<double>(rows - i);
            nnz += len;
            flops += len * len;
        }
        ints += static_cast<double>(rows - cols);
        work += static_cast<std::uint64_t>(rows) + static_cast<std::uint64_t>(cols);
    }
    // Children listed from the highest number down.
    for (std::int32_t s = 0; s < ns; ++s) {
        const std::int32_t parent = f->snode_parent[s];
        if (parent < ns) {
            f->snode_sibling[s] = f->snode_child[parent];
            f->snode_child[parent] = s;
        }
    }
    f->factor_nonzeros = nnz;
    f->factor_flops = flops;
    f->int_space = ints;
    clk_charge(clk_current(env), work + 3 * static_cast<std::uint64_t>(ns));
    if (print && env != nullptr && param_int(env, ZLM_PARAM_BARDISPLAY) > 0) print_summary(env, f, kind);
    return 0;
}

}  // namespace zelmo
