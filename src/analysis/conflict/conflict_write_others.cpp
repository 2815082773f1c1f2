// The quadratic constraints, special ordered sets, indicators and general
// constraints over columns (minimum, maximum, piecewise-linear, absolute
// value) of a written conflict: those the conflict does not exclude go into the new
// problem with their columns through the column map and their names (the
// stored ones, else the default letter and index + 1 of the user's
// problem, so names tell where a constraint came from). A general
// constraint the refinement never tests stays in every sub-problem: a file
// without it can have points where the conflict has none.
#include <algorithm>

#include "analysis/conflict/conflict.hpp"
#include "env/env.hpp"
#include "gencons/gc_kinds.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "problem/block_alloc.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// One constraint read into growing scratch.
struct one_constraint {
    mem_allocator* a;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    std::int32_t* qrow = nullptr;
    std::int32_t* qcol = nullptr;
    double* qval = nullptr;
    // Capacities, not counts: the number of entries in use comes back from the read functions, and
    // the arrays may be longer after a larger constraint.
    std::int64_t lin_room = 0, quad_room = 0;
    explicit one_constraint(mem_allocator* alloc) : a(alloc) {}
    ~one_constraint() {
        mem_free_and_null(a, &ind);
        mem_free_and_null(a, &val);
        mem_free_and_null(a, &qrow);
        mem_free_and_null(a, &qcol);
        mem_free_and_null(a, &qval);
    }
    one_constraint(const one_constraint&) = delete;
    one_constraint& operator=(const one_constraint&) = delete;
    // Room for lin linear and quad quadratic entries (at least one each).
    bool room(std::int64_t lin, std::int64_t quad) {
        // At least 1, so the first call allocates the arrays even for a constraint without
        // entries, and the second read of it gets real pointers instead of null.
        lin = std::max<std::int64_t>(lin, 1);
        quad = std::max<std::int64_t>(quad, 1);
        if (lin > lin_room) {
            // Growing frees first and copies nothing, so the entries of the constraint read before
            // are lost. Callers have to be done with one constraint before they read the next.
            mem_free_and_null(a, &ind);
            mem_free_and_null(a, &val);
            ind = blk_alloc<std::int32_t>(a, lin);
            val = blk_alloc<double>(a, lin);
            if (ind == nullptr || val == nullptr) return false;
            lin_room = lin;
        }
        if (quad > quad_room) {
            mem_free_and_null(a, &qrow);
            mem_free_and_null(a, &qcol);
            mem_free_and_null(a, &qval);
            qrow = blk_alloc<std::int32_t>(a, quad);
            qcol = blk_alloc<std::int32_t>(a, quad);
            qval = blk_alloc<double>(a, quad);
            if (qrow == nullptr || qcol == nullptr || qval == nullptr) return false;
            quad_room = quad;
        }
        return true;
    }
};

// Reads constraint k in two calls. The first offers no space and leaves the shortfalls in ls and
// qs, so ZLMERR_NEGATIVE_SURPLUS is expected there and not an error: 3 linear and 2 quadratic
// entries give -3 and -2. Their negatives size the scratch, and the second call fills it. The
// entries stay in c until the next read.
int read_qconstr(zlmenv* env, zlmlp* lp, int k, one_constraint& c, int* lin, int* quad, double* rhs, char* sense) {
    int ls = 0, qs = 0;
    int st = qcp_get_qconstr(env, lp, lin, quad, rhs, sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0,
                             &qs, k);
    if (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS) return st;
    if (!c.room(-static_cast<std::int64_t>(ls), -static_cast<std::int64_t>(qs))) return ZLMERR_NO_MEMORY;
    return qcp_get_qconstr(env, lp, lin, quad, rhs, sense, c.ind, c.val, static_cast<int>(c.lin_room), &ls, c.qrow,
                           c.qcol, c.qval, static_cast<int>(c.quad_room), &qs, k);
}

// The same two calls for set k alone: the range k to k needs only one start, and total is that
// set's own number of members. No quadratic entries are asked for, and room still makes space for
// one.
int read_sos(zlmenv* env, zlmlp* lp, int k, one_constraint& c, char* type, int* count) {
    std::int64_t total = 0, surplus = 0, beg = 0;
    int st = mip_get_sos(env, lp, &total, type, &beg, nullptr, nullptr, 0, &surplus, k, k);
    if (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS) return st;
    if (!c.room(-surplus, 0)) return ZLMERR_NO_MEMORY;
    st = mip_get_sos(env, lp, &total, type, &beg, c.ind, c.val, c.lin_room, &surplus, k, k);
    *count = static_cast<int>(total);
    return st;
}

// Only the linear part lands in the scratch. The controlling column comes back separately in
// indvar, so a caller that marks or renumbers columns has to treat it besides c.ind.
int read_indicator(zlmenv* env, zlmlp* lp, int k, one_constraint& c, int* indvar, int* comp, int* nz, double* rhs,
                   char* sense, int* type) {
    int surplus = 0;
    int st = indconstr_get(env, lp, indvar, comp, nz, rhs, sense, nullptr, nullptr, 0, &surplus, type, k);
    if (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS) return st;
    if (!c.room(-static_cast<std::int64_t>(surplus), 0)) return ZLMERR_NO_MEMORY;
    return indconstr_get(env, lp, indvar, comp, nz, rhs, sense, c.ind, c.val, static_cast<int>(c.lin_room), &surplus,
                         type, k);
}

}  // namespace

// Fills keep with a status for each constraint and adds the used bit to the columns of those that
// stay. It has to run before the column map is made, since confl_other_add sends the same columns
// through that map and relies on none of them being -1. After an error keep may be partly filled,
// and the caller still has to free it.
int confl_other_marks(zlmenv* env, zlmlp* lp, const conflict_record* rec, confl_other_keep* keep,
                      std::int32_t* col_flags, std::int32_t used) {
    mem_allocator* a = env_allocator(env);
    keep->nq = lp_has_qconstr_type(lp) ? qcp_get_num_qconstrs(env, lp) : 0;
    keep->ns = lp->data->sos != nullptr ? mip_sos_count(env, lp) : 0;
    keep->ni = ind_count(env, lp);
    // A negative count is taken as none, as the allocations and loops below need a size of at
    // least 0.
    keep->nq = std::max(keep->nq, 0);
    keep->ns = std::max(keep->ns, 0);
    keep->ni = std::max(keep->ni, 0);
    // Zeroed, so a constraint that no group names has status 0 and stays. The extra element keeps
    // the arrays from having length 0.
    keep->q = blk_calloc<std::int32_t>(a, keep->nq + 1);
    keep->s = blk_calloc<std::int32_t>(a, keep->ns + 1);
    keep->i = blk_calloc<std::int32_t>(a, keep->ni + 1);
    if (keep->q == nullptr || keep->s == nullptr || keep->i == nullptr) return ZLMERR_NO_MEMORY;
    for (int kind = kConflGcFirst; kind < kConflGcEnd; ++kind) {
        if (gc_kind_table(env, kind) == nullptr) continue;
        keep->ng[kind] = std::max(gc_count_of_kind(env, lp, lp->data->gencons, kind), 0);
        // A kind without constraints gets no array; its count of 0 keeps the loops over ng[kind]
        // away from g[kind].
        if (keep->ng[kind] == 0) continue;
        keep->g[kind] = blk_calloc<std::int32_t>(a, keep->ng[kind]);
        if (keep->g[kind] == nullptr) return ZLMERR_NO_MEMORY;
    }
    for (std::int64_t g = 0; g < rec->group_count; ++g) {
        const int s = rec->group_status[g];
        const std::int64_t end = g + 1 < rec->group_count ? rec->begin[g + 1] : rec->member_count;
        for (std::int64_t k = rec->begin[g]; k < end; ++k) {
            const std::int32_t x = rec->index[k];
            // An index at or beyond the present count is ignored, so it cannot write past the
            // status array. A constraint named by several groups ends with the status of the last
            // one. Later only the sign matters: negative drops the constraint, 0 or more keeps it.
            if (rec->kind[k] == ZLM_CON_QUADRATIC && x < keep->nq) keep->q[x] = s;
            if (rec->kind[k] == ZLM_CON_SOS && x < keep->ns) keep->s[x] = s;
            if (rec->kind[k] == ZLM_CON_INDICATOR && x < keep->ni) keep->i[x] = s;
            const int kind = rec->kind[k];
            if (kind >= kConflGcFirst && kind < kConflGcEnd && x < keep->ng[kind]) keep->g[kind][x] = s;
        }
    }
    // One scratch serves the three loops below and grows to the largest constraint met.
    one_constraint c(a);
    std::uint64_t work = static_cast<std::uint64_t>(rec->member_count);
    for (int k = 0; k < keep->nq; ++k) {
        if (keep->q[k] < 0) continue;
        int lin = 0, quad = 0;
        double rhs = 0.0;
        char sense = 'L';
        if (int st = read_qconstr(env, lp, k, c, &lin, &quad, &rhs, &sense); st != 0) return st;
        // The bit is or-ed in, so the bound bits that conflict_to_lp set beforehand survive.
        for (int e = 0; e < lin; ++e) col_flags[c.ind[e]] |= used;
        // Both factors of a product are marked: a term in columns 0 and 3 needs the two of them
        // even when neither has a linear entry.
        for (int e = 0; e < quad; ++e) col_flags[c.qrow[e]] |= used, col_flags[c.qcol[e]] |= used;
        work += static_cast<std::uint64_t>(lin + quad);
    }
    for (int k = 0; k < keep->ns; ++k) {
        if (keep->s[k] < 0) continue;
        char type = '1';
        int count = 0;
        if (int st = read_sos(env, lp, k, c, &type, &count); st != 0) return st;
        for (int e = 0; e < count; ++e) col_flags[c.ind[e]] |= used;
        work += static_cast<std::uint64_t>(count);
    }
    for (int k = 0; k < keep->ni; ++k) {
        if (keep->i[k] < 0) continue;
        int indvar = -1, comp = 0, nz = 0, type = 1;
        double rhs = 0.0;
        char sense = 'L';
        if (int st = read_indicator(env, lp, k, c, &indvar, &comp, &nz, &rhs, &sense, &type); st != 0) return st;
        // Marked on its own, because a column that only switches the constraint on or off need not
        // appear in the linear part.
        if (indvar >= 0) col_flags[indvar] |= used;
        for (int e = 0; e < nz; ++e) col_flags[c.ind[e]] |= used;
        work += static_cast<std::uint64_t>(nz);
    }
    // A general constraint's columns are the nodes its holder lists (its
    // single columns, the operands of its expressions, its rows), whatever
    // its kind.
    std::uint64_t stored = 0;
    for (int kind = kConflGcFirst; kind < kConflGcEnd; ++kind)
        for (int k = 0; k < keep->ng[kind]; ++k) {
            // Counted before the status test, so a dropped constraint also costs one unit of work.
            ++stored;
            if (keep->g[kind][k] < 0) continue;
            gc_holder* h = nullptr;
            if (int st = gc_get_holder(env, lp, kind, k, &h); st != 0) return st;
            // Each of the three fields heads a chain linked by next; a null head is simply an
            // empty chain.
            for (const gc_col_list* lists : {h->cols_list, h->exprs_list, h->rows_list})
                for (const gc_col_list* node = lists; node != nullptr; node = node->next) {
                    // Negative entries name no column and would fall outside col_flags.
                    for (std::int32_t e = 0; e < node->count; ++e)
                        if (node->indices[e] >= 0) col_flags[node->indices[e]] |= used;
                    work += static_cast<std::uint64_t>(node->count);
                }
        }
    clk_charge(clk_current(env), work + stored + static_cast<std::uint64_t>(keep->nq + keep->ns + keep->ni));
    return 0;
}

namespace {

// The kept general constraints of each kind, copied exactly (an operand's
// coefficients, a constant, breakpoints and slopes) with the user's column
// numbers, then renumbered through the column map in one step: the store
// moves every node of every kind, so no kind needs its own remapping. They
// go first, while out holds no other record of the store the renumbering
// would move twice.
int add_general(zlmenv* env, zlmlp* lp, zlmlp* out, const confl_other_keep& keep, const std::int32_t* colmap,
                std::uint64_t* work) {
    mem_allocator* a = env_allocator(env);
    bool added = false;
    for (int kind = kConflGcFirst; kind < kConflGcEnd; ++kind) {
        const gc_kind_ops* ops = keep.ng[kind] > 0 ? gc_kind_table(env, kind) : nullptr;
        if (ops == nullptr || ops->copy == nullptr) continue;
        for (int k = 0; k < keep.ng[kind]; ++k) {
            if (keep.g[kind][k] < 0) continue;
            void* copy = nullptr;
            int st = gc_get_copies(env, lp, kind, k, k, &copy);
            if (st == 0 && copy != nullptr) {
                // On success the copy belongs to out and the pointer is cleared, so the clean-up
                // below leaves it alone. If gc_add fails, the copy is still this function's to
                // free.
                st = gc_add(env, out, copy, kind, gc_get_name(env, lp, kind, k));
                if (st == 0) copy = nullptr, added = true;
            }
            if (copy != nullptr) {
                // The kind's own free operation goes first. It gets the address of the pointer and
                // may clear it, so mem_free takes only what is left.
                if (ops->free != nullptr) ops->free(env, &copy);
                if (copy != nullptr) mem_free(a, copy);
            }
            ++*work;
            if (st != 0) return st;
        }
    }
    if (!added) return 0;
    // The map is indexed by the user's columns, hence the length from lp and not from out, which
    // may have fewer.
    if (int st = gc_cols_renumbered(env, out, colmap, lp->data->ncols); st != 0) return st;
    // Carried out at once, because the constraints added after this already use the new numbers
    // and must not pass through the map again.
    gc_flush_col_map(env, out);
    return 0;
}

}  // namespace

// Needs the columns of out to exist, and a colmap made after confl_other_marks filled this same
// keep. The first error stops the steps that follow; out then holds what was added up to that
// point, and the caller disposes of it.
int confl_other_add(zlmenv* env, zlmlp* lp, zlmlp* out, const confl_other_keep& keep, const std::int32_t* colmap) {
    mem_allocator* a = env_allocator(env);
    one_constraint c(a);
    std::uint64_t work = 0;
    int st = add_general(env, lp, out, keep, colmap, &work);
    for (int k = 0; k < keep.nq && st == 0; ++k) {
        if (keep.q[k] < 0) continue;
        int lin = 0, quad = 0;
        double rhs = 0.0;
        char sense = 'L';
        st = read_qconstr(env, lp, k, c, &lin, &quad, &rhs, &sense);
        if (st != 0) break;
        // Renumbered in place, as the next read overwrites the scratch anyway. With columns 0 and
        // 2 kept out of three, the map is 0, -1, 1, and an entry in column 2 becomes one in column
        // 1.
        for (int e = 0; e < lin; ++e) c.ind[e] = colmap[c.ind[e]];
        for (int e = 0; e < quad; ++e) c.qrow[e] = colmap[c.qrow[e]], c.qcol[e] = colmap[c.qcol[e]];
        st = qcp_add_qconstr(env, out, lin, quad, sense, c.ind, rhs, c.val, c.qrow, c.qcol, c.qval,
                             qcp_get_qconstr_name(env, lp, k));
        work += static_cast<std::uint64_t>(lin + quad);
    }
    for (int k = 0; k < keep.ns && st == 0; ++k) {
        if (keep.s[k] < 0) continue;
        char type = '1';
        int count = 0;
        st = read_sos(env, lp, k, c, &type, &count);
        if (st != 0) break;
        for (int e = 0; e < count; ++e) c.ind[e] = colmap[c.ind[e]];
        // One set is added per call, so a single start of 0 is the whole start array.
        const std::int64_t beg = 0;
        // mip_add_sos takes a list of non-const names. The cast only fits that type, and the
        // address of name serves as a list of one.
        char* name = const_cast<char*>(mip_sos_name(env, lp, k));
        st = mip_add_sos(env, out, 1, count, &type, &beg, c.ind, c.val, &name);
        work += static_cast<std::uint64_t>(count);
    }
    for (int k = 0; k < keep.ni && st == 0; ++k) {
        if (keep.i[k] < 0) continue;
        int indvar = -1, comp = 0, nz = 0, type = 1;
        double rhs = 0.0;
        char sense = 'L';
        st = read_indicator(env, lp, k, c, &indvar, &comp, &nz, &rhs, &sense, &type);
        if (st != 0) break;
        for (int e = 0; e < nz; ++e) c.ind[e] = colmap[c.ind[e]];
        // An absent controlling column is passed on as -1 and not used as an index into the map.
        st = ind_add(env, out, indvar >= 0 ? colmap[indvar] : -1, comp, nz, rhs, sense, c.ind, c.val, type,
                     ind_name(env, lp, k));
        work += static_cast<std::uint64_t>(nz);
    }
    // Also reached after an error, so the work done up to then is still charged.
    clk_charge(clk_current(env), work + static_cast<std::uint64_t>(keep.nq + keep.ns + keep.ni));
    return st;
}

// Also runs on a keep that confl_other_marks left half filled, through the guard in
// conflict_to_lp, so arrays not yet allocated have to be null by then.
void confl_other_free(zlmenv* env, confl_other_keep* keep) {
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &keep->q);
    mem_free_and_null(a, &keep->s);
    mem_free_and_null(a, &keep->i);
    for (int kind = kConflGcFirst; kind < kConflGcEnd; ++kind) {
        mem_free_and_null(a, &keep->g[kind]);
        // The count goes to 0 together with its array, so a later loop over ng[kind] cannot reach
        // a null g[kind].
        keep->ng[kind] = 0;
    }
}

}  // namespace zelmo
