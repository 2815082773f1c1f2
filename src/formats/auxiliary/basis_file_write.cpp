// Basis file writers: the current basis of a problem's solution, or its
// stored basis, by names. Each nonbasic row is paired with a basic column
// in an XU/XL record; the reader uses the two halves separately, so any
// pairing reads back the same statuses.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/auxiliary/basis_file.hpp"
#include "formats/auxiliary/record_file.hpp"
#include "formats/mps/mps_scan.hpp"
#include "io/io.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

constexpr int kBasic = 1;
constexpr int kAtUpper = 2;
constexpr int kSuper = 3;
constexpr const char* kValueFormat = "23.15e";

// Which values a file carries: none, those of a basis with superbasics
// (basic rows and superbasic variables), or every value of a stored basis.
enum class values_kind { none, superbasic, all };

struct basis_source {
    const int* cstat;
    const int* rstat;
    const double* cval;   // caller units, NULL without values
    const double* rval;   // row values in caller units (before the 'G' sign)
    values_kind values;
    bool check_count;     // the stored-basis writers refuse a wrong count
    bool iterations;      // the NAME line carries the counts
};

struct bas_writer {
    zlmenv* env;
    zlmlp* lp;
    io_stream* s;
    int cwidth, rwidth;
    char* cbuf;  // padded names
    char* rbuf;
    char name_scratch[kNameScratchSize];
};

mem_allocator* alloc(const bas_writer* w) { return env_alloc_of(w->env); }

const char* col_name(bas_writer* w, std::int32_t j) {
    const lp_data* d = w->lp->data;
    return str_col_name(lp_has_col_names(w->lp) ? d->colname : nullptr, d->ncols, j, w->name_scratch);
}
const char* row_name(bas_writer* w, std::int32_t i) {
    const lp_data* d = w->lp->data;
    return str_row_name(w->env, lp_has_row_names(w->lp) ? d->rowname : nullptr, d->nrows, i);
}

int put_value(bas_writer* w, double v) {
    int rc = io_print_number(w->env, w->s, kValueFormat, v);
    if (rc == 0) rc = io_stream_puts(alloc(w), "\n", w->s);
    return rc;
}

// " BR", " SR", " SC": the name padded so that every value of the file
// starts in the same column.
int put_short(bas_writer* w, const char* code, const char* name, double v) {
    const int width = w->cwidth + w->rwidth + 2;
    char* buf = w->cbuf;
    mps_pad_name(name, width, buf, clk_current(w->env));
    int rc = io_printf(alloc(w), w->s, " %s %.255s  ", code, buf);
    if (rc == 0) rc = put_value(w, v);
    return rc;
}

double row_value(const bas_writer* w, std::int32_t i, double v) { return w->lp->data->sense[i] == 'G' ? -v : v; }

int write_records(bas_writer* w, const basis_source& b) {
    const lp_data* d = w->lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const bool with_values = b.values != values_kind::none && b.cval != nullptr;
    int rc = 0;
    std::int32_t next = 0;  // the next column to pair from
    for (std::int32_t i = 0; i < m && rc == 0; ++i) {
        if (b.rstat[i] == kBasic) continue;
        while (next < n && b.cstat[next] != kBasic) ++next;
        if (next >= n) break;
        const std::int32_t j = next++;
        const char letter = d->sense[i] == 'G' || b.rstat[i] == kAtUpper ? 'U' : 'L';
        mps_pad_name(col_name(w, j), w->cwidth, w->cbuf, clk_current(w->env));
        mps_pad_name(row_name(w, i), w->rwidth, w->rbuf, clk_current(w->env));
        if (with_values) {
            rc = io_printf(alloc(w), w->s, " X%c %.255s  %.255s  ", letter, w->cbuf, w->rbuf);
            if (rc == 0) rc = put_value(w, b.cval[j]);
        } else {
            rc = io_printf(alloc(w), w->s, " X%c %.255s  %.255s\n", letter, w->cbuf, w->rbuf);
        }
    }
    // Basic columns beyond the pairs (more basic variables than rows).
    for (std::int32_t j = next; j < n && rc == 0; ++j)
        if (b.cstat[j] == kBasic) rc = io_printf(alloc(w), w->s, " BS %.255s\n", col_name(w, j));
    for (std::int32_t j = 0; j < n && rc == 0; ++j)
        if (b.cstat[j] == kAtUpper) rc = io_printf(alloc(w), w->s, " UL %.255s\n", col_name(w, j));
    if (!with_values) return rc;
    for (std::int32_t i = 0; i < m && rc == 0; ++i) {
        if (b.values == values_kind::superbasic && b.rstat[i] != kBasic && b.rstat[i] != kSuper) continue;
        rc = put_short(w, b.rstat[i] == kBasic ? "BR" : "SR", row_name(w, i), row_value(w, i, b.rval[i]));
    }
    for (std::int32_t j = 0; j < n && rc == 0; ++j) {
        if (b.cstat[j] == kBasic) continue;
        if (b.values == values_kind::superbasic && b.cstat[j] != kSuper) continue;
        rc = put_short(w, "SC", col_name(w, j), b.cval[j]);
    }
    clk_charge_env(w->env, 2 * static_cast<std::uint64_t>(n + m));
    return rc;
}

int open_output(zlmenv* env, const char* filename, zlmiodevice* dev, io_stream** s) {
    if (filename == nullptr || filename[0] == '\0') return ZLMERR_NO_FILENAME;
    const char* enc = io_param_file_encoding(env);
    int rc = dev != nullptr ? io_open_stream(env_alloc_of(env), env, nullptr, nullptr, nullptr, nullptr, dev, "w",
                                             nullptr, 0, nullptr, enc,
                                             io_split_compression_suffix(filename, nullptr, nullptr), s)
                            : io_open_stream(env_alloc_of(env), env, filename, nullptr, nullptr, nullptr, nullptr,
                                             "w", nullptr, 0, nullptr, enc, kCompressAuto, s);
    if (rc == ZLMERR_FAIL_OPEN_WRITE) rc = err_print(env, ZLMERR_FAIL_OPEN_WRITE, filename);
    return rc;
}

int write_file(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev, const basis_source& b) {
    io_stream* s = nullptr;
    if (int rc = open_output(env, filename, dev, &s); rc != 0) return rc;
    const lp_data* d = lp->data;
    bas_writer w{env, lp, s, 0, 0, nullptr, nullptr, {}};
    w.cwidth = mps_list_name_width(d->ncols, lp_has_col_names(lp) ? d->colname : nullptr, clk_current(env));
    w.rwidth = mps_list_name_width(d->nrows, lp_has_row_names(lp) ? d->rowname : nullptr, clk_current(env));
    const int wide = w.cwidth + w.rwidth + 3;
    w.cbuf = static_cast<char*>(mem_env_alloc(env, static_cast<std::uint64_t>(wide)));
    w.rbuf = static_cast<char*>(mem_env_alloc(env, static_cast<std::uint64_t>(wide)));
    int rc = w.cbuf == nullptr || w.rbuf == nullptr ? ZLMERR_NO_MEMORY : 0;
    const char* enc = io_stream_encoding(s);
    if (rc == 0) rc = io_printf(env_alloc_of(env), s, "* ENCODING=%s\n", enc != nullptr ? enc : "UTF-8");
    if (rc == 0 && b.check_count) {
        std::int64_t basic = 0;
        for (std::int32_t j = 0; j < d->ncols; ++j) basic += b.cstat[j] == kBasic;
        for (std::int32_t i = 0; i < d->nrows; ++i) basic += b.rstat[i] == kBasic;
        if (basic < d->nrows)
            rc = err_print(env, ZLMERR_BAS_FILE_SIZE, static_cast<long long>(d->nrows - basic), "too few");
        else if (basic > d->nrows && !lp_has_qobj_type(lp))
            rc = err_print(env, ZLMERR_BAS_FILE_SIZE, static_cast<long long>(basic - d->nrows), "extra");
    }
    const char* pname = d->name != nullptr ? d->name : "";
    if (rc == 0 && b.iterations)
        rc = io_printf(env_alloc_of(env), s, "NAME          %.255s  Iterations %lld  Rows %lld  Cols %lld\n", pname,
                       static_cast<long long>(lp_get_itcnt(env, lp, nullptr)), static_cast<long long>(d->nrows),
                       static_cast<long long>(d->ncols));
    else if (rc == 0)
        rc = io_printf(env_alloc_of(env), s, "NAME          %.255s\n", pname);
    if (rc == 0) rc = write_records(&w, b);
    if (rc == 0) rc = io_stream_puts(env_alloc_of(env), "ENDATA\n", s);
    mem_free_env(env, &w.cbuf);
    mem_free_env(env, &w.rbuf);
    const int crc = io_stream_close(env_alloc_of(env), &s);
    return rc != 0 ? rc : crc;
}

}  // namespace

namespace {

// Statuses of the simplex solution record, which a running simplex keeps
// current (the stored basis is the start of the run): structural columns
// as recorded, a row basic when its slack is, else the status of its range
// column (at upper bound: 2), else at its lower bound. A row with neither a
// slack nor a range column in the record (an empty row, which the simplex
// leaves out) keeps its status in the stored basis, basic without one: at
// its lower bound it was paired with a basic column as a nonbasic row, and
// the file read back made the row nonbasic and the basis another.
bool statuses_of_record(const zlmlp* lp, int* cstat, int* rstat) {
    const lp_solution* s = lp->solution;
    const lp_data* d = lp->data;
    if (s == nullptr || s->vstat == nullptr || !d->slacks_valid || d->ncols_slk < d->ncols_rng) return false;
    const std::int32_t n = d->ncols, m = d->nrows;
    constexpr int kNoVariable = -1;
    for (std::int32_t j = 0; j < n; ++j) cstat[j] = s->vstat[j] >= 0 && s->vstat[j] <= kSuper ? s->vstat[j] : 0;
    for (std::int32_t i = 0; i < m; ++i) rstat[i] = kNoVariable;
    for (std::int32_t j = d->ncols_rng; j < d->ncols_slk; ++j) {
        const std::int32_t i = spx_column_row(lp, j);
        if (i >= 0 && i < m) rstat[i] = s->vstat[j] == kBasic ? kBasic : 0;
    }
    for (std::int32_t j = n; j < d->ncols_rng; ++j) {
        const std::int32_t i = spx_column_row(lp, j);
        if (i < 0 || i >= m || rstat[i] == kBasic) continue;
        rstat[i] = s->vstat[j] == kBasic || s->vstat[j] == kAtUpper ? s->vstat[j] : 0;
    }
    const bool stored = lp_has_basis(lp);
    for (std::int32_t i = 0; i < m; ++i)
        if (rstat[i] == kNoVariable) rstat[i] = stored ? lp->basis->rstat[i] : kBasic;
    return true;
}

}  // namespace

int bas_write(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev) {
    if (filename == nullptr || filename[0] == '\0') return ZLMERR_NO_FILENAME;
    const std::int32_t n = lp->data->ncols, m = lp->data->nrows;
    env_array<int> cstat(env, n), rstat(env, m);
    env_array<double> x(env, n), slack(env, m);
    if (cstat.p == nullptr || rstat.p == nullptr || x.p == nullptr || slack.p == nullptr) return ZLMERR_NO_MEMORY;
    if (!statuses_of_record(lp, cstat.p, rstat.p)) {
        if (int rc = lp_get_base(env, lp, cstat.p, rstat.p); rc != 0) return rc;
    }
    const bool super = lp_solution_has_primal_superbasics(lp) != 0;
    if (super) {
        if (int rc = n > 0 ? lp_get_x(env, lp, x.p, 0, n - 1) : 0; rc != 0) return rc;
        if (int rc = m > 0 ? lp_get_slack(env, lp, slack.p, 0, m - 1) : 0; rc != 0) return rc;
    }
    const basis_source b{cstat.p, rstat.p, super ? x.p : nullptr, super ? slack.p : nullptr,
                         super ? values_kind::superbasic : values_kind::none, false, true};
    return write_file(env, lp, filename, dev, b);
}

int bas_write_stored(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev) {
    if (filename == nullptr || filename[0] == '\0') return ZLMERR_NO_FILENAME;
    if (!lp_has_basis(lp)) return ZLMERR_NO_BASIS;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    const lp_basis* basis = lp->basis;
    const bool values = lp_has_basis_values(lp) != 0;
    env_array<double> x(env, n), s(env, m);
    if (x.p == nullptr || s.p == nullptr) return ZLMERR_NO_MEMORY;
    if (values) {
        // The stored values are in the problem's scaled units.
        const bool scaled = lp_is_scaled(lp);
        for (std::int32_t j = 0; j < n; ++j) x[j] = scaled ? basis->xstart[j] / d->colscale[j] : basis->xstart[j];
        // A 'G' row's slack is stored negated; the caller's sign first.
        for (std::int32_t i = 0; i < m; ++i) {
            s[i] = scaled ? basis->sstart[i] * d->rowscale[i] : basis->sstart[i];
            if (d->sense[i] == 'G') s[i] = -s[i];
        }
    }
    const basis_source b{basis->cstat, basis->rstat, values ? x.p : nullptr, values ? s.p : nullptr,
                         values ? values_kind::all : values_kind::none, true, lp_has_solution_record(lp) != 0};
    return write_file(env, lp, filename, dev, b);
}

int basfile_mbasewrite_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const bool solution = lp_has_simplex_solution(lp) != 0 && lp_has_basis(lp);
    if (!solution && !lp_has_basis(lp)) return ZLMERR_NO_BASIS;
    // The reader finds each column and row by its name: a name it cannot
    // take back would lose that status, or give it to another object.
    if (lp_has_col_names(lp))
        if (int rc = recfile_check_names(env, "Column", "a basis file", lp->data->ncols, lp->data->colname); rc != 0)
            return rc;
    if (lp_has_row_names(lp))
        if (int rc = recfile_check_names(env, "Row", "a basis file", lp->data->nrows, lp->data->rowname); rc != 0)
            return rc;
    if (!lp_has_col_names(lp)) mps_warn(env, "Default variable names x1, x2 ... to be created.\n");
    if (!lp_has_row_names(lp)) mps_warn(env, "Default row names c1, c2 ... to be created.\n");
    return solution ? bas_write(env, lp, filename, dev) : bas_write_stored(env, lp, filename, dev);
}

int basfile_mbasewrite(zlmenv* env, zlmlp* lp, const char* filename) {
    return basfile_mbasewrite_dev(env, lp, filename, nullptr);
}

// The simplex optimizers' basis and recovery files.
int bas_write_current(zlmenv* env, zlmlp* lp, const char* filename) { return bas_write(env, lp, filename, nullptr); }
int bas_write_recovery(zlmenv* env, zlmlp* lp, const char* filename) {
    return bas_write_stored(env, lp, filename, nullptr);
}

}  // namespace zelmo
