// The general-constraint sections of SAV files: indicator constraints [7]
// and piecewise-linear constraints [30]. Indicators are written from the
// store through the writers' indicator lists, or from a presolved
// problem's compact table when the store holds none; both read back as
// store indicators. The readers stage what they read and check every count,
// position and column against the staged problem.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/sav/sav_file.hpp"
#include "gencons/indicators.hpp"
#include "io/problem_file.hpp"
#include "mip/mip.hpp"
#include "presolve/reform_lists.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Carries indicator and piecewise-linear constraints between a problem and its SAV sections. Each
// writer first decides whether there is anything to write and leaves the section out otherwise;
// each reader probes for its tag and returns 0 when the section is absent. What is read goes into
// flat arrays of the stage, and the counts nind and npwl tell sav_stage_apply_extra how many
// constraints it may add, so they stay or return to 0 when a section proves bad. The apply step
// also installs the staged cuts, ordered sets and starts, and sav_stage_free_extra releases all of
// these arrays.
constexpr double kNoSlope = 1e20;

// ---------------------------------------------------------------- indicators

struct ind_lists {
    // The destructor frees through this environment, so it must be the one that the arrays were
    // allocated from.
    zlmenv* env;
    std::int32_t n = 0;
    std::int64_t* begin = nullptr;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    std::int32_t* col = nullptr;
    std::int32_t* type = nullptr;
    double* rhs = nullptr;
    char* sense = nullptr;
    explicit ind_lists(zlmenv* e) : env(e) {}
    // Runs on every way out of the two writers, which is why they can return early without
    // freeing. Arrays that a writer never filled are still null here.
    ~ind_lists() {
        mem_free_env(env, &begin);
        mem_free_env(env, &ind);
        mem_free_env(env, &val);
        mem_free_env(env, &col);
        mem_free_env(env, &type);
        mem_free_env(env, &rhs);
        mem_free_env(env, &sense);
    }
};

int write_store_indicators(sav_writer* w, const gc_store* g) {
    // The section is bookkeeping of the file, not work of the model: it is
    // not charged.
    clk_suspend_guard quiet(w->env);
    // Declared after quiet and so destroyed before it, which keeps the freeing of the lists inside
    // the suspended stretch too.
    ind_lists l(w->env);
    int st = reform_indicator_rows(w->env, g, &l.n, &l.begin, &l.ind, &l.val);
    const std::int32_t n = reform_count_indicators(g);
    l.col = mem_env_alloc_array<std::int32_t>(w->env, n);
    l.type = mem_env_alloc_array<std::int32_t>(w->env, n);
    l.rhs = mem_env_alloc_array<double>(w->env, n);
    l.sense = mem_env_alloc_array<char>(w->env, n);
    // The status of reform_indicator_rows is looked at only now, together with the four
    // allocations; nothing before this point reads the lists.
    if (st == 0 && (l.col == nullptr || l.type == nullptr || l.rhs == nullptr || l.sense == nullptr))
        st = ZLMERR_NO_MEMORY;
    if (st != 0) return st;
    for (std::int32_t i = 0; i < n; ++i) {
        l.col[i] = reform_indicator_column(g, i);
        const int t = reform_indicator_type(g, i);
        // The sign carries the complemented flag: type 3 goes out as 3, or as -3 when
        // complemented. sav_stage_apply_extra splits it again with a sign test and std::abs.
        l.type[i] = reform_indicator_complemented(g, i) ? -t : t;
        l.rhs[i] = reform_indicator_rhs(g, i);
        l.sense[i] = reform_indicator_sense(g, i);
    }
    // The begins hold n + 1 entries, the last being the total number of nonzeros.
    const std::int64_t nz = l.begin[n];
    st = sav_open_section(w, kSavTagIndicators);
    if (st == 0) st = sav_put_int(w, n);
    if (st == 0) st = sav_put_long(w, nz);
    if (st == 0) st = sav_put_int_array(w, n, l.col);
    if (st == 0) st = sav_put_int_array(w, n, l.type);
    if (st == 0) st = sav_put_double_array(w, n, l.rhs, -1);
    if (st == 0) st = sav_put_chars(w, n, l.sense, -1);
    // Begins and ends are two overlapping views of one array: 0, 2, 5 for two indicators gives
    // begins 0, 2 and ends 2, 5.
    if (st == 0) st = sav_put_long_array(w, n, l.begin);
    if (st == 0) st = sav_put_long_array(w, n, l.begin + 1);
    if (st == 0) st = sav_put_int_array(w, nz, l.ind);
    if (st == 0) st = sav_put_double_array(w, nz, l.val, -1);
    const name_set* names = gc_kind_names(g, kGcIndicator);
    if (st == 0 && names != nullptr) st = names_write_sav(w, names);
    if (st == 0) st = sav_close_section(w, kSavTagIndicators);
    return st;
}

// The compact table: one entry per indicator whose only linear entry is
// its target column with coefficient 1; the state goes out as the type.
int write_table_indicators(sav_writer* w, const ind_table* t) {
    const std::int32_t n = t->count;
    ind_lists l(w->env);
    // One list of n + 1 counting numbers serves as both begins and ends, since entry i is the only
    // one of indicator i. For n = 3 it is 0, 1, 2, 3: begins 0, 1, 2 and ends 1, 2, 3.
    l.col = mem_env_alloc_array<std::int32_t>(w->env, static_cast<std::int64_t>(n) + 1);
    l.val = mem_env_alloc_array<double>(w->env, n);
    if (l.col == nullptr || l.val == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i <= n; ++i) l.col[i] = i;
    for (std::int32_t i = 0; i < n; ++i) l.val[i] = 1.0;
    int st = sav_open_section(w, kSavTagIndicators);
    if (st == 0) st = sav_put_int(w, n);
    // The nonzero count equals the indicator count, as each indicator has one entry.
    if (st == 0) st = sav_put_long(w, n);
    if (st == 0) st = sav_put_int_array(w, n, t->ind_col);
    if (st == 0) st = sav_put_int_array(w, n, t->state);
    if (st == 0) st = sav_put_double_array(w, n, t->rhs, -1);
    if (st == 0) st = sav_put_chars(w, n, t->sense, -1);
    if (st == 0) st = sav_put_int_array(w, n, l.col);
    if (st == 0) st = sav_put_int_array(w, n, l.col + 1);
    if (st == 0) st = sav_put_int_array(w, n, t->target);
    if (st == 0) st = sav_put_double_array(w, n, l.val, -1);
    if (st == 0 && t->names != nullptr) st = names_write_sav(w, t->names);
    if (st == 0) st = sav_close_section(w, kSavTagIndicators);
    return st;
}

// Positions inside the entries, columns inside the problem, a type whose
// magnitude the store can hold, one name per indicator.
bool indicators_sound(const sav_stage* s) {
    for (std::int32_t i = 0; i < s->nind; ++i) {
        const std::int64_t b = s->indbeg[i], e = s->indend[i];
        // The length must fit an int because the apply step casts it for ind_add. Ranges may
        // overlap or leave gaps; they only have to lie inside the entries.
        if (b < 0 || b > e || e > s->indnz || e - b > INT32_MAX) return false;
        // Column -1 is let through as well as the columns of the problem.
        if (s->indcol[i] < -1 || s->indcol[i] >= s->ncols) return false;
        const std::int32_t t = s->indtype[i];
        // Zero is refused, as it could not carry the sign that marks a complemented indicator.
        if (t == 0 || t < -15 || t > 15) return false;
    }
    for (std::int64_t k = 0; k < s->indnz; ++k)
        if (s->indind[k] < 0 || s->indind[k] >= s->ncols) return false;
    return s->indnames == nullptr || s->indnames->count == s->nind;
}

// Compares a claimed count with the bytes left in the innermost open section, so that an absurd
// count is refused before anything is allocated for it: with 100 bytes left, 101 does not fit. A
// negative end marks an indefinite length, which bounds nothing. A section must be open, since
// depth - 1 is used as the index.
bool count_fits(const sav_reader* r, std::int64_t count) {
    const std::int64_t end = r->open[r->depth - 1].end;
    return end < 0 || count <= end - sav_position(r->decoder);
}

// ---------------------------------------------------------------- piecewise-linear constraints

struct pwl_item {
    // The two columns, and in p the length of both bx and by.
    std::int32_t y, x, p;
    double before, after;
    // Allocated while the item is read and freed by sav_read_pwl, even when reading stopped
    // half-way through the item.
    double* bx;
    double* by;
};

// The items grow as they are read, from at most kFirstItems: a section of
// indefinite length bounds no count, and a file of a few bytes claiming two
// billion constraints asked for 100 GB at once.
constexpr std::int32_t kFirstItems = 1024;

// Shared between sav_read_pwl and its callback get_pwl. The items can move when they grow, so the
// caller has to take the pointer from here again after the sequence.
struct pwl_read_ctx {
    sav_stage* s;
    pwl_item* items;
    std::int32_t capacity;  // items allocated (zeroed)
    std::int32_t count;     // the count the file claims
};

int get_pwl(sav_reader* r, std::int64_t i, void* user) {
    auto* c = static_cast<pwl_read_ctx*>(user);
    // Doubles the room up to the claimed count: 3000 items go from 1024 to 2048 to 3000. One step
    // is enough because the items arrive in order.
    if (i >= c->capacity) {
        const std::int64_t grown = std::min<std::int64_t>(c->count, 2 * static_cast<std::int64_t>(c->capacity));
        auto* p = static_cast<pwl_item*>(
            mem_env_realloc(r->env, c->items, sizeof(pwl_item) * static_cast<std::size_t>(grown)));
        // c->items has not been replaced yet, so the caller still holds the earlier block for its
        // cleanup.
        if (p == nullptr) return ZLMERR_NO_MEMORY;
        // The cleanup walks the whole capacity and frees both pointers of each item, so the new
        // tail must start as null pointers.
        std::memset(static_cast<void*>(p + c->capacity), 0,
                    sizeof(pwl_item) * static_cast<std::size_t>(grown - c->capacity));
        c->items = p;
        c->capacity = static_cast<std::int32_t>(grown);
    }
    // Taken only after the growth above, which may have moved the array.
    pwl_item& it = c->items[i];
    int st = sav_enter_section(r, kSavTagPwlItem);
    if (st == 0) st = sav_get_int(r, &it.y);
    if (st == 0) st = sav_get_int(r, &it.x);
    if (st == 0) st = sav_get_double(r, &it.before);
    if (st == 0) st = sav_get_double(r, &it.after);
    if (st == 0) st = sav_get_int(r, &it.p);
    // Tested before p is used as the length of the two arrays, so an item has at least one
    // breakpoint.
    if (st == 0 && it.p <= 0) st = ZLMERR_ILL_DEFINED_PWL;
    if (st == 0) st = sav_get_new_doubles(r, it.p, &it.bx, -1);
    if (st == 0) st = sav_get_new_doubles(r, it.p, &it.by, -1);
    if (st == 0) st = sav_leave_section(r, kSavTagPwlItem);
    const std::int32_t n = c->s->ncols;
    // Both columns are checked against the staged LP data, which therefore has to be read before
    // this section.
    if (st == 0 && (it.x < 0 || it.x >= n || it.y < 0 || it.y >= n)) st = ZLMERR_INDEX_RANGE;
    return st;
}

struct pwl_put_ctx {
    zlmlp* lp;
};

// Writes the fields in the order in which get_pwl reads them. The slopes start as kNoSlope, the
// value for a missing end slope, and the breakpoint arrays belong to the store and are not freed
// here.
int put_pwl(sav_writer* w, std::int64_t i, void* user) {
    auto* c = static_cast<pwl_put_ctx*>(user);
    int y = -1, x = -1, p = 0;
    double before = kNoSlope, after = kNoSlope;
    const double* bx = nullptr;
    const double* by = nullptr;
    int st = pwl_sav_get(c->lp, static_cast<int>(i), &y, &x, &before, &after, &p, &bx, &by);
    if (st == 0) st = sav_open_section(w, kSavTagPwlItem);
    if (st == 0) st = sav_put_int(w, y);
    if (st == 0) st = sav_put_int(w, x);
    if (st == 0) st = sav_put_double(w, before);
    if (st == 0) st = sav_put_double(w, after);
    if (st == 0) st = sav_put_int(w, p);
    if (st == 0) st = sav_put_double_array(w, p, bx, -1);
    if (st == 0) st = sav_put_double_array(w, p, by, -1);
    if (st == 0) st = sav_close_section(w, kSavTagPwlItem);
    return st;
}

}  // namespace

// ---------------------------------------------------------------- indicator section

int sav_write_indicators(sav_writer* w, zlmlp* lp) {
    if (lp == nullptr) return 0;
    // The store is brought up to date before it is counted. The compact table is used only when
    // that count is 0, so the two sources are never mixed in one section.
    const gc_store* g = gc_store_synced(w->env, lp);
    if (reform_count_indicators(g) > 0) return write_store_indicators(w, g);
    const ind_table* t = lp->data->indicators;
    if (t == nullptr) return 0;
    return write_table_indicators(w, t);
}

int sav_read_indicators(sav_reader* r, sav_stage* s) {
    int yes = 0;
    int st = sav_next_is_tag(r, kSavTagIndicators, &yes);
    // An absent section is no error: the count keeps the 0 that the stage began with.
    if (st != 0 || !yes) return st;
    st = sav_enter_section(r, kSavTagIndicators);
    if (st == 0) st = sav_get_int(r, &s->nind);
    if (st == 0) st = sav_get_size(r, &s->indnz);
    if (st != 0) return st;
    // The count is judged before any array is sized by it, and reset on refusal so that no later
    // step trusts it.
    if (s->nind < 0 || !count_fits(r, s->nind)) {
        s->nind = 0;
        return ZLMERR_SAV_FILE_DATA;
    }
    const std::int32_t n = s->nind;
    if (st == 0) st = sav_get_new_ints(r, n, &s->indcol);
    if (st == 0) st = sav_get_new_ints(r, n, &s->indtype);
    if (st == 0) st = sav_get_new_doubles(r, n, &s->indrhs, -1);
    if (st == 0) st = sav_get_new_chars(r, n, &s->indsense, -1);
    if (st == 0) st = sav_get_new_longs(r, n, &s->indbeg);
    if (st == 0) st = sav_get_new_longs(r, n, &s->indend);
    if (st == 0) st = sav_get_new_ints(r, s->indnz, &s->indind);
    if (st == 0) st = sav_get_new_doubles(r, s->indnz, &s->indval, -1);
    // The flag is used again here, now for the optional name table behind the entries.
    if (st == 0) st = sav_next_is_tag(r, kSavTagNameTable, &yes);
    if (st == 0 && yes) st = names_read_sav(r, &s->indnames);
    // Checked as a whole once all arrays are present, because ranges, entries and names are tested
    // against each other.
    if (st == 0 && !indicators_sound(s)) st = ZLMERR_SAV_FILE_DATA;
    if (st == 0) st = sav_leave_section(r, kSavTagIndicators);
    // With the count at 0 the stage offers no indicators to apply. The arrays already read stay
    // for sav_stage_free_extra.
    if (st != 0) s->nind = 0;
    return st;
}

// ---------------------------------------------------------------- piecewise-linear section

int sav_write_pwl(sav_writer* w, zlmlp* lp) {
    if (lp == nullptr) return 0;
    const int m = pwl_sav_count(lp);
    if (m <= 0) return 0;
    int st = sav_open_section(w, kSavTagPwl);
    if (st == 0) st = sav_put_int(w, m);
    const name_set* names = pwl_sav_names(lp);
    // Names come before the items here, unlike in the indicator section, and the reader expects
    // them in that place.
    if (st == 0 && names != nullptr) st = names_write_sav(w, names);
    pwl_put_ctx c{lp};
    if (st == 0) st = sav_put_sequence(w, m, put_pwl, &c);
    if (st == 0) st = sav_close_section(w, kSavTagPwl);
    return st;
}

int sav_read_pwl(sav_reader* r, sav_stage* s) {
    int yes = 0;
    int st = sav_next_is_tag(r, kSavTagPwl, &yes);
    if (st != 0 || !yes) return st;
    std::int32_t m = 0;
    st = sav_enter_section(r, kSavTagPwl);
    if (st == 0) st = sav_get_int(r, &m);
    if (st != 0) return st;
    // A count that the section cannot hold is reported as lack of memory, not as bad file data.
    if (m < 0 || !count_fits(r, m)) return ZLMERR_NO_MEMORY;
    // At least one item is allocated, so a null result means failure even for m = 0, and the
    // doubling never starts from 0. A count of 500 starts with 500 items, a count of 3000 with
    // 1024.
    const std::int32_t first = std::max<std::int32_t>(1, std::min(m, kFirstItems));
    pwl_read_ctx c{s, static_cast<pwl_item*>(mem_env_calloc(r->env, first, sizeof(pwl_item))), first, m};
    if (c.items == nullptr) return ZLMERR_NO_MEMORY;
    st = sav_next_is_tag(r, kSavTagNameTable, &yes);
    if (st == 0 && yes) st = names_read_sav(r, &s->pwlnames);
    if (st == 0 && s->pwlnames != nullptr && s->pwlnames->count != m) st = ZLMERR_SAV_FILE_DATA;
    if (st == 0) st = sav_get_sequence(r, m, get_pwl, &c);
    // Read back only after the sequence, whose callback may have moved the array.
    pwl_item* items = c.items;
    if (st == 0) st = sav_leave_section(r, kSavTagPwl);
    // Flatten the breakpoints into the stage.
    std::int64_t total = 0;
    // Runs only when the whole sequence was read, as otherwise fewer than m items may exist. The
    // sum is 64-bit because many 32-bit lengths are added.
    for (std::int32_t i = 0; st == 0 && i < m; ++i) total += items[i].p;
    if (st == 0) {
        s->pwl_y = mem_env_alloc_array<std::int32_t>(r->env, m);
        s->pwl_x = mem_env_alloc_array<std::int32_t>(r->env, m);
        s->pwl_before = mem_env_alloc_array<double>(r->env, m);
        s->pwl_after = mem_env_alloc_array<double>(r->env, m);
        s->pwlbeg = mem_env_alloc_array<std::int64_t>(r->env, static_cast<std::int64_t>(m) + 1);
        s->pwl_bx = mem_env_alloc_array<double>(r->env, total);
        s->pwl_by = mem_env_alloc_array<double>(r->env, total);
        if (s->pwl_y == nullptr || s->pwl_x == nullptr || s->pwl_before == nullptr || s->pwl_after == nullptr ||
            s->pwlbeg == nullptr || s->pwl_bx == nullptr || s->pwl_by == nullptr)
            st = ZLMERR_NO_MEMORY;
    }
    if (st == 0) {
        std::int64_t at = 0;
        for (std::int32_t i = 0; i < m; ++i) {
            const pwl_item& it = items[i];
            s->pwl_y[i] = it.y;
            s->pwl_x[i] = it.x;
            s->pwl_before[i] = it.before;
            s->pwl_after[i] = it.after;
            // Constraints with 3 and 2 breakpoints give pwlbeg 0, 3, 5, so constraint i owns the
            // positions from pwlbeg[i] up to pwlbeg[i + 1].
            s->pwlbeg[i] = at;
            std::memcpy(s->pwl_bx + at, it.bx, sizeof(double) * it.p);
            std::memcpy(s->pwl_by + at, it.by, sizeof(double) * it.p);
            at += it.p;
        }
        s->pwlbeg[m] = at;
        // Set last, so a failure before this point leaves the count at 0 and nothing is applied.
        s->npwl = m;
    }
    // Goes by the capacity and not by m: after a failure fewer than m items may be allocated, and
    // those never reached hold null pointers.
    for (std::int32_t i = 0; i < c.capacity; ++i) {
        mem_free_env(r->env, &items[i].bx);
        mem_free_env(r->env, &items[i].by);
    }
    mem_free_env(r->env, &items);
    return st;
}

// ---------------------------------------------------------------- staging

void sav_stage_free_extra(zlmenv* env, sav_stage* s) {
    // Frees arrays and name tables but leaves the have flags and counts as they are, except in the
    // cut slots. The record must not be applied after this call.
    mem_free_env(env, &s->sostype);
    mem_free_env(env, &s->sosbeg);
    mem_free_env(env, &s->sosind);
    mem_free_env(env, &s->soswt);
    names_free_sav(env, &s->sosnames);
    mem_free_env(env, &s->startbeg);
    mem_free_env(env, &s->startind);
    mem_free_env(env, &s->startval);
    mem_free_env(env, &s->starteffort);
    names_free_sav(env, &s->startnames);
    mem_free_env(env, &s->indcol);
    mem_free_env(env, &s->indtype);
    mem_free_env(env, &s->indrhs);
    mem_free_env(env, &s->indsense);
    mem_free_env(env, &s->indbeg);
    mem_free_env(env, &s->indend);
    mem_free_env(env, &s->indind);
    mem_free_env(env, &s->indval);
    names_free_sav(env, &s->indnames);
    mem_free_env(env, &s->pwl_y);
    mem_free_env(env, &s->pwl_x);
    mem_free_env(env, &s->pwl_before);
    mem_free_env(env, &s->pwl_after);
    mem_free_env(env, &s->pwlbeg);
    mem_free_env(env, &s->pwl_bx);
    mem_free_env(env, &s->pwl_by);
    names_free_sav(env, &s->pwlnames);
    mem_free_env(env, &s->qbeg);
    mem_free_env(env, &s->qcnt);
    mem_free_env(env, &s->qind);
    mem_free_env(env, &s->qval);
    sav_stage_free_cuts(env, s);
}

int sav_stage_apply_extra(zlmenv* env, zlmlp* lp, sav_stage* s) {
    // The first refusal returns at once and undoes nothing, so whatever was added before it stays
    // in lp.
    int st = sav_stage_apply_cuts(env, lp, s);
    if (st != 0) return st;
    if (s->have_sos) {
        st = mip_copy_sos(env, lp, s->nsos, s->sosnz, s->sostype, s->sosbeg, s->sosind, s->soswt,
                          s->sosnames != nullptr ? s->sosnames->names : nullptr);
        if (st != 0) return st;
    }
    // Without the MIP area's start store the starts of a file have nowhere
    // to go; they are read, checked and dropped.
    if (s->have_starts) {
        st = mst_sav_install(env, lp, s->nstarts, s->startbeg, s->startind, s->startval, s->starteffort,
                             &s->startnames);
        if (st != 0) return st;
    }
    for (std::int32_t i = 0; i < s->nind; ++i) {
        const std::int64_t b = s->indbeg[i];
        const std::int32_t t = s->indtype[i];
        // A type of -3 becomes complemented 1 with type 3. With begin 2 and end 5 the call gets 3
        // entries, starting at position 2 of the index and value arrays.
        st = ind_add(env, lp, s->indcol[i], t < 0 ? 1 : 0, static_cast<int>(s->indend[i] - b), s->indrhs[i],
                     s->indsense[i], s->indind + b, s->indval + b, std::abs(t),
                     s->indnames != nullptr ? s->indnames->names[i] : nullptr);
        if (st != 0) return st;
    }
    // Done once after the loop, and only when the file brought indicators.
    if (s->nind > 0) lp_set_type(lp);
    for (std::int32_t i = 0; i < s->npwl; ++i) {
        const std::int64_t b = s->pwlbeg[i];
        // The closing entry of pwlbeg gives the last constraint its length without a special case.
        // With npwl at 0 the loop never touches the array, which is then null when the section was
        // absent.
        st = pwl_add(env, lp, s->pwl_y[i], s->pwl_x[i], static_cast<int>(s->pwlbeg[i + 1] - b), s->pwl_bx + b,
                     s->pwl_before[i], s->pwl_after[i], s->pwl_by + b,
                     s->pwlnames != nullptr ? s->pwlnames->names[i] : nullptr);
        if (st != 0) return st;
    }
    return 0;
}

}  // namespace zelmo
