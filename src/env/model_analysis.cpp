// Model analysis: values beyond the infinity bound or below the smallest
// meaningful magnitude, coefficients under the tolerances, big-M rows,
// coefficients that look like single-precision fractions, chains of
// symmetry-breaking orderings, rows of fractions that a common factor would
// make integral, rows whose coefficients span too many orders of magnitude;
// after the solve the conditioning of the bases and the MIP gap.
//
// The checks read the problem in the caller's units through its queries
// (the entry step has flushed it) and hand each finding to the
// environment's model-analysis callback. They charge no deterministic time.
#include "env/model_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qp.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

// Read access to the parts of a model that other areas own, and to the
// statistics of the MIP search and solution analysis.

namespace zelmo {

// These functions are declared here by hand, so the parameter lists must be kept equal to their
// definitions. A mismatch in the parameters shows up when linking, not when this code is compiled.
struct mipprog_kappa;

int qcp_get_num_qconstrs(zlmenv* env, zlmlp* lp);
int qcp_get_qconstr(zlmenv* env, zlmlp* lp, int* linnz, int* quadnz, double* rhs, char* sense,
                    int* linind, double* linval, int linspace, int* linsurplus, int* quadrow,
                    int* quadcol, double* quadval, int quadspace, int* quadsurplus, int which);
int ind_count(zlmenv* env, zlmlp* lp);
int ind_get(zlmenv* env, zlmlp* lp, int* indcol, int* complemented, int* nzcnt, char* sense,
            double* rhs, int* type, int* ind, double* val, int space, int* surplus, int position);
int mip_get_lazy(zlmenv* env, zlmlp* lp, int* count, std::int64_t* nnz, const double** rhs,
                 const char** sense, const std::int64_t** beg, const int** ind,
                 const double** val);
int mip_get_usercuts(zlmenv* env, zlmlp* lp, int* count, std::int64_t* nnz, const double** rhs,
                     const char** sense, const std::int64_t** beg, const int** ind,
                     const double** val);
int mip_get_best_objval(zlmenv* env, zlmlp* lp, double* value);
mipprog_kappa* mipprog_kappa_stats(zlmlp* lp);
std::int64_t mipprog_kappa_count(zlmenv* env, mipprog_kappa* stats);
std::int64_t mipprog_kappa_suspicious(zlmenv* env, mipprog_kappa* stats);
std::int64_t mipprog_kappa_unstable(zlmenv* env, mipprog_kappa* stats);
std::int64_t mipprog_kappa_illposed(zlmenv* env, mipprog_kappa* stats);
int qual_get_kappa(zlmenv* env, zlmlp* lp, double* value);

namespace {

constexpr int kParamEpOpt = 1014;
constexpr int kParamEpRhs = 1016;
constexpr int kParamAbsMipGap = 2008;
constexpr int kParamMipGap = 2009;
constexpr int kParamBigMRatio = 2096;
// Ratio limit of the big-M passes, whatever larger value the parameter holds.
constexpr double kBigMCap = 1000.0;
// Bounds closer than this make a column fixed for the row checks.
constexpr double kFixedGap = 1e-10;
// Conditioning categories.
constexpr double kKappaSuspicious = 1e7;
constexpr double kKappaUnstable = 1e10;
constexpr double kKappaIllposed = 1e14;
// Numbers beyond which a fraction scaling is no help.
constexpr std::int64_t kFractionCap = 1000;
// First buffer size for one quadratic or indicator constraint.
constexpr int kConstraintBuffer = 100;

// ---------------------------------------------------------------- delivery

void report(zlmenv* env, int code, const void* data) {
    // Without a registered callback a finding is dropped here, although the checks still do their
    // full work. The data pointer refers to a record on the stack of the check, so it is valid
    // just for the duration of the callback, and code tells the callback which record type to
    // read.
    const cb_registry* r = env->callbacks;
    if (r == nullptr || r->analysis.fn == nullptr) return;
    const zlmdatawarning w{code, data};
    auto* fn = reinterpret_cast<ZLMX_CALLBACK_MODELASST*>(r->analysis.fn);
    fn(reinterpret_cast<ZLMCENVptr>(env), &w, r->analysis.handle);
}

// LARGE above 1e20, SMALL at or below 1e-13 (zero and NaN never), then the
// tolerance test when the value has one.
void check_value(zlmenv* env, double v, int large, int small, int tol_code, double tol,
                 std::int32_t i0, std::int32_t i1, std::int32_t i2) {
    // The magnitude is judged, but the record carries the signed value. The first two tests
    // exclude each other, while the tolerance test stands apart: a value at or below both
    // kMiMinBound and tol is reported twice, with a different limit in the record each time. A
    // tol_code of 0 turns the tolerance test off. NaN fails the comparisons and passes without a
    // report.
    const double a = std::fabs(v);
    mi_value_details d{{i0, i1, i2}, 0.0, v};
    if (a > kMiInfBound) {
        d.limit = kMiInfBound;
        report(env, large, &d);
    } else if (a != 0.0 && a <= kMiMinBound) {
        d.limit = kMiMinBound;
        report(env, small, &d);
    }
    if (tol_code != 0 && a != 0.0 && a <= tol) {
        d.limit = tol;
        report(env, tol_code, &d);
    }
}

// ---------------------------------------------------------------- the model in caller's units

template <class T>
struct scratch {
    // Owns one array taken from the environment's allocator and frees it on leaving scope, which
    // lets the checks return early at any point without cleanup. Copying is deleted because two
    // owners would free the same array.
    zlmenv* env;
    T* p = nullptr;
    explicit scratch(zlmenv* e) : env(e) {}
    ~scratch() { mem_free_env(env, &p); }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    // The old array is freed first, so its contents are lost and pointers taken from p before the
    // call are dead. It is also asked for 0 entries when a model has no rows or columns, and
    // callers treat a null result as out of memory.
    bool get(std::int64_t n) {
        mem_free_env(env, &p);
        p = mem_env_alloc_array<T>(env, n);
        return p != nullptr;
    }
};

// Column data, row data and the row-wise matrix, as much as a check asks.
struct model_view {
    // The constructor sets just the sizes; the arrays stay null until view_load fills the parts
    // asked for. The helpers below therefore have preconditions: row_end needs kMatrix, while
    // fixed and binary need kBounds.
    zlmenv* env;
    zlmlp* lp;
    int n = 0;
    int m = 0;
    std::int64_t nnz = 0;
    scratch<double> obj, lb, ub, rhs, rval;
    scratch<char> sense;
    scratch<std::int64_t> rbeg;
    scratch<int> rind;
    model_view(zlmenv* e, zlmlp* p)
        : env(e), lp(p), obj(e), lb(e), ub(e), rhs(e), rval(e), sense(e), rbeg(e), rind(e) {
        n = p->data->ncols;
        m = p->data->nrows;
    }
    // Row starts are stored without a closing entry, so the last row ends at nnz. With starts 0, 2
    // and nnz 5, row 0 covers entries 0 to 1 and row 1 covers 2 to 4.
    std::int64_t row_end(int i) const { return i + 1 < m ? rbeg.p[i + 1] : nnz; }
    bool fixed(int j) const { return ub.p[j] - lb.p[j] < kFixedGap; }
    // A general integer column counts as binary when its bounds lie within 0 and 1. A column typed
    // 'B' counts whatever its bounds are. Without a type array the answer is false for every
    // column.
    bool binary(int j) const {
        const char* t = lp->data->ctype;
        if (t == nullptr) return false;
        return t[j] == 'B' || (t[j] == 'I' && lb.p[j] >= 0.0 && ub.p[j] <= 1.0);
    }
};

// Bit flags, so a check can combine the parts it reads and skip the cost of the others.
enum view_part : unsigned { kObj = 1, kBounds = 2, kRows = 4, kMatrix = 8 };

// Fills the requested parts in a fixed order and stops at the first error, which leaves later
// parts unloaded. The caller must not use the view after a nonzero result. The range queries take
// an inclusive last index, so they are skipped for n or m equal to 0, where the range would end at
// -1.
int view_load(model_view& v, unsigned parts) {
    zlmenv* env = v.env;
    zlmlp* lp = v.lp;
    const int n = v.n;
    const int m = v.m;
    int rc = 0;
    if (parts & kObj) {
        if (!v.obj.get(n)) return ZLMERR_NO_MEMORY;
        if (n > 0) rc = lp_get_obj(env, lp, v.obj.p, 0, n - 1);
    }
    if (rc == 0 && (parts & kBounds)) {
        if (!v.lb.get(n) || !v.ub.get(n)) return ZLMERR_NO_MEMORY;
        if (n > 0) rc = lp_get_lb(env, lp, v.lb.p, 0, n - 1);
        if (rc == 0 && n > 0) rc = lp_get_ub(env, lp, v.ub.p, 0, n - 1);
    }
    if (rc == 0 && (parts & kRows)) {
        if (!v.rhs.get(m) || !v.sense.get(m)) return ZLMERR_NO_MEMORY;
        if (m > 0) rc = lp_get_rhs(env, lp, v.rhs.p, 0, m - 1);
        if (rc == 0 && m > 0) rc = lp_get_sense(env, lp, v.sense.p, 0, m - 1);
    }
    if (rc == 0 && (parts & kMatrix)) {
        std::int64_t surplus = 0;
        std::int64_t cnt = 0;
        if (!v.rbeg.get(m)) return ZLMERR_NO_MEMORY;
        if (m > 0) {
            // First of two calls: with no space offered, the query reports the shortfall as a
            // negative surplus, so a matrix of 12 entries gives surplus -12 and nnz 12. The
            // negative-surplus code is the expected answer here and is cleared; another code is
            // returned. The second call then fetches the entries into arrays of exactly that size.
            rc = lp_get_rows(env, lp, &cnt, v.rbeg.p, nullptr, nullptr, 0, &surplus, 0, m - 1);
            if (rc == ZLMERR_NEGATIVE_SURPLUS || rc == 0) rc = 0;
            v.nnz = -surplus;
            if (rc == 0 && (!v.rind.get(v.nnz) || !v.rval.get(v.nnz))) return ZLMERR_NO_MEMORY;
            if (rc == 0)
                rc = lp_get_rows(env, lp, &cnt, v.rbeg.p, v.rind.p, v.rval.p, v.nnz, &surplus, 0, m - 1);
        }
    }
    return rc;
}

// ---------------------------------------------------------------- other constraint kinds

// Calls f(q, rhs, linnz, linind, linval, quadnz, quadrow, quadcol, quadval)
// for every quadratic constraint. The buffers start at 100 entries and grow
// by the shortfall the query reports, at most twice per constraint.
template <class F>
int each_qconstr(zlmenv* env, zlmlp* lp, F f) {
    // Returning before the count is read means no buffers are allocated for a model without
    // quadratic constraints.
    if (lp->qconstrs == nullptr) return 0;
    const int count = qcp_get_num_qconstrs(env, lp);
    // The linear and quadratic parts have separate sizes because either can be short while the
    // other fits. The buffers live across the whole loop, so a size reached for one constraint
    // serves the following ones too.
    int lspace = kConstraintBuffer, qspace = kConstraintBuffer;
    scratch<int> lind(env), qrow(env), qcol(env);
    scratch<double> lval(env), qval(env);
    if (!lind.get(lspace) || !lval.get(lspace) || !qrow.get(qspace) || !qcol.get(qspace) || !qval.get(qspace))
        return ZLMERR_NO_MEMORY;
    for (int q = 0; q < count; ++q) {
        int linnz = 0, quadnz = 0, ls = 0, qs = 0;
        double rhs = 0.0;
        char sense = 0;
        int rc = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            rc = qcp_get_qconstr(env, lp, &linnz, &quadnz, &rhs, &sense, lind.p, lval.p, lspace, &ls,
                                 qrow.p, qcol.p, qval.p, qspace, &qs, q);
            // A negative code means its message has already been printed; the sign is removed so
            // that the comparison below sees the plain code.
            if (rc < 0) rc = -rc;
            if (rc != ZLMERR_NEGATIVE_SURPLUS) break;
            if (ls < 0) {
                // The surplus is negative here, so subtracting it enlarges the buffer: 100 entries
                // with a surplus of -50 become 150. Both arrays of the pair must grow together,
                // since the query fills them in parallel.
                lspace -= ls;
                if (!lind.get(lspace) || !lval.get(lspace)) return ZLMERR_NO_MEMORY;
            }
            if (qs < 0) {
                qspace -= qs;
                if (!qrow.get(qspace) || !qcol.get(qspace) || !qval.get(qspace)) return ZLMERR_NO_MEMORY;
            }
        }
        if (rc != 0) return rc;
        // The arrays passed to f are the shared buffers, which the next constraint overwrites, so
        // f must finish with them before it returns.
        f(q, rhs, linnz, lind.p, lval.p, quadnz, qrow.p, qcol.p, qval.p);
    }
    return 0;
}

// Calls f(i, rhs, nzcnt, ind, val) for every indicator constraint.
template <class F>
int each_indicator(zlmenv* env, zlmlp* lp, F f) {
    // Follows the scheme of each_qconstr with a single pair of buffers: ask, grow by the
    // shortfall, ask once more. A constraint that still does not fit ends the walk with the
    // query's code.
    if (lp->data->indicators == nullptr) return 0;
    const int count = ind_count(env, lp);
    int space = kConstraintBuffer;
    scratch<int> ind(env);
    scratch<double> val(env);
    if (!ind.get(space) || !val.get(space)) return ZLMERR_NO_MEMORY;
    for (int i = 0; i < count; ++i) {
        int indcol = 0, compl_ = 0, nz = 0, type = 0, surplus = 0;
        char sense = 0;
        double rhs = 0.0;
        int rc = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            rc = ind_get(env, lp, &indcol, &compl_, &nz, &sense, &rhs, &type, ind.p, val.p, space, &surplus, i);
            if (rc < 0) rc = -rc;
            if (rc != ZLMERR_NEGATIVE_SURPLUS) break;
            space -= surplus;
            if (!ind.get(space) || !val.get(space)) return ZLMERR_NO_MEMORY;
        }
        if (rc != 0) return rc;
        f(i, rhs, nz, ind.p, val.p);
    }
    return 0;
}

using rows_getter = int (*)(zlmenv*, zlmlp*, int*, std::int64_t*, const double**, const char**,
                            const std::int64_t**, const int**, const double**);

// Value checks of stored lazy constraints or user cuts.
int check_mip_rows(zlmenv* env, zlmlp* lp, rows_getter get, int nz_large, int rhs_large) {
    // The small-value code is taken as the large-value code plus one, so the codes passed in must
    // have their partner directly after them: 1023 for a large lazy coefficient implies 1024 for a
    // small one.
    if (get == nullptr) return 0;
    int count = 0;
    std::int64_t nnz = 0;
    const double* rhs = nullptr;
    const char* sense = nullptr;
    const std::int64_t* beg = nullptr;
    const int* ind = nullptr;
    const double* val = nullptr;
    if (int rc = get(env, lp, &count, &nnz, &rhs, &sense, &beg, &ind, &val); rc != 0) return rc;
    for (int k = 0; k < count; ++k) {
        const std::int64_t end = k + 1 < count ? beg[k + 1] : nnz;
        for (std::int64_t p = beg[k]; p < end; ++p)
            check_value(env, val[p], nz_large, nz_large + 1, 0, 0.0, -1, k, ind[p]);
        check_value(env, rhs[k], rhs_large, rhs_large + 1, 0, 0.0, -1, k, -1);
    }
    return 0;
}

// ---------------------------------------------------------------- fractions

std::int64_t gcd64(std::int64_t a, std::int64_t b) {
    // Euclid's algorithm. gcd64(12, 18) goes through (18, 12), (12, 6) and (6, 0) and gives 6.
    // With b equal to 0 the result is the magnitude of a, and two zeros give 0.
    while (b != 0) {
        const std::int64_t t = a % b;
        a = b;
        b = t;
    }
    return a < 0 ? -a : a;
}

// Least common multiple capped: 0 once it would pass the cap.
std::int64_t lcm_capped(std::int64_t a, std::int64_t b) {
    // A zero input gives zero, so once the cap has been passed the result stays 0 through a chain
    // of calls and loops can stop on it.
    if (a == 0 || b == 0) return 0;
    // Dividing before multiplying keeps the intermediate value no larger than the result. For 6
    // and 4 this is 6 / 2 * 4 = 12.
    const std::int64_t l = a / gcd64(a, b) * b;
    return l > kFractionCap ? 0 : l;
}

constexpr int kPrimeDenoms[] = {3, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 61, 67, 71, 79};
constexpr int kOtherDenoms[] = {6,  9,  12, 14, 15, 18, 21, 22, 24, 26, 28, 30, 31, 33, 34, 35,
                                36, 38, 39, 42, 44, 45, 46, 48, 49, 51, 52, 54, 55, 56, 57, 58,
                                59, 60, 62, 63, 65, 66, 68, 69, 70, 72, 73, 74, 75, 76, 77, 78};
constexpr int kOtherNumers[] = {1,  3,  7,  11, 13, 17, 19, 23, 29, 31,
                                37, 41, 43, 47, 53, 61, 67, 71, 79};

// A fraction p/q within 1e-10 of f: first over the prime denominators
// (numerator by bisection among 0..78), then over the composite ones with
// the numerators of the short list that are coprime to q.
bool find_fraction(double f, int* p_out, int* q_out) {
    for (int q : kPrimeDenoms) {
        // The bisection finds the smallest p with p / q not below f. For f = 1/3 and q = 3 the
        // range shrinks from 0..3 to 0..1 and then to p = 1. The caller must keep f at least 1e-10
        // away from 0 and 1, otherwise 0/3 or 3/3 would match at once.
        int lo = 0, hi = std::min(78, q);
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (static_cast<double>(mid) / q < f) lo = mid + 1; else hi = mid;
        }
        // The numerator just below is tried as well, because f may lie slightly above the exact
        // fraction and then the bisection stops one too high.
        for (int p = std::max(0, lo - 1); p <= lo; ++p) {
            if (std::fabs(static_cast<double>(p) / q - f) < 1e-10) {
                *p_out = p;
                *q_out = q;
                return true;
            }
        }
    }
    for (int q : kOtherDenoms) {
        for (int p : kOtherNumers) {
            // The numerators ascend, so nothing further down the list can be smaller than q. The
            // list is short enough to be tried in full, without a bisection.
            if (p > q) break;
            if (gcd64(p, q) != 1) continue;
            if (std::fabs(static_cast<double>(p) / q - f) < 1e-10) {
                *p_out = p;
                *q_out = q;
                return true;
            }
        }
    }
    return false;
}

// There are 3044 reduced fractions with denominators from 1 to 100, counting one for denominator
// 1. Leaving out the 64 over powers of two (1 + 1 + 2 + 4 + 8 + 16 + 32) and 1/99 gives 2979. A
// change to the filters in build_fraction_table needs a new number here, since rows beyond the
// capacity are not stored.
constexpr int kFractionRows = 2979;

struct fraction_table_t {
    mi_fraction_row rows[kFractionRows];
    int count;
};

// Generates reduced fractions strictly between 0 and 1, pairing the double value with the same
// value rounded to single precision. Reduced form makes the values distinct, so 2/6 does not
// repeat 1/3.
fraction_table_t build_fraction_table() {
    fraction_table_t t{};
    for (int q = 1; q <= 100; ++q) {
        // A fraction over 2, 4 and so on up to 64 is exact in single precision, so rounding leaves
        // no trace that could be recognised. The test also removes q = 1.
        if ((q & (q - 1)) == 0) continue;  // denominators that are powers of two
        for (int p = 1; p < q; ++p) {
            if (gcd64(p, q) != 1 || 100 * p < q || 100 * p > 99 * q) continue;
            if (p == 1 && q == 99) continue;
            const double v = static_cast<double>(p) / q;
            if (t.count < kFractionRows)
                t.rows[t.count++] = {v, static_cast<double>(static_cast<float>(v)), p, q};
        }
    }
    // check_single bisects on value, so this ascending order is required.
    std::sort(t.rows, t.rows + t.count,
              [](const mi_fraction_row& a, const mi_fraction_row& b) { return a.value < b.value; });
    return t;
}

const fraction_table_t& fraction_table() {
    // Built on the first call and kept for the life of the program. The language makes the
    // initialisation of a local static run once even when several threads arrive together.
    static const fraction_table_t table = build_fraction_table();
    return table;
}

// Reports value v of the given kind when its fractional part looks like a
// fraction of the table rounded to single precision.
void check_single(zlmenv* env, double v, int kind, std::int32_t i0, std::int32_t i1, std::int32_t i2) {
    if (v == 0.0 || !std::isfinite(v)) return;
    const double a = std::fabs(v);
    const double f = a - std::floor(a);
    // Whole numbers, and values within 1e-11 of one, have no fraction to recognise.
    if (!(f > 1e-11 && f < 0.99999999999)) return;
    const mi_fraction_row* t = fraction_table().rows;
    const int size = fraction_table().count;
    // First row whose value is not below f; its left neighbour is the other.
    int lo = 0, hi = size;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (t[mid].value < f) lo = mid + 1; else hi = mid;
    }
    // Two different fractions with denominators up to 100 are at least 1 / (100 * 99), about 1e-4,
    // apart. With a tolerance of 1e-7 just the neighbours on both sides of f can match. When f
    // lies above the last row, lo equals size and last falls back to the final row.
    const int first = lo > 0 ? lo - 1 : 0;
    const int last = lo < size ? lo : size - 1;
    for (int r = first; r <= last; ++r) {
        // Both conditions are needed: near the single-precision value, yet not equal to the true
        // fraction. 0.3333333433 is about 1e-8 away from 1/3 and is reported, while 1/3 in full
        // double precision is not. The 1e-7 allows for a whole part that costs the float some
        // digits: 7/3 as a float has the fraction 0.3333332539, about 9e-8 from the table's
        // 0.3333333433.
        if (std::fabs(t[r].single_value - f) <= 1e-7 && std::fabs(t[r].value - f) > 1e-11) {
            const mi_single_details d{t[r].single_value, t[r].value, static_cast<std::uint32_t>(t[r].p),
                                      t[r].q, {i0, i1, i2}, kind};
            report(env, 1036, &d);
            return;
        }
    }
}

}  // namespace

// The rows belong to the static table, so the caller must not free them. They come in ascending
// order of value.
const mi_fraction_row* model_fraction_table(int* count) {
    const fraction_table_t& t = fraction_table();
    if (count != nullptr) *count = t.count;
    return t.rows;
}

// ---------------------------------------------------------------- value checks

int model_check_data(zlmenv* env, zlmlp* lp) {
    clk_suspend_guard quiet(env);
    model_view v(env, lp);
    if (int rc = view_load(v, kObj | kBounds | kRows | kMatrix); rc != 0) return rc;
    // The last three arguments are the index slots of the record, with -1 for an unused one. A
    // column goes into the third slot and a row or constraint number into the second. The first is
    // used for quadratic constraint entries, which need the constraint as well as two columns.
    for (int j = 0; j < v.n; ++j) check_value(env, v.obj.p[j], 1001, 1002, 1044, kMiOptTol, -1, -1, j);
    for (int j = 0; j < v.n; ++j) check_value(env, v.lb.p[j], 1003, 1004, 0, 0.0, -1, -1, j);
    for (int j = 0; j < v.n; ++j) check_value(env, v.ub.p[j], 1005, 1006, 0, 0.0, -1, -1, j);
    for (int i = 0; i < v.m; ++i) check_value(env, v.rhs.p[i], 1007, 1008, 1043, kMiFeasTol, -1, i, -1);
    for (int i = 0; i < v.m; ++i)
        for (std::int64_t p = v.rbeg.p[i]; p < v.row_end(i); ++p)
            check_value(env, v.rval.p[p], 1009, 1010, 1045, kMiCancelTol, -1, i, v.rind.p[p]);

    // Columns are read as start plus count and not up to the next start, so the storage does not
    // have to be contiguous.
    if (lp->q_obj != nullptr && lp->q_obj->q != nullptr) {
        const q_matrix* q = lp->q_obj->q;
        for (int j = 0; j < q->ncols; ++j)
            for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k)
                check_value(env, q->val[k], 1011, 1012, 1046, kMiOptTol, -1, j, q->ind[k]);
    }
    int rc = each_qconstr(env, lp, [&](int q, double rhs, int linnz, const int* li, const double* lv,
                                       int quadnz, const int* qr, const int* qc, const double* qv) {
        check_value(env, rhs, 1013, 1014, 0, 0.0, -1, q, -1);
        for (int k = 0; k < linnz; ++k) check_value(env, lv[k], 1015, 1016, 0, 0.0, -1, q, li[k]);
        for (int k = 0; k < quadnz; ++k) check_value(env, qv[k], 1017, 1018, 0, 0.0, q, qr[k], qc[k]);
    });
    if (rc == 0)
        rc = each_indicator(env, lp, [&](int i, double rhs, int nz, const int* ind, const double* val) {
            for (int k = 0; k < nz; ++k) check_value(env, val[k], 1019, 1020, 0, 0.0, -1, i, ind[k]);
            check_value(env, rhs, 1021, 1022, 0, 0.0, -1, i, -1);
        });
    if (rc == 0 && lp->data->lazycons != nullptr) rc = check_mip_rows(env, lp, mip_get_lazy, 1023, 1025);
    if (rc == 0 && lp->data->usercuts != nullptr) rc = check_mip_rows(env, lp, mip_get_usercuts, 1027, 1029);
    return rc;
}

// ---------------------------------------------------------------- big-M rows

int model_check_bigm(zlmenv* env, zlmlp* lp) {
    clk_suspend_guard quiet(env);
    const lp_data* d = lp->data;
    // Without integer columns there is no binary to act as a switch. The empty cases leave here
    // before anything is loaded.
    if (!lp_is_mip(lp) || d->ctype == nullptr || d->nrows == 0 || d->ncols == 0) return 0;
    model_view v(env, lp);
    if (int rc = view_load(v, kBounds | kRows | kMatrix); rc != 0) return rc;
    if (v.nnz == 0) return 0;
    // The parameter can tighten the limit but not raise it above 1000: a value of 1e6 still gives
    // 1000, while 100 gives 100.
    const double big_m = std::min(param_dbl(env, kParamBigMRatio), kBigMCap);
    const double tol = std::max(1e-6, param_dbl(env, kParamEpRhs));
    scratch<char> mark(env);
    if (!mark.get(v.m)) return ZLMERR_NO_MEMORY;
    char* marked = mark.p;
    std::memset(marked, 0, static_cast<std::size_t>(v.m));

    // Rows a binary can switch off: report the binary whose coefficient
    // exceeds what the row needs.
    for (int i = 0; i < v.m; ++i) {
        const std::int64_t b = v.rbeg.p[i], e = v.row_end(i);
        const char s = v.sense.p[i];
        if (e - b < 2 || (s != 'L' && s != 'G')) continue;
        // lo and hi collect the smallest and largest activity. A positive coefficient reaches its
        // maximum at the upper bound and a negative one at the lower bound.
        double lo = 0.0, hi = 0.0;
        int binaries = 0;
        std::int64_t p = b;
        for (; p < e; ++p) {
            const int j = v.rind.p[p];
            if (v.lb.p[j] <= -kMiInfBound || v.ub.p[j] >= kMiInfBound) break;
            const double a = v.rval.p[p];
            lo += a > 0 ? a * v.lb.p[j] : a * v.ub.p[j];
            hi += a > 0 ? a * v.ub.p[j] : a * v.lb.p[j];
            binaries += v.binary(j);
        }
        if (binaries == 0) continue;
        // Negative slack is the amount by which the row can be violated at the extreme activity. A
        // slack of zero or more means the row cannot bind beyond its right-hand side, so it has no
        // big-M to judge.
        const double slack = s == 'L' ? v.rhs.p[i] - hi : lo - v.rhs.p[i];
        if (slack >= -tol) continue;
        // Take x - 5000 y <= 0 with x in 0..2000 and y binary. Here hi is 2000 and slack is -2000,
        // so need is max(1000, 2000) and the coefficient 5000 is reported. Subtracting 1e-10 lets
        // a coefficient of exactly 2000 count as well.
        const double need = std::max(big_m, -slack - 1e-10);
        int best = -1;
        double best_a = 0.0;
        for (std::int64_t k = b; k < p; ++k) {
            const int j = v.rind.p[k];
            const double a = std::fabs(v.rval.p[k]);
            if (v.binary(j) && a > need && a > best_a) {
                best = j;
                best_a = a;
            }
        }
        if (best >= 0) {
            const mi_bigm_details det{i, best, best_a};
            report(env, 1041, &det);
            // The mark keeps the later two passes from reporting the same row again.
            marked[i] = 1;
        }
    }
    // Variable bounds through a binary: one binary, one other column.
    for (int i = 0; i < v.m; ++i) {
        const std::int64_t b = v.rbeg.p[i];
        // The sense is not tested in this pass, and the bounds of the other column do not matter.
        // That covers x - 5000 y <= 0 with x unbounded above, which the first pass leaves alone.
        if (marked[i] || v.row_end(i) - b != 2) continue;
        const int j0 = v.rind.p[b], j1 = v.rind.p[b + 1];
        if (v.binary(j0) == v.binary(j1)) continue;
        const bool first_bin = v.binary(j0);
        const double ab = std::fabs(v.rval.p[first_bin ? b : b + 1]);
        const double ao = std::fabs(v.rval.p[first_bin ? b + 1 : b]);
        // Both directions are compared, so a tiny coefficient on the binary counts just like a
        // huge one: 5000 against 1 and 1 against 5000 both give 5000.
        const double ratio = std::max(ab / ao, ao / ab);
        if (ratio > big_m) {
            const mi_varbound_details det{i, first_bin ? j0 : j1, first_bin ? j1 : j0, ratio};
            report(env, 1042, &det);
            marked[i] = 1;
        }
    }
    // A binary coefficient towering over everything else in its row.
    for (int i = 0; i < v.m; ++i) {
        if (marked[i]) continue;
        const std::int64_t b = v.rbeg.p[i], e = v.row_end(i);
        int jb = -1;
        std::int64_t pb = -1;
        double big = 0.0;
        for (std::int64_t p = b; p < e; ++p) {
            const double a = std::fabs(v.rval.p[p]);
            if (v.binary(v.rind.p[p]) && a > big) {
                big = a;
                jb = v.rind.p[p];
                // The position is remembered as well as the column, so the next loop can leave out
                // this one entry while still counting other binaries in the row.
                pb = p;
            }
        }
        if (jb < 0) continue;
        double other = 0.0;
        for (std::int64_t p = b; p < e; ++p)
            if (p != pb) other = std::max(other, std::fabs(v.rval.p[p]));
        // A row 3 x + 2 z + 5000 y with y binary gives 5000 / 3, about 1667, which is above 1000.
        // If nothing else in the row is nonzero, other stays 0 and the test also prevents a
        // division by zero.
        if (other > 0.0 && big / other > big_m) {
            const mi_bigm_details det{i, jb, big / other};
            report(env, 1040, &det);
        }
    }
    return 0;
}

// ---------------------------------------------------------------- single precision

int model_check_single_precision(zlmenv* env, zlmlp* lp) {
    clk_suspend_guard quiet(env);
    model_view v(env, lp);
    // The matrix is left out of the view because it is read by column below. The fourth argument
    // of check_single tells the callback the kind of value, from 1 for the objective to 11 for the
    // quadratic objective.
    if (int rc = view_load(v, kObj | kBounds | kRows); rc != 0) return rc;
    for (int j = 0; j < v.n; ++j) check_single(env, v.obj.p[j], 1, j, 0, -1);
    for (int j = 0; j < v.n; ++j) check_single(env, v.lb.p[j], 2, j, -1, -1);
    for (int j = 0; j < v.n; ++j) check_single(env, v.ub.p[j], 3, j, -1, -1);
    {
        // The matrix column by column, as it is stored.
        const std::int64_t n = v.n;
        if (n > 0) {
            std::int64_t surplus = 0, cnt = 0;
            scratch<std::int64_t> beg(env);
            if (!beg.get(n)) return ZLMERR_NO_MEMORY;
            // Size query as in view_load, but by column: the negative surplus gives the entry
            // count, and the second call fetches the entries.
            int rc = lp_get_cols(env, lp, &cnt, beg.p, nullptr, nullptr, 0, &surplus, 0, v.n - 1);
            if (rc != 0 && rc != ZLMERR_NEGATIVE_SURPLUS) return rc;
            const std::int64_t nnz = -surplus;
            scratch<int> ind(env);
            scratch<double> val(env);
            if (!ind.get(nnz) || !val.get(nnz)) return ZLMERR_NO_MEMORY;
            rc = lp_get_cols(env, lp, &cnt, beg.p, ind.p, val.p, nnz, &surplus, 0, v.n - 1);
            if (rc != 0) return rc;
            for (int j = 0; j < v.n; ++j) {
                const std::int64_t e = j + 1 < v.n ? beg.p[j + 1] : nnz;
                for (std::int64_t p = beg.p[j]; p < e; ++p) check_single(env, val.p[p], 4, j, ind.p[p], -1);
            }
        }
    }
    for (int i = 0; i < v.m; ++i) check_single(env, v.rhs.p[i], 5, -1, i, -1);
    int rc = each_qconstr(env, lp, [&](int q, double rhs, int linnz, const int* li, const double* lv,
                                       int quadnz, const int* qr, const int* qc, const double* qv) {
        check_single(env, rhs, 6, -1, q, -1);
        for (int k = 0; k < linnz; ++k) check_single(env, lv[k], 7, li[k], q, -1);
        for (int k = 0; k < quadnz; ++k) check_single(env, qv[k], 8, qr[k], q, qc[k]);
    });
    if (rc == 0)
        rc = each_indicator(env, lp, [&](int i, double rhs, int nz, const int* ind, const double* val) {
            check_single(env, rhs, 9, -1, i, -1);
            for (int k = 0; k < nz; ++k) check_single(env, val[k], 10, ind[k], i, -1);
        });
    if (rc == 0 && lp->q_obj != nullptr && lp->q_obj->q != nullptr) {
        const q_matrix* q = lp->q_obj->q;
        for (int j = 0; j < q->ncols; ++j)
            for (std::int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k)
                check_single(env, q->val[k], 11, j, -1, q->diagonal ? j : q->ind[k]);
    }
    return rc;
}

// ---------------------------------------------------------------- symmetry-breaking chains

int model_check_symmetry_chains(zlmenv* env, zlmlp* lp) {
    clk_suspend_guard quiet(env);
    if (lp->data->ctype == nullptr) return 0;
    model_view v(env, lp);
    if (int rc = view_load(v, kBounds | kRows | kMatrix); rc != 0) return rc;
    const int n = v.n;
    // Orderings x_tail >= x_head between two binaries: at most one per row.
    // Degrees, adjacency starts, depths, predecessors and the search queue
    // share one block of 6n + 1 ints; edges take 3m.
    scratch<int> node(env), edge(env);
    // The sum is formed in 64 bits, so 6n + 1 does not overflow an int for a large column count.
    // At most one ordering comes from a row, hence three arrays of m entries.
    if (!node.get(6 * static_cast<std::int64_t>(n) + 1) || !edge.get(3 * static_cast<std::int64_t>(v.m)))
        return ZLMERR_NO_MEMORY;
    int* outdeg = node.p;
    int* indeg = outdeg + n;
    int* start = indeg + n;  // n + 1 entries
    int* depth = start + n + 1;
    int* pred = depth + n;
    int* queue = pred + n;
    int* tail = edge.p;
    int* head = tail + v.m;
    int* adj = head + v.m;
    // One fill covers outdeg, indeg and start, which lie next to each other (n + n + n + 1 ints);
    // the next covers depth and pred. Reordering the blocks above would break both. A depth of -1
    // means not visited and a predecessor of -1 means no predecessor.
    std::fill(outdeg, outdeg + 3 * n + 1, 0);
    std::fill(depth, depth + 2 * n, -1);
    int edges = 0;
    for (int i = 0; i < v.m; ++i) {
        const std::int64_t b = v.rbeg.p[i];
        const char s = v.sense.p[i];
        // Just rows of the form x - y >= 0 or x - y <= 0 pass: two entries, zero right-hand side,
        // opposite signs and magnitude 1. Such a row makes one binary at least as large as the
        // other.
        if (v.row_end(i) - b != 2 || (s != 'L' && s != 'G') || std::fabs(v.rhs.p[i]) > 1e-10) continue;
        int j0 = v.rind.p[b], j1 = v.rind.p[b + 1];
        double a0 = v.rval.p[b], a1 = v.rval.p[b + 1];
        if (!v.binary(j0) || !v.binary(j1) || (a0 > 0) == (a1 > 0)) continue;
        if (std::fabs(std::fabs(a0) - 1.0) > 1e-10 || std::fabs(std::fabs(a1) - 1.0) > 1e-10) continue;
        if (s == 'L') {  // the >= form
            a0 = -a0;
            a1 = -a1;
        }
        if (j1 < j0) {
            std::swap(j0, j1);
            std::swap(a0, a1);
        }
        // In the >= form the positive coefficient belongs to the larger variable, which becomes
        // the tail. For x2 - x5 <= 0 the negation gives -x2 + x5 >= 0, so the tail is 5 and the
        // head is 2.
        tail[edges] = a0 <= 0 ? j1 : j0;
        head[edges] = a0 <= 0 ? j0 : j1;
        ++outdeg[tail[edges]];
        ++indeg[head[edges]];
        ++edges;
    }
    if (edges == 0) return 0;
    // Isolated orderings (a tail nothing points to, a head pointing nowhere)
    // cannot be part of a chain; the others go into adjacency lists.
    for (int k = 0; k < edges; ++k)
        if (!(indeg[tail[k]] == 0 && outdeg[head[k]] == 0)) ++start[tail[k] + 1];
    // The counts were stored one place to the right, so the running sum turns them into list
    // starts. For edges 0 to 1 and 1 to 2 over three columns, 0 1 1 0 becomes 0 1 2 2: node 0 owns
    // adj[0], node 1 owns adj[1] and node 2 has an empty list.
    for (int j = 0; j < n; ++j) start[j + 1] += start[j];
    std::fill(queue, queue + n, 0);
    for (int k = 0; k < edges; ++k) {
        // Must be the same condition as in the counting loop above, otherwise the lists would not
        // match their starts.
        if (indeg[tail[k]] == 0 && outdeg[head[k]] == 0) continue;
        // queue serves as the fill position of each list for the moment.
        adj[start[tail[k]] + queue[tail[k]]++] = head[k];
    }
    int deepest = 0;
    for (int s = 0; s < n; ++s) {
        // The search starts from nodes that nothing points to. Nodes on a cycle that no such start
        // reaches keep depth -1 and take no part.
        if (indeg[s] != 0 || depth[s] >= 0) continue;
        depth[s] = 0;
        int qlen = 0;
        int qh = 0;
        queue[qlen++] = s;
        while (qh < qlen) {
            const int u = queue[qh++];
            for (int k = start[u]; k < start[u + 1]; ++k) {
                const int w = adj[k];
                // A node keeps the depth and predecessor of its first visit, even if another path
                // reaches it later. This also ends the walk on cycles and puts a node into the
                // queue at most once, so n slots are enough.
                if (depth[w] >= 0) continue;
                depth[w] = depth[u] + 1;
                pred[w] = u;
                deepest = std::max(deepest, depth[w]);
                queue[qlen++] = w;
            }
        }
    }
    // Depth counts steps, so 4 stands for at least five binaries: x0 >= x1 >= x2 >= x3 >= x4 is
    // reported, a chain of four is not.
    if (deepest < 4) return 0;
    // Picks the lowest column at the greatest depth, then follows predecessors back to the start.
    // second trails first by one step and ends as the node right after the start. The five-binary
    // chain x0 to x4 gives depth 4, first 0, second 1 and last 4.
    int last = 0;
    while (depth[last] != deepest) ++last;
    int second = last, first = last;
    while (pred[first] >= 0) {
        second = first;
        first = pred[first];
    }
    const mi_chain_details det{deepest, first, second, last};
    report(env, 1039, &det);
    return 0;
}

// ---------------------------------------------------------------- fraction rows

int model_check_fractions(zlmenv* env, zlmlp* lp) {
    clk_suspend_guard quiet(env);
    model_view v(env, lp);
    if (int rc = view_load(v, kBounds | kMatrix); rc != 0) return rc;
    std::int64_t longest = 0;
    for (int i = 0; i < v.m; ++i) longest = std::max(longest, v.row_end(i) - v.rbeg.p[i]);
    scratch<std::int64_t> work(env);
    // One half holds numerators and the other denominators, sized for the longest row so that they
    // serve all rows. The extra entry keeps the request above zero when the rows are empty.
    if (!work.get(2 * longest + 1)) return ZLMERR_NO_MEMORY;
    std::int64_t* num = work.p;
    std::int64_t* den = work.p + longest;
    for (int i = 0; i < v.m; ++i) {
        std::int64_t cnt = 0;
        bool integral = false;
        for (std::int64_t p = v.rbeg.p[i]; p < v.row_end(i); ++p) {
            // A fixed column contributes a constant to the row, so its coefficient is not
            // considered.
            if (v.fixed(v.rind.p[p])) continue;
            const double a = std::fabs(v.rval.p[p]);
            const double whole = std::floor(a);
            const double f = a - whole;
            if (f < 1e-10) {
                integral = true;
                continue;
            }
            int fp = 0, fq = 0;
            if (1.0 - f > 1e-10 && whole < static_cast<double>(kFractionCap) && find_fraction(f, &fp, &fq)) {
                // The whole part is folded into the numerator: 2.3333... has whole 2 and fraction
                // 1/3 and becomes 7/3. With whole below 1000 and q at most 79, the product stays
                // small.
                num[cnt] = static_cast<std::int64_t>(whole) * fq + fp;
                den[cnt] = fq;
                ++cnt;
            }
        }
        if (cnt == 0) continue;
        // L: least common multiple of the numerators N = n q + p.
        std::int64_t l = num[0] > kFractionCap ? 0 : num[0];
        for (std::int64_t k = 1; k < cnt && l != 0; ++k) l = lcm_capped(l, num[k]);
        std::int64_t s = 0;
        if (l == 0) {
            // A numerator, or their least common multiple, passed 1000, so a fractional factor is
            // given up and the common denominator is tried instead. A single coefficient 999 1/3
            // has numerator 2998 and ends here with s = 3, reported as the factor 3/1.
            s = den[0];
            for (std::int64_t k = 1; k < cnt && s != 0; ++k) s = lcm_capped(s, den[k]);
            if (s > 0 && s < kFractionCap) {
                const mi_fraction_details det{0, static_cast<std::int32_t>(s), 1, i};
                report(env, 1047, &det);
            }
            continue;
        }
        // The factor looked for is s / l. Since s is a multiple of (l / N) * q for an entry N / q,
        // the product N / q * s / l is whole. For 2/3 and 4/3, l is 4, the terms are 6 and 3, s is
        // 6 and the factor 1.5 turns the row into 1 and 2.
        s = (l / num[0]) * den[0];
        // The first term does not go through lcm_capped, so the cap is applied to it by hand.
        if (s > kFractionCap) s = 0;
        for (std::int64_t k = 1; k < cnt && s != 0; ++k) s = lcm_capped(s, (l / num[k]) * den[k]);
        if (s == 0) continue;
        // A coefficient that is already whole could be spoiled by a fractional factor, so the
        // integer s is reported in place of s / l. For 1/3 and 1 this gives 3.
        if (integral) {
            if (s < kFractionCap) {
                const mi_fraction_details det{0, static_cast<std::int32_t>(s), 1, i};
                report(env, 1047, &det);
            }
            continue;
        }
        // The record holds the factor as a mixed number. With s = 6 and l = 4, whole is 1 and rest
        // is 2, which reduces to 1/2; with s = 6 and l = 2 the factor is the plain number 3.
        const std::int64_t whole = s / l, rest = s % l;
        if (rest == 0) {
            const mi_fraction_details det{static_cast<std::int32_t>(whole), 0, 0, i};
            report(env, 1047, &det);
        } else {
            const std::int64_t g = gcd64(rest, l);
            const mi_fraction_details det{static_cast<std::int32_t>(whole), static_cast<std::int32_t>(rest / g),
                                          static_cast<std::int32_t>(l / g), i};
            report(env, 1047, &det);
        }
    }
    return 0;
}

// ---------------------------------------------------------------- coefficient range

int model_check_coef_range(zlmenv* env, zlmlp* lp) {
    clk_suspend_guard quiet(env);
    model_view v(env, lp);
    if (int rc = view_load(v, kBounds | kMatrix); rc != 0) return rc;
    // The tighter tolerance sets the limit. With both at 1e-6 it is 1e8, so a row with
    // coefficients 5e4 and 1e-4, a ratio of 5e8, is reported.
    const double limit = 1e14 * std::min(param_dbl(env, kParamEpOpt), param_dbl(env, kParamEpRhs));
    for (int i = 0; i < v.m; ++i) {
        double largest = 0.0, smallest = 0.0;
        for (std::int64_t p = v.rbeg.p[i]; p < v.row_end(i); ++p) {
            const double a = std::fabs(v.rval.p[p]);
            // Besides fixed columns, coefficients below 1e-10 are ignored, so a stray near-zero
            // entry does not set the range by itself.
            if (v.fixed(v.rind.p[p]) || a < 1e-10) continue;
            if (largest == 0.0 || a > largest) largest = a;
            if (smallest == 0.0 || a < smallest) smallest = a;
        }
        // largest above zero means an entry was accepted, so smallest is at least 1e-10 and the
        // division is defined.
        if (largest > 0.0 && largest / smallest >= limit) {
            const mi_range_details det{i, largest, smallest};
            report(env, 1048, &det);
        }
    }
    return 0;
}

// ---------------------------------------------------------------- after the solve

int model_check_kappa(zlmenv* env, zlmlp* lp) {
    clk_suspend_guard quiet(env);
    if (lp_is_mip(lp)) {
        mipprog_kappa* stats = mipprog_kappa_stats(lp);
        if (stats == nullptr || mipprog_kappa_count(env, stats) < 1) return 0;
        // The order suspicious, unstable, ill-posed must match limits below and the consecutive
        // codes 1033 to 1035. A MIP can give up to three reports, one for each category that
        // occurred.
        const std::int64_t counts[3] = {mipprog_kappa_suspicious(env, stats), mipprog_kappa_unstable(env, stats),
                                        mipprog_kappa_illposed(env, stats)};
        const double limits[3] = {kKappaSuspicious, kKappaUnstable, kKappaIllposed};
        for (int k = 0; k < 3; ++k) {
            if (counts[k] <= 0) continue;
            const mi_kappa_details det{counts[k], limits[k]};
            report(env, 1033 + k, &det);
        }
        return 0;
    }
    if (!lp_has_basis(lp)) return 0;
    // Starts below the limits, so a value the query leaves unset gives no report.
    double kappa = -1.0;
    if (int rc = qual_get_kappa(env, lp, &kappa); rc != 0) return rc;
    int code = 0;
    double limit = 0.0;
    // Tested from the worst category down, so an LP gives at most one report: 3e11 is above 1e10
    // but not 1e14 and yields 1034 with a count of 1.
    if (kappa > kKappaIllposed) {
        code = 1035;
        limit = kKappaIllposed;
    } else if (kappa > kKappaUnstable) {
        code = 1034;
        limit = kKappaUnstable;
    } else if (kappa > kKappaSuspicious) {
        code = 1033;
        limit = kKappaSuspicious;
    }
    if (code != 0) {
        const mi_kappa_details det{1, limit};
        report(env, code, &det);
    }
    return 0;
}

// Looks at a MIP that stopped within its gap tolerance and tells whether that tolerance may have
// been too loose for this objective.
int model_check_mip_gap(zlmenv* env, zlmlp* lp) {
    clk_suspend_guard quiet(env);
    if (!lp_is_mip(lp) || lp->status != kMipStatOptimalTol) return 0;
    const double rel = param_dbl(env, kParamMipGap);
    const double abs = param_dbl(env, kParamAbsMipGap);
    // If either tolerance differs from its default, nothing is reported.
    if (!param_is_default_dbl(env, kParamMipGap, rel) || !param_is_default_dbl(env, kParamAbsMipGap, abs))
        return 0;
    if (!q_mip_incumbent(lp)) return 0;
    double obj = 0.0, bound = 0.0;
    if (int rc = inc_get_solution(env, lp, &obj, nullptr, nullptr, 0, -1, 0, -1); rc != 0) return rc;
    if (int rc = mip_get_best_objval(env, lp, &bound); rc != 0) return rc;
    const double off = lp->data->objoffset;
    const double gap = std::fabs(obj - bound);
    // The two tests keep just the solves that the relative tolerance ended. A gap within the
    // absolute tolerance, with a tiny allowance for rounding, leaves here.
    if (abs * 1.0000000000001 > gap) return 0;
    if (!(gap < rel * (std::fabs(obj) + 1e-10))) return 0;
    const mi_gap_details det{rel, abs, off};
    // Asks whether the gap would still pass without the objective offset. With rel 1e-4, objective
    // 1000100, offset 1000000 and gap 50, about 100 is allowed with the offset but 0.01 without
    // it, so 1037 is reported. Otherwise 1038 follows if the gap uses at least a tenth of what was
    // allowed: 0.05 for an objective of 1000, where the tolerance is 0.1.
    if (gap >= rel * (std::fabs(obj - off) + 1e-10))
        report(env, 1037, &det);
    else if (0.1 * rel > 1e-10 && gap >= 0.1 * rel * (std::fabs(obj) + 1e-10))
        report(env, 1038, &det);
    return 0;
}

// ---------------------------------------------------------------- the sequences

int model_analysis_enter(zlmenv* env, zlmlp* lp) {
    // The first nonzero code ends the sequence and is returned. Findings are not errors: they go
    // to the callback and leave rc at 0, so a check that reports does not stop the next one.
    int rc = model_check_data(env, lp);
    if (rc == 0) rc = model_check_bigm(env, lp);
    if (rc == 0) rc = model_check_single_precision(env, lp);
    if (rc == 0) rc = model_check_symmetry_chains(env, lp);
    if (rc == 0) rc = model_check_fractions(env, lp);
    if (rc == 0) rc = model_check_coef_range(env, lp);
    return rc;
}

// The two checks do not depend on each other, and the second runs whatever the first returned.
// There is no result, so their codes do not reach the caller.
void model_analysis_leave(zlmenv* env, zlmlp* lp) {
    model_check_kappa(env, lp);
    model_check_mip_gap(env, lp);
}

}  // namespace zelmo
