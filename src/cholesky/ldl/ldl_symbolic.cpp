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
    const std::int32_t ns = last + 1;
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
