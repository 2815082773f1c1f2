// Indicator constraints in the store: the record, the kind's operations
// (free, attach, copy, check at a point), adding and reading.
//
// Column indices, counts and arrays are checked whatever the data check
// says: a bad index would reach the reference counts of the store. Only
// finiteness and repeated columns wait for the data check.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/gc_kinds.hpp"
#include "gencons/indicators.hpp"
#include "presolve/propagation/prop_gencons.hpp"
#include "problem/change_cache.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kParamEpInt = 2010;
constexpr std::int32_t kChgGencons = 11;

// Takes the address of the caller's pointer and clears it, so a second call through the same
// pointer does nothing. The column list and the row go first, since they are reached through the
// record.
void ind_free(zlmenv* env, void** record) {
    if (record == nullptr || *record == nullptr) return;
    auto* r = static_cast<ind_record*>(*record);
    gc_col_list_free(env, &r->ind_cols);
    gc_lin_row_free(env, &r->row);
    mem_free(env_allocator(env), r);
    *record = nullptr;
}

// Returns an unattached record owned by the caller, with room for that many row entries, or null
// with the reason in *rc. The flags start at zero and the indicator count is left for the caller
// to fill.
ind_record* ind_new(zlmenv* env, int room, int* rc) {
    auto* r = static_cast<ind_record*>(mem_calloc(env_allocator(env), 1, sizeof(ind_record)));
    if (r == nullptr) {
        *rc = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    r->aux = -1;
    *rc = gc_col_list_init(env, &r->ind_cols, 1);
    if (*rc == 0) *rc = gc_lin_row_init(env, &r->row, room);
    r->ind_cols.ind_flag = 1;
    // The record came from zeroed memory, so if the column list could not be set up, ind_free
    // meets a zeroed row and not random pointers.
    if (*rc != 0) {
        void* p = r;
        ind_free(env, &p);
        return nullptr;
    }
    return r;
}

// Pushes the record's two column lists onto the front of the holder's chains: the indicator column
// with flag 1, the row's columns with flag 0. The links are part of the record itself, so the
// record must stay in place while the holder's chains are in use, and it can be in one holder's
// chains at a time.
int ind_attach(gc_holder* h, void* record, detclock*, int, gc_store*) {
    auto* r = static_cast<ind_record*>(record);
    r->ind_cols.ind_flag = 1;
    r->ind_cols.next = h->cols_list;
    h->cols_list = &r->ind_cols;
    r->row.expr.head.ind_flag = 0;
    r->row.expr.head.next = h->rows_list;
    h->rows_list = &r->row.expr.head;
    return 0;
}

// Makes a deep copy that belongs to the caller and is linked to no holder. The source's holder is
// not looked at, so reform_ind_locks can pass null for it when it copies a record to keep for the
// repair.
int ind_copy(zlmenv* env, const gc_holder*, const void* src, void** out) {
    const auto* s = static_cast<const ind_record*>(src);
    int rc = 0;
    ind_record* r = ind_new(env, s->row.expr.head.count, &rc);
    if (r == nullptr) return rc;
    // Keeps the complement bit and the four type bits and clears the rest: 0x4f becomes 0x0e,
    // which is type 3, complemented. aux is not copied either and stays at the -1 set by ind_new.
    r->flags = static_cast<std::uint8_t>(s->flags & 0x3e);
    if (s->ind_cols.count > 0) rc = gc_col_list_set(env, &r->ind_cols, 1, s->ind_cols.indices);
    if (rc == 0) rc = gc_lin_row_copy(env, &r->row, &s->row);
    r->ind_cols.ind_flag = 1;
    if (rc != 0) {
        void* p = r;
        ind_free(env, &p);
        return rc;
    }
    *out = r;
    return 0;
}

}  // namespace

// Returns 1 when the constraint is met at x and 0 when it is not. A constraint without an
// indicator column is judged with z = 0, so it is on only if complemented.
int ind_check_at(zlmenv* env, const void* record, const double* x, const gc_holder*) {
    const auto* r = static_cast<const ind_record*>(record);
    const double z = r->ind_cols.count == 1 ? x[r->ind_cols.indices[0]] : 0.0;
    const double epint = param_dbl(env, kParamEpInt);
    // True when z is away from 0 and also away from 1. A fractional indicator fails the constraint
    // before the row is even evaluated.
    if ((z > epint || z < -epint) && (1.0 - z > epint || z - 1.0 > epint)) return 0;
    const double a = gc_lin_activity(&r->row.expr, x, clk_current(env));
    const double e = param_dbl(env, kParamEpRhs);
    const bool ge = a >= r->row.rhs - e, le = a <= r->row.rhs + e;
    const bool holds = r->row.sense == 'G' ? ge : r->row.sense == 'L' ? le : ge && le;
    // g is near 1 when the row is switched on, whichever value of z does that, so the tests below
    // need not look at the complement again.
    const double g = ind_complemented(r) ? 1.0 - z : z;
    const int type = ind_type_of(r);
    if (type != kIndOnlyIf && g > 0.5 && !holds) return 0;
    if (type == kIndIf) return 1;
    // Reached by the types with the reverse direction: a row that holds while its indicator is off
    // is a failure. A row 2 x <= 6 at x = 3 counts as holding, so with z = 0 it fails here, while
    // the plain implication has already returned 1.
    return g < 0.5 && holds ? 0 : 1;
}

int ind_write_lp(const void* record, const char* name, zlmenv* env, zlmlp* lp, void* line, char** colnames);

// The entries are matched by position, so their order has to follow the members of gc_kind_ops.
// The lock reduction also calls copy and free through this table for its repair records.
const gc_kind_ops kIndKindOps = {ind_free, ind_attach, ind_copy, nullptr, ind_presolve_register, ind_check_at,
                                 ind_write_lp};

namespace {

// Both ways of adding end here. The arguments are checked before anything is allocated, and the
// record passes to the store only when gc_add succeeds.
int add_checked(zlmenv* env, zlmlp* lp, int indvar, int complemented, int nzcnt, char sense, double rhs,
                const int* linind, const double* linval, int indtype, const char* name) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (!lp_is_single_problem(lp)) return ZLMERR_NOT_ONE_PROBLEM;
    if (nzcnt < 0) return ZLMERR_BAD_ARGUMENT;
    if (nzcnt > 0 && (linind == nullptr || linval == nullptr)) return ZLMERR_NULL_POINTER;
    // Flushed before the column count is read, so that columns still waiting in the cache are
    // valid indices.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const std::int32_t n = lp->data->ncols;
    if (param_int(env, kParamDataCheck) != 0) {
        if (nzcnt > 0) {
            if (int rc = api_check_finite(env, nzcnt, linval); rc != 0) return rc;
            if (int rc = api_check_index_list(env, 'c', n, nzcnt, linind); rc != 0) return rc;
        }
        // An indvar of -1 stands for no indicator column and is not an index to be checked.
        if (indvar != -1)
            if (int rc = api_check_index_list(env, 'c', n, 1, &indvar); rc != 0) return rc;
    }
    // Always: an index outside the columns would reach the reference
    // counts of the store.
    if (indvar < -1 || indvar >= n) return ZLMERR_INDEX_RANGE;
    for (int k = 0; k < nzcnt; ++k)
        if (linind[k] < 0 || linind[k] >= n) return ZLMERR_INDEX_RANGE;
    if (name != nullptr && names_has_control_char(name)) return ZLMERR_CNTRL_IN_NAME;
    int rc = 0;
    // One entry more than needed, so that an empty row still asks for room above zero.
    ind_record* r = ind_new(env, nzcnt + 1, &rc);
    if (r == nullptr) return rc;
    // The type sits in bits 2 to 5 and the complement in bit 1: type 1 with a complemented
    // indicator is stored as 6. ind_copy and set_type in the lock code rely on the same layout.
    r->flags = static_cast<std::uint8_t>(((indtype & 15) << 2) | (complemented != 0 ? 2 : 0));
    r->row.rhs = rhs;
    r->row.sense = sense;
    // Without an indicator the count stays 0, which the readers turn back into -1.
    if (indvar >= 0) {
        r->ind_cols.indices[0] = indvar;
        r->ind_cols.count = 1;
    }
    int kept = 0;
    for (int k = 0; k < nzcnt; ++k) {
        // Zero coefficients are not stored, so a later read can return fewer entries than were
        // given: values 3, 0, 2 are kept as 3, 2 with a count of 2. Repeated columns stay as
        // separate entries.
        if (linval[k] == 0.0) continue;
        r->row.expr.head.indices[kept] = linind[k];
        r->row.expr.values[kept++] = linval[k];
    }
    r->row.expr.head.count = kept;
    clk_charge_env(env, static_cast<std::uint64_t>(nzcnt));
    rc = gc_add(env, lp, r, kGcIndicator, name);
    // After a failed add the record is still owned here and has to be released; after a successful
    // one it must not be touched.
    if (rc != 0) {
        void* p = r;
        ind_free(env, &p);
    }
    return rc;
}

}  // namespace

// Here rhs comes before sense, while ind_add_silent and add_checked take sense first. A char and a
// double convert to each other silently, so swapped arguments would still compile.
int ind_add(zlmenv* env, zlmlp* lp, int indvar, int complemented, int nzcnt, double rhs, char sense,
            const int* linind, const double* linval, int indtype, const char* name) {
    // The notification goes out before the arguments are checked, so it is sent even when the add
    // is then refused. The problem is tested first because add_checked has not done so yet.
    if (lp_is_valid(lp)) chg_notify(env, lp, kChgGencons);
    return add_checked(env, lp, indvar, complemented, nzcnt, sense, rhs, linind, linval, indtype, name);
}

// Same checks and same result as ind_add, but no change notification is sent.
int ind_add_silent(zlmenv* env, zlmlp* lp, int indvar, int complemented, int nzcnt, char sense, double rhs,
                   const int* linind, const double* linval, int indtype, const char* name) {
    return add_checked(env, lp, indvar, complemented, nzcnt, sense, rhs, linind, linval, indtype, name);
}

// Indicators live either in the general constraint store or in the plain table, and the store wins
// when it exists. Nothing is flushed here, so a caller that wants pending changes counted flushes
// first.
int ind_count(zlmenv*, zlmlp* lp) {
    if (!lp_is_valid(lp)) return 0;
    const lp_data* d = lp->data;
    if (d->gencons != nullptr) return d->gencons->lists[kGcIndicator].count;
    if (d->indicators != nullptr) return d->indicators->count;
    return 0;
}

// position is not checked here; the callers keep it within the count. Each scalar output may be
// null when it is not wanted, except nzcnt once entries are to be copied.
int ind_get(zlmenv* env, zlmlp* lp, int* indvar, int* complemented, int* nzcnt, char* sense, double* rhs,
            int* type, int* linind, double* linval, int space, int* surplus, int position) {
    if (surplus != nullptr) *surplus = 0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    gc_store* s = gc_store_synced(env, lp);
    // Read after the flush and the sync, so that the pointer belongs to the current state of the
    // problem.
    const ind_table* t = lp->data->indicators;
    int iv = -1, comp = 0, ty = 1, nz = 0;
    char se = 'L';
    double r = 0.0;
    const std::int32_t* ind = nullptr;
    const double* val = nullptr;
    // Declared at this level because val may point to it until the copy at the end.
    const double one = 1.0;
    if (s != nullptr) {
        const auto* rec = static_cast<const ind_record*>(s->lists[kGcIndicator].holders[position]->record);
        iv = rec->ind_cols.count > 0 ? rec->ind_cols.indices[0] : -1;
        comp = ind_complemented(rec);
        ty = ind_type_of(rec);
        se = rec->row.sense;
        r = rec->row.rhs;
        nz = rec->row.expr.head.count;
        ind = rec->row.expr.head.indices;
        val = rec->row.expr.values;
    } else if (t != nullptr) {
        // A table entry is a bound on one column, given back as a row with a single coefficient of
        // 1. Its type stays at the default 1, and a state below 1 means that the indicator is
        // complemented.
        iv = t->ind_col[position];
        comp = t->state[position] < 1 ? 1 : 0;
        se = t->sense[position];
        r = t->rhs[position];
        nz = 1;
        ind = &t->target[position];
        val = &one;
    }
    if (indvar != nullptr) *indvar = iv;
    if (complemented != nullptr) *complemented = comp;
    if (type != nullptr) *type = ty;
    if (sense != nullptr) *sense = se;
    if (rhs != nullptr) *rhs = r;
    // A size query: no entries are copied and the surplus is minus the length. A row of 3 entries
    // gives -3 with the negative surplus code, while an empty row gives success. The scalar
    // outputs above are already set, here and on the errors that follow.
    if (space == 0) {
        if (nzcnt != nullptr) *nzcnt = 0;
        if (surplus != nullptr) *surplus = -nz;
        return surplus != nullptr && nz > 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
    }
    if (space < 0) return ZLMERR_BAD_ARGUMENT;
    if (nzcnt == nullptr || linind == nullptr || linval == nullptr || surplus == nullptr) return ZLMERR_NULL_POINTER;
    // A short buffer gets the leading entries, not nothing: 2 places for 3 entries copy 2, set
    // nzcnt to 2 and surplus to -1, and return the negative surplus code.
    const int copied = space < nz ? space : nz;
    if (copied > 0) {
        std::memcpy(linind, ind, sizeof(int) * static_cast<std::size_t>(copied));
        std::memcpy(linval, val, sizeof(double) * static_cast<std::size_t>(copied));
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(copied));
    *surplus = copied - nz;
    *nzcnt = copied;
    return *surplus < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

// The question is answered from the base problem that lp_resolve_fixed finds, and the index is
// checked against that problem's count. The type is not reported. ind_get takes sense before rhs,
// the reverse of the order here.
int ind_get_by_index(zlmenv* env, zlmlp* lp, int* indvar, int* complemented, int* nzcnt, double* rhs,
                     char* sense, int* linind, double* linval, int space, int* surplus, int which) {
    zlmlp* base = lp;
    if (!lp_resolve_fixed(lp, &base) || !lp_is_valid(base)) return ZLMERR_NO_PROBLEM;
    if (which < 0 || which >= ind_count(env, base)) return ZLMERR_INDEX_RANGE;
    return ind_get(env, base, indvar, complemented, nzcnt, sense, rhs, nullptr, linind, linval, space, surplus,
                   which);
}

// Differs from ind_get_by_index only in reporting the type as well.
int indconstr_get(zlmenv* env, zlmlp* lp, int* indvar, int* complemented, int* nzcnt, double* rhs, char* sense,
                  int* linind, double* linval, int space, int* surplus, int* type, int which) {
    zlmlp* base = lp;
    if (!lp_resolve_fixed(lp, &base) || !lp_is_valid(base)) return ZLMERR_NO_PROBLEM;
    if (which < 0 || which >= ind_count(env, base)) return ZLMERR_INDEX_RANGE;
    return ind_get(env, base, indvar, complemented, nzcnt, sense, rhs, type, linind, linval, space, surplus, which);
}

namespace {

// Chooses between store and table in the same order as ind_count, so that names and positions
// refer to the same list. Null means that no names are kept.
name_set* names_of(const zlmlp* lp) {
    if (!lp_is_valid(lp)) return nullptr;
    const lp_data* d = lp->data;
    if (d->gencons != nullptr) return d->gencons->lists[kGcIndicator].names;
    if (d->indicators != nullptr) return d->indicators->names;
    return nullptr;
}

}  // namespace

int ind_has_names(const zlmlp* lp) { return names_of(lp) != nullptr ? 1 : 0; }

// Falls back to a made-up name when none is stored: position 0 gives i1. That text lies in one
// buffer per thread, so the next made-up name on the thread overwrites it, and two of them cannot
// be used side by side without a copy.
const char* ind_name(zlmenv* env, zlmlp* lp, int i) {
    if (name_set* t = names_of(lp); t != nullptr && i >= 0 && i < t->count) return names_get(t, i);
    static thread_local char scratch[24];
    (void)env;
    std::snprintf(scratch, sizeof scratch, "i%lld", static_cast<long long>(i) + 1);
    return scratch;
}

int ind_index_by_name(zlmenv* env, zlmlp* lp, const char* name, int* index) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // With a store, the lookup and its argument checks are left to gc_index_by_name. The tests
    // below serve the table alone.
    if (lp->data->gencons != nullptr) return gc_index_by_name(env, lp, kGcIndicator, name, index);
    if (name == nullptr || index == nullptr) return ZLMERR_NULL_POINTER;
    name_set* t = names_of(lp);
    if (t == nullptr) return ZLMERR_NO_NAMES;
    const std::int32_t i = names_find(t, name);
    if (i < 0) return ZLMERR_NAME_NOT_FOUND;
    *index = i;
    return 0;
}

int ind_get_one_name(zlmenv* env, zlmlp* lp, char* buf, std::int64_t bufspace, std::int64_t* surplus, int which) {
    if (surplus != nullptr) *surplus = 0;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // The index is checked before the names, so a bad index is reported even if the problem has no
    // names. ind_get_name tests in the opposite order.
    if (!api_check_range(env, "ZLMgetindconstrname", which, which, 0, ind_count(env, lp))) return ZLMERR_INDEX_RANGE;
    name_set* t = names_of(lp);
    if (t == nullptr) return ZLMERR_NO_NAMES;
    return names_copy_one(t, buf, bufspace, surplus, which);
}

int ind_get_name(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space, std::int64_t* surplus,
                 int begin, int end) {
    if (surplus != nullptr) *surplus = 0;
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (!lp_is_valid(lp)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    name_set* t = names_of(lp);
    // No default names are made up here, unlike in ind_name.
    if (t == nullptr) return ZLMERR_NO_NAMES;
    if (!api_check_range(env, "ZLMPgetindconstrnames", begin, end, 0, ind_count(env, lp))) return ZLMERR_INDEX_RANGE;
    return names_copy_range(t, names, store, space, surplus, begin, end);
}

namespace {

// The size the point the caller reads holds an indicator's row to, in the
// row's own units, at x. A row over one column is a bound b / a on it, met
// at max(1, |b / a|): |a| times that in the row. A row over several is held
// as the caller's rows are held by the search's own check, to its
// right-hand side or its largest term. The rewritten copy meets such a row
// through a column y = a x / s (s the entries' mean magnitude) and y's
// defining row, each to its own tolerance, and the misses add up: a point
// 2.2e-6 off an equation 3 x1 + 5 x3 = 1.25 at x1 = 0, within the 8e-6
// those two allow, lay 2.5e-6 below the optimum its discrete values admit
// and was reported optimal. Held here, such a point goes to the repair.
double ind_row_size(const gc_lin_row& row, const double* x) {
    const gc_lin_expr& e = row.expr;
    const double b = std::fabs(row.rhs);
    // top becomes the largest |a x| and only the last nonzero |a|, which matters just when it is
    // the single one.
    double top = 0.0, only = 0.0;
    std::int32_t n = 0;
    for (std::int32_t k = 0; k < e.head.count; ++k) {
        if (e.values[k] == 0.0) continue;
        ++n, only = std::fabs(e.values[k]);
        top = std::max(top, std::fabs(e.values[k] * x[e.head.indices[k]]));
    }
    // n counts entries and not distinct columns, so a column entered twice is treated as a longer
    // row. For 4 x = 2 at x = 0.5 the size is 4, the coefficient, so the bound on x is held to the
    // plain tolerance.
    if (n <= 1) return std::max({1.0, b, only, top});
    // For 3 x1 + 5 x3 = 1.25 at x1 = 0 and x3 = 0.25 the size is 1.25.
    return std::max({1.0, b, top});
}

}  // namespace

// Tells whether each row that is switched on at x holds within f times its size. Problems without
// a store, or with one already linearised, pass without a look. Integrality is not tested, and the
// tolerance is relative, unlike in ind_check_at.
bool ind_records_hold(zlmenv* env, zlmlp* lp, const double* x, double f) {
    const gc_store* st = lp->data->gencons;
    if (st == nullptr || st->linearised != 0 || st->nlists <= kGcIndicator) return true;
    const gc_store* s = gc_store_synced(env, lp);
    if (s == nullptr || s->nlists <= kGcIndicator) return true;
    const gc_kind_list& l = s->lists[kGcIndicator];
    for (std::int32_t k = 0; k < l.count; ++k) {
        const auto* r = static_cast<const ind_record*>(l.holders[k]->record);
        // Only the forward direction is tested. A record that is purely the reverse one is passed
        // over, and of a two-way record just the forward half is checked.
        if (r == nullptr || r->ind_cols.count != 1 || ind_type_of(r) == kIndOnlyIf) continue;
        const std::int32_t z = r->ind_cols.indices[0];
        if (z < 0 || z >= lp->data->ncols) continue;
        const double g = ind_complemented(r) ? 1.0 - x[z] : x[z];
        // Negated so that a NaN indicator counts as switched off and is passed over.
        if (!(g > 0.5)) continue;
        const double a = gc_lin_activity(&r->row.expr, x, clk_current(env));
        // With f = 1e-6 and a size of 1.25 the row may miss by 1.25e-6, so a miss of 2.2e-6 makes
        // the answer false.
        const double t = f * ind_row_size(r->row, x);
        // Written as the negation of the row holding, so that a NaN fails.
        const bool holds = r->row.sense == 'L'   ? a - r->row.rhs <= t
                           : r->row.sense == 'G' ? r->row.rhs - a <= t
                                                 : std::fabs(a - r->row.rhs) <= t;
        if (!holds) return false;
    }
    return true;
}

}  // namespace zelmo
