// Semi-continuous and semi-integer columns rewritten with one binary switch
// each: x - l z >= 0 keeps the column at or above its lower bound when the
// switch is on, and x <= u z (a row for moderate upper bounds, an indicator
// x <= 0 when the switch is off for large or infinite ones, where u z would
// be a weak, badly scaled big-M) keeps it at 0 when the switch is off.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "mip/data/priority_order.hpp"
#include "mip/mip.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kParamNumericalEmphasis = 1083, kParamMipOrdInd = 2020, kParamScSwitch = 2097;
constexpr double kInf = 1e20;

// 'S' is semi-continuous and 'N' semi-integer. The rewrite turns them into 'C' and 'I' at its end,
// so a second pass finds nothing to do.
bool semi(char t) { return t == 'S' || t == 'N'; }

// What completes a solution of the original columns with the switch.
struct sc_record {
    std::int32_t column;
    std::int32_t binary;
    // Lower bound used in the column's row, divided by the column's scale factor on a scaled
    // problem.
    double lower;
};

// Each record is a single allocation, so freeing it takes no further steps.
void sc_free(zlmenv* env, void* data) {
    auto* r = static_cast<sc_record*>(data);
    mem_free_env(env, &r);
}

// Derives the switch from the column's value. With a lower bound of 4, a value of 0 is below 2 and
// gives 0, while 4 gives 1. Comparing with half the bound leaves room for rounding on both sides.
int sc_complete(zlmenv*, void* data, double* x, std::int32_t*) {
    const auto* r = static_cast<const sc_record*>(data);
    x[r->binary] = x[r->column] < r->lower / 2 ? 0.0 : 1.0;
    return 0;
}

const gc_reform_ops kScReformOps = {sc_free, sc_complete, nullptr};

// The names of the added objects, packed in one block: binaries, rows,
// indicators, each "<prefix><column name>".
struct name_block {
    char* store = nullptr;
    char** cols = nullptr;
    char** rows = nullptr;
    // Entries stay NULL for columns that get a row instead of an indicator.
    char** inds = nullptr;
};

// The switch columns inherit the order entry of their columns, so that
// branching on the switch follows the user's priorities.
int extend_order(zlmenv* env, zlmlp* lp, const std::int32_t* list, std::int32_t m, std::int32_t first_binary) {
    // Runs after the switches have joined the problem. With columns {5, 7}, priorities {3, 9}, a
    // rewritten column 7 and first_binary 10, the order becomes {5, 7, 10} with priorities {3, 9,
    // 9}.
    priority_order* o = lp->mip != nullptr ? lp->mip->order : nullptr;
    if (o == nullptr || param_int(env, kParamMipOrdInd) == 0) return 0;
    const std::int32_t n = o->count;
    // An array that was not given stays NULL. On failure the old pointer is kept, as a failed
    // realloc leaves the old block valid and owned by the order.
    auto grow = [&](std::int32_t** a) {
        if (*a == nullptr) return true;
        auto* g = static_cast<std::int32_t*>(mem_env_realloc(env, *a, sizeof(std::int32_t) * static_cast<std::size_t>(n + m)));
        if (g == nullptr) return false;
        *a = g;
        return true;
    };
    if (o->columns == nullptr) {
        o->columns = mem_env_alloc_array<std::int32_t>(env, n + m);
        if (o->columns == nullptr) return ZLMERR_NO_MEMORY;
    } else if (!grow(&o->columns)) {
        return ZLMERR_NO_MEMORY;
    }
    if (!grow(&o->priorities) || !grow(&o->directions)) return ZLMERR_NO_MEMORY;
    // Looks for the column among the n old entries only and takes the first match. A switch whose
    // column has no entry gets priority and direction 0.
    for (std::int32_t k = 0; k < m; ++k) {
        std::int32_t at = -1;
        for (std::int32_t i = 0; i < n && at < 0; ++i)
            if (o->columns[i] == list[k]) at = i;
        o->columns[n + k] = first_binary + k;
        if (o->priorities != nullptr) o->priorities[n + k] = at >= 0 ? o->priorities[at] : 0;
        if (o->directions != nullptr) o->directions[n + k] = at >= 0 ? o->directions[at] : 0;
    }
    if (o->priorities != nullptr) o->count = n + m;
    clk_charge_env(env, static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(m) + m);
    return 0;
}

}  // namespace

// Counts the semi columns, adds one binary per column, then the rows and indicators, attaches the
// completion records, and changes bounds and types last. The switch of list[k] is column
// first_binary + k throughout.
int gc_reform_semicont(zlmenv* env, zlmlp* lp) {
    lp_data* d = lp->data;
    if (d->ctype == nullptr) return 0;
    std::int32_t m = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) m += semi(d->ctype[j]);
    clk_charge_env(env, static_cast<std::uint64_t>(d->ncols));
    if (m == 0) return 0;
    int rc = lp->mip == nullptr ? mip_ext_create(env, lp) : 0;
    if (rc != 0) return rc;
    d = lp->data;
    // Must be read before gc_add_cols: the new binaries are numbered from the present column count
    // on.
    const std::int32_t first_binary = d->ncols;
    double threshold = param_dbl(env, kParamScSwitch);
    // A negative parameter means automatic: 10 with numerical emphasis, 10000 without. An upper
    // bound of 500 then becomes an indicator in the first case and a row in the second.
    if (threshold < 0) threshold = param_int(env, kParamNumericalEmphasis) != 0 ? 10 : 10000;
    const bool scaled = lp_is_scaled(lp) != 0 && d->colscale != nullptr;
    // Names are made only if rows and columns both have them, since the new objects are of both
    // kinds.
    const bool named = lp_has_row_names(lp) != 0 && lp_has_col_names(lp) != 0;

    // One scratch block: column list, switch flags, bounds, the new rows.
    const std::size_t mm = static_cast<std::size_t>(m);
    // Must cover the take calls below: m + m + 2m + m + 4m doubles, 2m + 1 begins, m + 4m indices
    // and m + m + 2m characters. The 128 extra bytes absorb the alignment gaps.
    const std::size_t bytes = 9 * mm * sizeof(double) + (2 * mm + 1) * sizeof(std::int64_t) +
                              5 * mm * sizeof(std::int32_t) + 4 * mm + 128;
    auto* block = static_cast<unsigned char*>(mem_env_calloc(env, 1, bytes));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    unsigned char* at = block;
    auto take = [&at](std::size_t n, std::size_t align) {
        // Moves up to the next multiple of align: an address with remainder 3 modulo 8 advances by
        // 5, an aligned one by 0.
        at += (align - reinterpret_cast<std::uintptr_t>(at) % align) % align;
        unsigned char* p = at;
        at += n;
        return p;
    };
    auto* lower = reinterpret_cast<double*>(take(mm * sizeof(double), 8));
    auto* upper = reinterpret_cast<double*>(take(mm * sizeof(double), 8));
    // Never written; it relies on the block coming from calloc. Two entries per column are needed
    // because it also serves as the right-hand side of up to 2m rows.
    auto* zeros = reinterpret_cast<double*>(take(2 * mm * sizeof(double), 8));
    auto* ones = reinterpret_cast<double*>(take(mm * sizeof(double), 8));
    auto* rval = reinterpret_cast<double*>(take(4 * mm * sizeof(double), 8));
    auto* rbeg = reinterpret_cast<std::int64_t*>(take((2 * mm + 1) * sizeof(std::int64_t), 8));
    auto* list = reinterpret_cast<std::int32_t*>(take(mm * sizeof(std::int32_t), 4));
    auto* rind = reinterpret_cast<std::int32_t*>(take(4 * mm * sizeof(std::int32_t), 4));
    auto* use_ind = reinterpret_cast<char*>(take(mm, 1));
    auto* btype = reinterpret_cast<char*>(take(mm, 1));
    auto* rsense = reinterpret_cast<char*>(take(2 * mm, 1));

    std::int32_t k = 0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        if (!semi(d->ctype[j])) continue;
        list[k] = j;
        // Changes the problem's own bound, so a negative lower bound counts as 0 in everything
        // that follows.
        if (d->lb[j] < 0) d->lb[j] = 0;
        double l = d->lb[j], u = d->ub[j];
        // Compares the bound as stored, before the scale factor is divided out below. An infinite
        // bound reaches any threshold up to its value, so it gets an indicator.
        use_ind[k] = threshold <= u ? 1 : 0;
        if (scaled && l > -kInf) l /= d->colscale[j];
        if (scaled && u < kInf) u /= d->colscale[j];
        lower[k] = l;
        upper[k] = u;
        ones[k] = 1.0;
        btype[k] = 'B';
        ++k;
    }

    // Names: "SCBV_", "SCLB_" and "SCUB_" before the column's name.
    name_block names;
    if (named) {
        std::size_t total = 0;
        // Three names per column, each with a five-letter prefix and a terminating zero: column
        // "x1" needs 3 * (2 + 6) = 24 bytes.
        for (std::int32_t i = 0; i < m; ++i) total += 3 * (std::strlen(d->colname[list[i]]) + 6);
        names.store = static_cast<char*>(mem_env_alloc(env, total + 1));
        // One array holds three lists: m binaries, up to 2m rows and m indicators. Zeroed memory
        // gives the unused entries NULL.
        names.cols = static_cast<char**>(mem_env_calloc(env, 4 * mm, sizeof(char*)));
        if (names.store == nullptr || names.cols == nullptr) rc = ZLMERR_NO_MEMORY;
        if (rc == 0) {
            names.rows = names.cols + m;
            names.inds = names.rows + 2 * m;
            char* p = names.store;
            auto put = [&p](const char* prefix, const char* base) {
                char* s = p;
                p += std::sprintf(p, "%s%s", prefix, base) + 1;
                return s;
            };
            std::int32_t r = 0;
            for (std::int32_t i = 0; i < m; ++i) {
                const char* base = d->colname[list[i]];
                names.cols[i] = put("SCBV_", base);
                // Row names must come in the order in which the rows are built below: the lower
                // row of a column, then its upper row if it has one.
                names.rows[r++] = put("SCLB_", base);
                char* ub = put("SCUB_", base);
                if (use_ind[i]) names.inds[i] = ub;
                else names.rows[r++] = ub;
            }
        }
    }

    if (rc == 0) rc = gc_add_cols(env, lp, m, zeros, zeros, ones, btype, named ? names.cols : nullptr);
    std::int32_t nrows = 0;
    std::int64_t nz = 0;
    if (rc == 0) {
        // A column with bounds 2 and 8 gives x - 2z >= 0 and x - 8z <= 0. With z = 0 both leave
        // only x = 0, with z = 1 they give 2 <= x <= 8. A column with an indicator gets the first
        // row only.
        for (std::int32_t i = 0; i < m; ++i) {
            const std::int32_t j = list[i], z = first_binary + i;
            rbeg[nrows] = nz;
            rsense[nrows++] = 'G';
            rind[nz] = j, rval[nz++] = 1.0;
            rind[nz] = z, rval[nz++] = -lower[i];
            if (use_ind[i]) continue;
            rbeg[nrows] = nz;
            rsense[nrows++] = 'L';
            rind[nz] = j, rval[nz++] = 1.0;
            rind[nz] = z, rval[nz++] = -upper[i];
        }
        // The closing begin, for which rbeg has one entry more than the largest number of rows.
        rbeg[nrows] = nz;
        rc = gc_add_rows(env, lp, nrows, nz, zeros, rsense, rbeg, rind, rval, named ? names.rows : nullptr);
    }
    const double one = 1.0;
    for (std::int32_t i = 0; i < m && rc == 0; ++i) {
        // The first 1 after the switch's index makes the condition hold at switch 0, where x <= 0
        // is then enforced.
        if (use_ind[i])
            rc = ind_add_silent(env, lp, first_binary + i, 1, 1, 'L', 0.0, &list[i], &one, kIndIf,
                                named ? names.inds[i] : nullptr);
        if (rc != 0) break;
        auto* rec = static_cast<sc_record*>(mem_env_alloc(env, sizeof(sc_record)));
        if (rec == nullptr) {
            rc = ZLMERR_NO_MEMORY;
            break;
        }
        *rec = {list[i], first_binary + i, lower[i]};
        // Once attached, the record belongs to the problem and is released through sc_free. If
        // attaching fails, it still belongs to this function.
        if ((rc = gc_reform_attach(env, lp, &kScReformOps, rec)) != 0) mem_free_env(env, &rec);
    }
    // The added columns and rows have to be in the problem before its bounds, order and types are
    // edited directly. The data pointer is read again after it.
    if (rc == 0) rc = chg_flush(env, lp);
    if (rc == 0) {
        d = lp->data;
        // The column must be able to reach 0 when its switch is off. The row x - l z >= 0 now
        // carries the old lower bound.
        for (std::int32_t i = 0; i < m; ++i) d->lb[list[i]] = 0.0;
        rc = extend_order(env, lp, list, m, first_binary);
    }
    if (rc == 0) {
        for (std::int32_t i = 0; i < m; ++i) {
            // Done last, so a failure before this point leaves the columns marked as semi. A
            // former 'S' no longer counts as integer and lowers nint, while a former 'N' becomes
            // 'I' and stays counted.
            char& t = d->ctype[list[i]];
            if (t == 'S') {
                t = 'C';
                --d->nint;
            } else {
                t = 'I';
            }
        }
        clk_charge_env(env, 4 * static_cast<std::uint64_t>(m));
    }
    // Reached on success and on failure alike; without names both pointers are still NULL.
    mem_free_env(env, &names.store);
    mem_free_env(env, &names.cols);
    mem_free_env(env, &block);
    return rc;
}

void mip_semicont_lb_reset(const zlmlp* source, zlmlp* destination, detclock* counter) {
    // Works on the lower bounds alone and takes the types from the source, so the destination
    // needs no column types. A semi column may also be 0, hence its bound drops to 0 when it is
    // treated as an ordinary one.
    if (!lp_is_valid(source) || !lp_is_valid(destination) || source->data->ctype == nullptr) return;
    const char* types = source->data->ctype;
    lp_data* d = destination->data;
    // A destination wider than the source has no type for its extra columns.
    const std::int32_t n = std::min(d->ncols, source->data->ncols);
    for (std::int32_t j = 0; j < n; ++j)
        if (semi(types[j])) d->lb[j] = 0.0;
    clk_charge(counter, static_cast<std::uint64_t>(d->ncols));
}

}  // namespace zelmo
