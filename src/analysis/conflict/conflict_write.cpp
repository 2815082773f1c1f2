// The conflict written as an LP file: a problem of its own, built from the
// user's problem and the stored conflict, that lives only while it is
// written.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/conflict/conflict.hpp"
#include "env/env.hpp"
#include "formats/lp/lp.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Builds a small problem from the user's problem and its stored conflict, then hands it to the LP
// writer. The two writing functions flush pending changes, call conflict_to_lp, write the result
// and free it. The build reads the user's rows and bounds, turns group statuses into keep marks
// and numbers what stays. The column flags have to be complete, with the marks for the other
// constraint kinds, before the column map is made. Columns enter the new problem first, then rows,
// range values and the other constraints, since these refer to entries that must already exist.
constexpr double kInf = 1e20;
// Column sums of the equality rows at or below this cancel out.
constexpr double kSumZero = 1e-13;
// Bits of one column's flags. The first two say that the column's own lower or upper bound goes
// into the file, the third that a kept constraint refers to the column. A column with no bit set
// is left out.
constexpr std::int32_t kKeepLower = 1, kKeepUpper = 2, kUsed = 4;

// Every array of one build, freed together.
struct build_arrays {
    mem_allocator* a;
    std::int32_t* flags = nullptr;
    std::int32_t* keep = nullptr;
    std::int32_t* colmap = nullptr;
    double* lb = nullptr;
    double* ub = nullptr;
    double* rhs = nullptr;
    double* rng = nullptr;
    char* sense = nullptr;
    std::int64_t* beg = nullptr;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    double* sum = nullptr;
    double* nlb = nullptr;
    double* nub = nullptr;
    double* nobj = nullptr;
    double* nrhs = nullptr;
    double* nrng = nullptr;
    char* nsense = nullptr;
    std::int64_t* nbeg = nullptr;
    std::int32_t* nind = nullptr;
    double* nval = nullptr;
    std::int32_t* nrix = nullptr;
    const char** rnames = nullptr;
    const char** cnames = nullptr;
    char* namebuf = nullptr;
    char* ctype = nullptr;
    explicit build_arrays(mem_allocator* alloc) : a(alloc) {}
    // Walks a list of the pointers by address, so an array added to the struct has to be added
    // here too or it leaks. Entries still null are skipped, which lets conflict_to_lp return at
    // any point of the build.
    ~build_arrays() {
        for (void** p : {reinterpret_cast<void**>(&flags), reinterpret_cast<void**>(&keep),
                         reinterpret_cast<void**>(&colmap), reinterpret_cast<void**>(&lb),
                         reinterpret_cast<void**>(&ub), reinterpret_cast<void**>(&rhs),
                         reinterpret_cast<void**>(&rng), reinterpret_cast<void**>(&sense),
                         reinterpret_cast<void**>(&beg), reinterpret_cast<void**>(&ind),
                         reinterpret_cast<void**>(&val), reinterpret_cast<void**>(&sum),
                         reinterpret_cast<void**>(&nlb), reinterpret_cast<void**>(&nub),
                         reinterpret_cast<void**>(&nobj), reinterpret_cast<void**>(&nrhs),
                         reinterpret_cast<void**>(&nrng), reinterpret_cast<void**>(&nsense),
                         reinterpret_cast<void**>(&nbeg), reinterpret_cast<void**>(&nind),
                         reinterpret_cast<void**>(&nval), reinterpret_cast<void**>(&nrix),
                         reinterpret_cast<void**>(&rnames), reinterpret_cast<void**>(&cnames),
                         reinterpret_cast<void**>(&namebuf), reinterpret_cast<void**>(&ctype)})
            if (*p != nullptr) {
                mem_free(a, *p);
                *p = nullptr;
            }
    }
    // A copy would hold the same pointers and free them a second time.
    build_arrays(const build_arrays&) = delete;
    build_arrays& operator=(const build_arrays&) = delete;
};

// Names of the kept rows or columns: the user's names, or the default name
// of the entry in the user's problem (letter and index + 1), so names tell
// where an entry came from.
int subset_names(mem_allocator* a, char* const* names, std::int32_t count, const std::int32_t* map, char letter,
                 std::int32_t kept, const char*** out, char** buf, char** own_buf) {
    *out = static_cast<const char**>(mem_alloc(a, sizeof(char*) * (static_cast<std::size_t>(kept) + 1)));
    if (*out == nullptr) return ZLMERR_NO_MEMORY;
    // The map gives an entry's new position, or a negative number when it was dropped. With stored
    // names only the pointers are taken over: the strings still belong to the user's problem, and
    // own_buf is left as it was.
    if (names != nullptr) {
        for (std::int32_t i = 0; i < count; ++i)
            if (map[i] >= 0) (*out)[map[i]] = names[i];
        return 0;
    }
    // The longest default name is a letter, the ten digits of 2147483648 and the terminating zero,
    // 12 bytes, so 16 per entry is enough.
    constexpr std::size_t kWidth = 16;
    *own_buf = static_cast<char*>(mem_alloc(a, kWidth * (static_cast<std::size_t>(kept) + 1)));
    if (*own_buf == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t i = 0; i < count; ++i)
        if (map[i] >= 0) {
            char* s = *own_buf + kWidth * static_cast<std::size_t>(map[i]);
            // The number comes from the old index: if columns 0 and 2 are kept, they are called x1
            // and x3 at positions 0 and 1. Widening before the + 1 keeps the largest index from
            // overflowing.
            std::snprintf(s, kWidth, "%c%lld", letter, static_cast<long long>(i) + 1);
            (*out)[map[i]] = s;
        }
    (void)buf;
    return 0;
}

}  // namespace

// Returns 0 with the new problem in *out, or an error code. After an error *out may still hold a
// partly filled problem, so the caller frees it either way. *sumrow becomes 1 only on success and
// only when the last row is the added sum of the equality rows.
int conflict_to_lp(zlmenv* env, zlmlp* lp, zlmlp** out, int* sumrow) {
    *out = nullptr;
    *sumrow = 0;
    const conflict_record* c = lp->conflict;
    if (c == nullptr) return ZLMERR_NO_CONFLICT;
    mem_allocator* a = env_allocator(env);
    const std::int32_t m = lp_num_rows(env, lp), n = lp_num_cols(env, lp);
    int nzst = 0;
    const std::int64_t nnz = lp_num_nz(env, lp, &nzst);
    if (nzst != 0) return nzst;
    build_arrays w(a);
    const bool ranged = lp->data->rngval != nullptr;
    w.flags = blk_alloc<std::int32_t>(a, n);
    w.colmap = blk_alloc<std::int32_t>(a, n);
    w.keep = blk_alloc<std::int32_t>(a, m + 1);
    w.lb = blk_alloc<double>(a, n);
    w.ub = blk_alloc<double>(a, n);
    w.rhs = blk_alloc<double>(a, m);
    w.rng = blk_calloc<double>(a, m);
    w.sense = blk_alloc<char>(a, m);
    w.beg = blk_alloc<std::int64_t>(a, m + 1);
    w.ind = blk_alloc<std::int32_t>(a, nnz);
    w.val = blk_alloc<double>(a, nnz);
    w.sum = blk_calloc<double>(a, n);
    if (w.flags == nullptr || w.colmap == nullptr || w.keep == nullptr || w.lb == nullptr || w.ub == nullptr ||
        w.rhs == nullptr || w.rng == nullptr || w.sense == nullptr || w.beg == nullptr || w.ind == nullptr ||
        w.val == nullptr || w.sum == nullptr)
        return ZLMERR_NO_MEMORY;
    int st = 0;
    if (n > 0) st = lp_get_lb(env, lp, w.lb, 0, n - 1);
    if (st == 0 && n > 0) st = lp_get_ub(env, lp, w.ub, 0, n - 1);
    if (st == 0 && m > 0) st = lp_get_rhs(env, lp, w.rhs, 0, m - 1);
    if (st == 0 && m > 0) st = lp_get_sense(env, lp, w.sense, 0, m - 1);
    if (st == 0 && m > 0 && ranged) st = lp_get_rngval(env, lp, w.rng, 0, m - 1);
    std::int64_t got = 0, surplus = 0;
    if (st == 0 && m > 0) st = lp_get_rows(env, lp, &got, w.beg, w.ind, w.val, nnz, &surplus, 0, m - 1);
    if (st != 0) return st;
    // Closes the start array, so that beg[i + 1] is the end of row i for the last row as well.
    w.beg[m] = nnz;
    const char* ctype = lp->data->ctype;
    for (std::int32_t j = 0; j < n; ++j) {
        // A binary column already has 0 and 1 as its limits, so only a tighter bound counts as one
        // to keep: upper bound 1 sets no bit, upper bound 0 sets kKeepUpper. For other columns a
        // bound counts when it is finite.
        const bool binary = ctype != nullptr && ctype[j] == 'B';
        std::int32_t f = 0;
        if (binary) {
            if (w.lb[j] > 0) f |= kKeepLower;
            if (w.ub[j] < 1) f |= kKeepUpper;
        } else {
            if (w.lb[j] > -kInf) f |= kKeepLower;
            if (w.ub[j] < kInf) f |= kKeepUpper;
        }
        w.flags[j] = f;
    }
    for (std::int32_t i = 0; i < m; ++i) w.keep[i] = 0;
    for (std::int64_t g = 0; g < c->group_count; ++g) {
        const int s = c->group_status[g];
        // begin holds only the starts, so the last group ends at member_count. With starts 0 and 3
        // and 5 members, the groups are members 0 to 2 and 3 to 4.
        const std::int64_t end = g + 1 < c->group_count ? c->begin[g + 1] : c->member_count;
        for (std::int64_t k = c->begin[g]; k < end; ++k) {
            const std::int32_t i = c->index[k];
            // Status -1 marks a group excluded from the conflict. A bound that loses its bit does
            // not regain it in a later group, while a row takes the status of the last group that
            // names it. Rows in no group keep 0 and so stay.
            if (c->kind[k] == ZLM_CON_LOWER_BOUND && s == -1) w.flags[i] &= ~kKeepLower;
            if (c->kind[k] == ZLM_CON_UPPER_BOUND && s == -1) w.flags[i] &= ~kKeepUpper;
            if (c->kind[k] == ZLM_CON_LINEAR) w.keep[i] = s;
        }
    }
    // The columns of kept quadratic constraints, sets and indicators stay
    // too, whatever rows they are in.
    confl_other_keep others;
    // Set up before confl_other_marks runs, so the arrays that call managed to allocate are
    // released even when it fails halfway.
    struct others_guard {
        zlmenv* env;
        confl_other_keep* k;
        ~others_guard() { confl_other_free(env, k); }
    } guard{env, &others};
    st = confl_other_marks(env, lp, c, &others, w.flags, kUsed);
    if (st != 0) return st;
    std::int32_t kept_rows = 0, kept_ranges = 0;
    std::int64_t kept_nz = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        if (w.keep[i] < 0) continue;
        // keep changes its meaning here: it held a group status and from now on holds the new row
        // number, negative still meaning dropped. Statuses 1, -1, 0 become 0, -1, 1.
        w.keep[i] = kept_rows++;
        if (w.sense[i] == 'R') ++kept_ranges;
        kept_nz += w.beg[i + 1] - w.beg[i];
        for (std::int64_t k = w.beg[i]; k < w.beg[i + 1]; ++k) {
            w.flags[w.ind[k]] |= kUsed;
            // Adds up the coefficients of the kept equality rows by column. From x + y = 1 and x -
            // y = 3 come 2 for x and 0 for y, so the sum row reads 2x = 4.
            if (w.sense[i] == 'E') w.sum[w.ind[k]] += w.val[k];
        }
    }
    std::int32_t kept_cols = 0;
    // A column in no kept constraint still stays when one of its bounds is kept; one with neither
    // gets -1. The kept columns close up in their old order.
    for (std::int32_t j = 0; j < n; ++j) w.colmap[j] = w.flags[j] != 0 ? kept_cols++ : -1;
    bool any_sum = false;
    double sum_rhs = 0.0;
    std::int64_t sum_nz = 0;
    for (std::int32_t j = 0; j < n; ++j)
        if (std::fabs(w.sum[j]) > kSumZero) {
            any_sum = true;
            ++sum_nz;
        }
    for (std::int32_t i = 0; i < m; ++i)
        if (w.keep[i] >= 0 && w.sense[i] == 'E') sum_rhs += w.rhs[i];
    clk_charge(clk_current(env), static_cast<std::uint64_t>(nnz + 3 * (m + n) + c->member_count));
    // Room for one row more than the kept rows: the sum row.
    const std::int32_t rows_out = kept_rows + (any_sum ? 1 : 0);
    w.nlb = blk_alloc<double>(a, kept_cols + 1);
    w.nub = blk_alloc<double>(a, kept_cols + 1);
    w.nobj = blk_calloc<double>(a, kept_cols + 1);
    w.nrhs = blk_alloc<double>(a, rows_out + 1);
    w.nrng = blk_calloc<double>(a, rows_out + 1);
    w.nsense = blk_alloc<char>(a, rows_out + 1);
    w.nbeg = blk_alloc<std::int64_t>(a, rows_out + 1);
    w.nind = blk_alloc<std::int32_t>(a, kept_nz + sum_nz + 1);
    w.nval = blk_alloc<double>(a, kept_nz + sum_nz + 1);
    w.nrix = blk_alloc<std::int32_t>(a, rows_out + 1);
    // For an IIS conflict w.ctype stays null, and the columns go into the new problem without
    // types.
    if (ctype != nullptr && c->algorithm != ZLM_CONFLICTALG_IIS) w.ctype = blk_alloc<char>(a, kept_cols + 1);
    if (w.nlb == nullptr || w.nub == nullptr || w.nobj == nullptr || w.nrhs == nullptr || w.nrng == nullptr ||
        w.nsense == nullptr || w.nbeg == nullptr || w.nind == nullptr || w.nval == nullptr || w.nrix == nullptr ||
        (ctype != nullptr && c->algorithm != ZLM_CONFLICTALG_IIS && w.ctype == nullptr))
        return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t q = w.colmap[j];
        if (q < 0) continue;
        const bool binary = ctype != nullptr && ctype[j] == 'B';
        const bool semi = ctype != nullptr && (ctype[j] == 'S' || ctype[j] == 'N');
        // A bound outside the conflict is replaced by the loosest value the column's type allows:
        // 0 and 1 for a binary, and a lower bound of 0 for types 'S' and 'N'. This matters most
        // when the types are left out, as the 0 and 1 are then what still limits a binary column.
        const double free_lb = binary || semi ? 0.0 : -kInf, free_ub = binary ? 1.0 : kInf;
        w.nlb[q] = (w.flags[j] & kKeepLower) != 0 ? w.lb[j] : free_lb;
        w.nub[q] = (w.flags[j] & kKeepUpper) != 0 ? w.ub[j] : free_ub;
        if (w.ctype != nullptr) w.ctype[q] = ctype[j];
    }
    std::int64_t nz = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t r = w.keep[i];
        if (r < 0) continue;
        w.nbeg[r] = nz;
        w.nrhs[r] = w.rhs[i];
        w.nsense[r] = w.sense[i];
        w.nrng[r] = w.rng[i];
        for (std::int64_t k = w.beg[i]; k < w.beg[i + 1]; ++k) {
            // The columns of kept rows carry kUsed, so the map does not give -1 here.
            w.nind[nz] = w.colmap[w.ind[k]];
            w.nval[nz++] = w.val[k];
        }
    }
    if (any_sum) {
        w.nbeg[kept_rows] = nz;
        w.nrhs[kept_rows] = sum_rhs;
        w.nsense[kept_rows] = 'E';
        for (std::int32_t j = 0; j < n; ++j)
            if (std::fabs(w.sum[j]) > kSumZero) {
                w.nind[nz] = w.colmap[j];
                w.nval[nz++] = w.sum[j];
            }
    }
    // Row and column names: the kept ones, then "sum_eq".
    char* cbuf = nullptr;
    char* rbuf = nullptr;
    st = subset_names(a, lp_has_col_names(lp) ? lp->data->colname : nullptr, n, w.colmap, 'x', kept_cols,
                      &w.cnames, nullptr, &cbuf);
    w.namebuf = cbuf;
    if (st == 0) {
        // Passing rows_out makes room for a name beyond the kept rows. The map fills only the
        // first kept_rows slots, which leaves the last one for the sum row.
        st = subset_names(a, lp_has_row_names(lp) ? lp->data->rowname : nullptr, m, w.keep, 'c', rows_out,
                          &w.rnames, nullptr, &rbuf);
    }
    if (st == 0 && any_sum) w.rnames[kept_rows] = "sum_eq";
    char title[512];
    std::int64_t title_surplus = 0;
    // The call is offered 16 bytes less than the buffer has, which leaves room for the 9
    // characters of the suffix. If the name cannot be read within that, the title is the suffix
    // alone.
    if (lp_get_probname(env, lp, title, sizeof(title) - 16, &title_surplus) != 0) title[0] = '\0';
    std::strncat(title, "_conflict", sizeof(title) - std::strlen(title) - 1);
    zlmlp* p = nullptr;
    if (st == 0) p = lp_create(env, &st, title);
    *out = p;
    if (st == 0 && p == nullptr) st = ZLMERR_NO_MEMORY;
    if (st == 0 && kept_cols > 0)
        st = lp_new_cols(env, p, kept_cols, w.nobj, w.nlb, w.nub, w.ctype, w.cnames);
    if (st == 0 && rows_out > 0)
        st = lp_add_rows(env, p, 0, rows_out, nz, w.nrhs, w.nsense, w.nbeg, w.nind, w.nval, nullptr, w.rnames);
    if (st == 0 && kept_ranges > 0) {
        std::int32_t cnt = 0;
        for (std::int32_t r = 0; r < kept_rows; ++r)
            if (w.nsense[r] == 'R') {
                // lp_add_rows was given no range values, so they follow here, packed to the front
                // of the same array. cnt is never above r, so a value is read before its place is
                // overwritten: with range rows 1 and 3, their values move to 0 and 1.
                w.nrix[cnt] = r;
                w.nrng[cnt++] = w.nrng[r];
            }
        st = lp_chg_rngval(env, p, cnt, w.nrix, w.nrng);
    }
    // build_arrays has a slot for one name buffer, and the column names took it. The row names are
    // freed here by hand, so no return may be put between their allocation and this line.
    if (rbuf != nullptr) mem_free(a, rbuf);
    if (st == 0) st = confl_other_add(env, lp, p, others, w.colmap);
    if (st == 0) *sumrow = any_sum ? 1 : 0;
    return st;
}

int conflict_write_file(zlmenv* env, zlmlp* lp, const char* filename) {
    int st = chg_flush(env, lp);
    if (st != 0) return st;
    if (lp->conflict == nullptr) return ZLMERR_NO_CONFLICT;
    zlmlp* p = nullptr;
    int sumrow = 0;
    st = conflict_to_lp(env, lp, &p, &sumrow);
    if (st == 0) st = lpfile_write_conflict_file(env, p, filename, sumrow);
    // Runs after a failed build as well, because one that stopped midway may already have put its
    // problem into p.
    lp_free(env, &p);
    return st;
}

// Differs from conflict_write_file only in the writer it calls, so a change to the order of flush,
// conflict check, build and free belongs in both.
int conflict_write_device(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev) {
    int st = chg_flush(env, lp);
    if (st != 0) return st;
    if (lp->conflict == nullptr) return ZLMERR_NO_CONFLICT;
    zlmlp* p = nullptr;
    int sumrow = 0;
    st = conflict_to_lp(env, lp, &p, &sumrow);
    if (st == 0) st = lpfile_write_conflict_dev(env, p, filename, dev, sumrow);
    lp_free(env, &p);
    return st;
}

}  // namespace zelmo
