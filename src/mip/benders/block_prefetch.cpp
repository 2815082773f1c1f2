// Memory hints for a sweep over many small blocks. A visit of a block of a
// dozen rows runs a few thousand instructions over some sixty separate
// small records and arrays (the block's own, its LP's data, solution,
// factor and simplex states), and with a thousand blocks none of them is
// still in cache when the sweep comes back: most of a visit's time is
// spent waiting for them, one after the other, since each is reached
// through the one before. A sweep therefore asks for the records of the
// blocks ahead of it in stages, one level of pointers per visit, so that
// by the time it reaches a block everything the visit reads is on its way.
// Hints only: nothing is written, no value or tick depends on them.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lu/lu_factor.hpp"
#include "mip/benders/benders.hpp"
#include "problem/problem.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {
namespace {

constexpr std::size_t kLine = 64;
// Lines asked for at most per array: a block's arrays are short, and a
// long one needs only its head to start the hardware's own prefetching.
constexpr std::size_t kMaxLines = 8;
// The factor's m-sized arrays, about thirty of them in one allocation.
constexpr std::size_t kMaxFactorLines = 48;

inline void ask(const void* p) {
    if (p != nullptr) __builtin_prefetch(p, 0, 3);
}

// The first count entries of an array of size-byte entries.
inline void ask_span(const void* p, std::int64_t count, std::size_t size, std::size_t most = kMaxLines) {
    if (p == nullptr || count <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(count) * size;
    const std::size_t lines = std::min<std::size_t>((bytes + kLine - 1) / kLine, most);
    const auto base = reinterpret_cast<std::uintptr_t>(p);
    for (std::size_t l = 0; l < lines; ++l) __builtin_prefetch(reinterpret_cast<const void*>(base + l * kLine), 0, 3);
}

// A whole record, however long.
constexpr std::size_t kWhole = ~std::size_t{0};
template <class T>
inline void ask_record(const T* p) {
    ask_span(p, 1, sizeof(T), kWhole);
}

// The factor record of whichever copy, whole.
constexpr std::size_t kFactorRecordBytes =
    std::max({sizeof(LuFactorA), sizeof(LuFactorB), sizeof(LuFactorC), sizeof(LuFactorD)});

void ask_factor_record(const lu_factor* f) {
    ask_span(f, 1, kFactorRecordBytes, kWhole);
}

// The heads of the factor's arrays, read as the copy it is.
template <class V, class P>
void ask_factor_copy(const LuFactor<V, P>* f) {
    // The m-sized arrays share one allocation.
    ask_span(f->array_block, 32 * static_cast<std::int64_t>(f->rows), sizeof(V), kMaxFactorLines);
    ask_span(f->ucol_ind, 2 * kLine, 1);
    ask_span(f->ucol_val, 2 * kLine, 1);
    ask_span(f->urow_ind, 2 * kLine, 1);
    ask_span(f->urow_val, 2 * kLine, 1);
    ask_span(f->lrow_ind, 2 * kLine, 1);
    ask_span(f->lrow_val, 2 * kLine, 1);
    ask_span(f->l_ind, 2 * kLine, 1);
    ask_span(f->l_val, 2 * kLine, 1);
}

void ask_factor_arrays(const lu_factor* f) {
    if (f == nullptr) return;
    if (f->is_extended != 0) {
        if (f->is_pos32 != 0) ask_factor_copy(static_cast<const LuFactorD*>(f));
        else ask_factor_copy(static_cast<const LuFactorC*>(f));
    } else if (f->is_pos32 != 0) {
        ask_factor_copy(static_cast<const LuFactorB*>(f));
    } else {
        ask_factor_copy(static_cast<const LuFactorA*>(f));
    }
}

}  // namespace

void bend_prefetch_block(const bend_subproblem* sp, int stage) {
    if (sp == nullptr) return;
    // Each stage reads only what the stage before asked for.
    if (stage == 0) {
        ask_record(sp);
        return;
    }
    const zlmlp* lp = sp->problem;
    switch (stage) {
        case 1: {
            // The block's own arrays and its LP's record.
            const std::int32_t S = sp->structural > 0 ? sp->structural : 0;
            const std::int32_t rows = sp->work_rows > 0 ? sp->work_rows : 0;
            ask_span(sp->permutation, S, sizeof(std::int32_t));
            ask_span(sp->bound_value, 2 * static_cast<std::int64_t>(S), sizeof(double));
            ask_span(sp->lb_copy, S, sizeof(double));
            ask_span(sp->ub_copy, S, sizeof(double));
            ask_span(sp->obj_copy, S, sizeof(double));
            ask_span(sp->bound_index, S, sizeof(std::int32_t));
            ask_span(sp->bound_kind, S, sizeof(char));
            ask_span(sp->bound_write, S, sizeof(double));
            ask_span(sp->solved_point, sp->master_columns, sizeof(double));
            ask_span(sp->lean_cols, S, sizeof(std::int32_t));
            ask_span(sp->lean_work, 2 * static_cast<std::int64_t>(rows), sizeof(double));
            ask_span(sp->duals, rows, sizeof(double));
            ask_span(sp->reduced_costs, S, sizeof(double));
            ask_span(sp->rhs_copy, rows, sizeof(double));
            if (sp->link_count > 0) {
                ask_span(sp->lower_links, S, sizeof(std::int64_t));
                ask_span(sp->upper_links, S, sizeof(std::int64_t));
                ask_span(sp->active_lower, S, sizeof(std::int32_t));
                ask_span(sp->active_upper, S, sizeof(std::int32_t));
                ask_span(sp->link_master, sp->link_count, sizeof(std::int32_t));
                ask_span(sp->link_multiplier, sp->link_count, sizeof(double));
                ask_span(sp->link_next, sp->link_count, sizeof(std::int64_t));
            }
            ask_record(lp);
            return;
        }
        case 2:
            if (lp == nullptr) return;
            ask_record(lp->data);
            ask_record(lp->solution);
            ask_record(lp->basis);
            ask_record(lp->spx_work);
            ask_record(lp->dspx);
            ask(lp->rowwise);
            ask(lp->presolve);
            ask_factor_record(lp->factor);
            return;
        default: {
            if (lp == nullptr) return;
            const lp_data* d = lp->data;
            if (d == nullptr) return;
            const std::int32_t n = d->ncols, m = d->nrows;
            const std::int64_t all = static_cast<std::int64_t>(n) + m;
            ask_span(d->lb, n, sizeof(double));
            ask_span(d->ub, n, sizeof(double));
            ask_span(d->obj, n, sizeof(double));
            ask_span(d->colscale, n, sizeof(double));
            ask_span(d->rowscale, m, sizeof(double));
            ask_span(d->matbeg, n, sizeof(std::int64_t));
            ask_span(d->matcnt, n, sizeof(std::int32_t));
            ask_span(d->colend, n, sizeof(std::int64_t));
            ask_span(d->rhs, m, sizeof(double));
            ask_span(d->sense, m, sizeof(char));
            // The matrix's length is behind the arrays just asked for: its
            // head only.
            ask_span(d->matind, static_cast<std::int64_t>(kMaxLines) * kLine, 1);
            ask_span(d->matval, static_cast<std::int64_t>(kMaxLines) * kLine, 1);
            ask(d->cache);
            if (const lp_solution* s = lp->solution; s != nullptr) {
                ask_span(s->vstat, all, sizeof(std::int32_t));
                ask_span(s->x, n, sizeof(double));
                ask_span(s->xbasic, m, sizeof(double));
                ask_span(s->head, m, sizeof(std::int32_t));
                ask_span(s->slack, m, sizeof(double));
                ask_span(s->dj, n, sizeof(double));
            }
            if (lp->basis != nullptr) ask_span(lp->basis->cstat, n, sizeof(std::int32_t));
            if (lp->spx_work != nullptr) ask_span(lp->spx_work->col_work, all, sizeof(std::int32_t));
            if (lp->factor != nullptr && lp->factor->rows == m) ask_factor_arrays(lp->factor);
            return;
        }
    }
}

}  // namespace zelmo
