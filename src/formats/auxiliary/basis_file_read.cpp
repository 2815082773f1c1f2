// Basis file reader: statuses by names, in a normal mode that warns about
// names it does not know and a restart mode that insists on a file made for
// exactly this problem.
#include <cstdlib>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/auxiliary/basis_file.hpp"
#include "formats/auxiliary/record_file.hpp"
#include "formats/formats.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Reads a basis file record by record and turns names into statuses and values. basfile_read sets
// up the name indexes and the default basis (columns at lower bound, rows basic), then
// read_records splits each line into fields and apply_record changes the entries it names. All
// steps share one bas_state, whose two counters decide at the end whether enough basic values were
// given and whether the value arrays go to the caller. Restart mode adds a check of the counts
// before the records, and a check of the basis size and of ENDATA after them.
constexpr int kAtLower = 0;
constexpr int kBasic = 1;
constexpr int kAtUpper = 2;
constexpr int kSuper = 3;

// A sorted name index with the hint of its previous hit.
struct name_list {
    std::int32_t count;
    const char* const* names;
    // Made by mps_sorted_index and freed at the end of basfile_read; the names themselves belong
    // to the caller.
    std::int32_t* sorted;
    std::int32_t last;
};

std::int32_t find(zlmenv* env, name_list* l, const char* name) {
    return mps_find_name(env, l->names, name, l->sorted, l->count, &l->last);
}

struct bas_state {
    recfile_reader rec;
    name_list cols, rows;
    int* cstat;
    int* rstat;
    double* cval;
    double* rval;
    const char* senses;
    int mode;
    // Records that gave a basic column or row its value; compared with the row count only when
    // superbasics is above 0.
    std::int64_t basic_values;
    std::int64_t superbasics;
};

// A name not found: a warning in the normal mode, a code in the restart mode.
int missing(bas_state* b, const char* name, bool row, int restart_code) {
    if (b->mode == kBasReadRestart) return restart_code;
    recfile_warn(&b->rec, "Warning, line %lld: '%.255s' is not a %s.\n", static_cast<long long>(b->rec.lineno), name,
                 row ? "row" : "variable");
    return 0;
}

// The sixth and eighth tokens of a restart file's NAME line: its row and
// column counts.
int check_counts(bas_state* b) {
    // For example, "NAME a b c d 3 e 5" has 3 as token 6 and 5 as token 8, so it fits a problem
    // with 3 rows and 5 columns. Anything after token 8 is ignored.
    const char* p = b->rec.line;
    long long values[2] = {0, 0};
    int token = 0;
    while (*p != '\0' && token < 8) {
        while (*p != '\0' && mps_is_blank(static_cast<unsigned char>(*p))) ++p;
        if (*p == '\0') break;
        const char* start = p;
        while (*p != '\0' && !mps_is_blank(static_cast<unsigned char>(*p))) ++p;
        ++token;
        clk_charge_env(b->rec.env, static_cast<std::uint64_t>(p - start));
        if (token != 6 && token != 8) continue;
        char buf[32];
        const std::size_t len = static_cast<std::size_t>(p - start);
        char* end = nullptr;
        // The buffer needs a byte for the terminating null, so a token of 31 characters fits and
        // one of 32 is an entry error.
        if (len >= sizeof buf) return err_print(b->rec.env, ZLMERR_FILE_ENTRIES, static_cast<long long>(b->rec.lineno));
        std::memcpy(buf, start, len);
        buf[len] = '\0';
        const long long v = std::strtoll(buf, &end, 10);
        // The whole token must be a number: "12x" stops at the x and is refused.
        if (end == buf || *end != '\0')
            return err_print(b->rec.env, ZLMERR_FILE_ENTRIES, static_cast<long long>(b->rec.lineno));
        // strtoll clamps a number too large for it to the end of its range, so that case is caught
        // here too.
        if (v < INT32_MIN || v > INT32_MAX) return ZLMERR_LIMITS_TOO_BIG;
        values[token == 6 ? 0 : 1] = v;
    }
    if (token < 8) return err_print(b->rec.env, ZLMERR_FILE_ENTRIES, static_cast<long long>(b->rec.lineno));
    if (values[0] != b->rows.count || values[1] != b->cols.count) return kBasErrCounts;
    return 0;
}

// Applies one record to the arrays. A later record for the same name overwrites the status set by
// an earlier one.
int apply_record(bas_state* b, const char* code, const char* name1, const char* name2, bool has_value,
                 double value) {
    zlmenv* env = b->rec.env;
    const char c0 = mps_upper(code[0]), c1 = mps_upper(code[1]);
    // A pair swaps a basic column for a nonbasic row, so the number of basics is kept: "XU x1 c2"
    // sets x1 to 1 and c2 to 2, while "XL" would set c2 to 0. In the normal mode an unknown column
    // only warns, and the row is still changed.
    if (c0 == 'X' && (c1 == 'L' || c1 == 'U')) {
        const std::int32_t j = find(env, &b->cols, name1);
        int rc = 0;
        if (j >= 0) {
            b->cstat[j] = kBasic;
            if (has_value) {
                b->cval[j] = value;
                ++b->basic_values;
            }
        } else if ((rc = missing(b, name1, false, kBasErrName)) != 0) {
            return rc;
        }
        const std::int32_t i = find(env, &b->rows, name2);
        if (i >= 0) b->rstat[i] = c1 == 'L' ? kAtLower : kAtUpper;
        else return missing(b, name2, true, kBasErrName);
        return 0;
    }
    if ((c0 == 'B' && c1 == 'S') || (c0 == 'U' && c1 == 'L') || (c0 == 'L' && c1 == 'L') ||
        (c0 == 'S' && c1 == 'C')) {
        const std::int32_t j = find(env, &b->cols, name1);
        if (j < 0) return missing(b, name1, false, kBasErrName);
        if (c0 == 'S') {
            // Without a value the record is dropped with a warning and the column keeps its
            // status.
            if (!has_value) {
                recfile_warn(&b->rec, "Line %lld: Missing basic value.\n", static_cast<long long>(b->rec.lineno));
                return 0;
            }
            b->cstat[j] = kSuper;
            b->cval[j] = value;
            ++b->superbasics;
            return 0;
        }
        b->cstat[j] = c0 == 'B' ? kBasic : c0 == 'U' ? kAtUpper : kAtLower;
        return 0;
    }
    if ((c0 == 'S' || c0 == 'B') && c1 == 'R') {
        const std::int32_t i = find(env, &b->rows, name1);
        if (i < 0) return missing(b, name1, true, kBasErrRowName);
        if (!has_value) {
            recfile_warn(&b->rec, "Line %lld: Missing basic value.\n", static_cast<long long>(b->rec.lineno));
            return 0;
        }
        // BR stores a value but leaves rstat alone, because rows start basic; SR has to change the
        // status.
        if (c0 == 'S') {
            b->rstat[i] = kSuper;
            ++b->superbasics;
        } else {
            ++b->basic_values;
        }
        // The value of a 'G' row changes sign on the way in: 2.5 in the file is stored as -2.5.
        b->rval[i] = b->senses != nullptr && b->senses[i] == 'G' ? -value : value;
        return 0;
    }
    char shown[3] = {c0, c1, '\0'};
    return err_print(env, ZLMERR_BAD_INDICATOR, static_cast<long long>(b->rec.lineno), shown);
}

int read_records(bas_state* b) {
    zlmenv* env = b->rec.env;
    char code[kMpsCodeSize + 1];
    char name1[kMpsNameSize], name2[kMpsNameSize], value[kMpsShortSize];
    // Each scan returns the position where the next one goes on, so the fields have to be taken in
    // this order.
    while (recfile_next_record(&b->rec)) {
        const std::int64_t line = b->rec.lineno;
        std::int64_t* w = &b->rec.warnings;
        const char* p = mps_scan_code(env, b->rec.line + 1, code, b->rec.cls, line, w);
        p = mps_scan_name(env, p, name1, b->rec.cls, line, w);
        // These codes have one name followed by the value, as in "SC x1 2.5". Scanning for a
        // second name would take 2.5 as that name and leave the value empty.
        const bool short_form = std::strcmp(code, "SC") == 0 || std::strcmp(code, "BR") == 0 ||
                                std::strcmp(code, "SR") == 0;
        name2[0] = '\0';
        if (short_form) {
            if (b->senses == nullptr) return ZLMERR_SBASE_ILLEGAL;
        } else {
            p = mps_scan_name(env, p, name2, b->rec.cls, line, w);
        }
        mps_scan_short_name(env, p, value, b->rec.cls, line, w);
        if (code[0] == '\0' || name1[0] == '\0') return err_print(env, ZLMERR_FILE_ENTRIES, static_cast<long long>(line));
        double v = 0.0;
        const bool has_value = value[0] != '\0';
        if (has_value) {
            if (int rc = mps_parse_number(env, value, b->rec.cls, line, &v); rc != 0) return rc;
        }
        // apply_record looks at two characters, so a one-letter code is padded with a blank and
        // shows up that way in the bad indicator error.
        if (code[1] == '\0') code[1] = ' ';
        if (int rc = apply_record(b, code, name1, name2, has_value, v); rc != 0) return rc;
    }
    // The reader's own status is the result, so an error that stopped it is not taken for the end
    // of the records.
    return b->rec.status;
}

// Superbasics do not count: statuses 1, 0, 1, 3 give 2.
std::int64_t count_basic(const int* stat, std::int32_t n) {
    std::int64_t k = 0;
    for (std::int32_t i = 0; i < n; ++i) k += stat[i] == kBasic;
    return k;
}

}  // namespace

// Statuses go straight into the caller's arrays, so after a failure these may be partly filled and
// must not be used. Once the arguments are accepted, each step runs only while rc is 0 and the
// cleanup at the end is shared.
int basfile_read(zlmenv* env, io_stream* s, std::int32_t ncols, std::int32_t nrows, const char* const* colnames,
                 const char* const* rownames, int* cstat, int* rstat, double** cval, double** rval,
                 const char* senses, int mode) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    if (cstat == nullptr || rstat == nullptr || cval == nullptr || rval == nullptr) return ZLMERR_NULL_POINTER;
    if (colnames == nullptr || rownames == nullptr) return ZLMERR_NO_NAMES;
    if (ncols < 0 || nrows < 0) return ZLMERR_BAD_ARGUMENT;
    // Zeroed, so the cleanup finds null pointers and zero counters for whatever a failed step did
    // not reach.
    bas_state b{};
    b.cstat = cstat;
    b.rstat = rstat;
    b.senses = senses;
    b.mode = mode;
    int rc = recfile_open(env, s, &b.rec);
    mem_allocator* a = env_alloc_of(env);
    if (rc == 0) {
        // The hint starts at -1, as there has been no hit yet.
        b.cols = {ncols, colnames, mps_sorted_index(a, ncols, colnames, clk_current(env)), -1};
        b.rows = {nrows, rownames, mps_sorted_index(a, nrows, rownames, clk_current(env)), -1};
        b.cval = mem_env_alloc_array<double>(env, ncols);
        b.rval = mem_env_alloc_array<double>(env, nrows);
        if (b.cols.sorted == nullptr || b.rows.sorted == nullptr || b.cval == nullptr || b.rval == nullptr)
            rc = ZLMERR_NO_MEMORY;
    }
    if (rc == 0) {
        for (std::int32_t j = 0; j < ncols; ++j) {
            cstat[j] = kAtLower;
            b.cval[j] = 0.0;
        }
        // Starting with all rows basic gives a full basis of nrows entries, which the records then
        // alter.
        for (std::int32_t i = 0; i < nrows; ++i) {
            rstat[i] = kBasic;
            b.rval[i] = 0.0;
        }
        clk_charge_env(env, 3 * static_cast<std::uint64_t>(ncols + nrows));
        rc = recfile_name_line(&b.rec);
    }
    if (rc == 0 && mode == kBasReadRestart) rc = check_counts(&b);
    if (rc == 0) rc = read_records(&b);
    // With superbasics, a value is needed for each place in the basis: with 3 rows, one SC record
    // and two XU records with values give 2, which is too few.
    if (rc == 0 && b.superbasics > 0 && b.basic_values < nrows) rc = ZLMERR_BAS_FILE_SHORT;
    if (rc == 0 && mode == kBasReadRestart) {
        clk_charge_env(env, static_cast<std::uint64_t>(ncols + nrows));
        // Pairs that name the same column twice leave the basis short: with 3 rows, "XU x1 c1" and
        // "XU x1 c2" leave x1 and c3 basic, and 2 is less than 3.
        if (count_basic(cstat, ncols) + count_basic(rstat, nrows) < nrows) rc = ZLMERR_BAS_FILE_SHORT;
    }
    if (b.rec.line != nullptr) recfile_warn_summary(&b.rec);
    // Looked at only when nothing failed before, so an earlier error is kept. The normal mode
    // accepts the basis with a warning.
    if (rc == 0 && !recfile_saw_endata(&b.rec)) {
        if (mode == kBasReadRestart) rc = ZLMERR_NO_ENDATA;
        else mps_warn(env, "Warning: 'ENDATA' missing.\n");
    }
    recfile_close(&b.rec);
    mem_free(a, b.cols.sorted);
    mem_free(a, b.rows.sorted);
    // Ownership passes to the caller whatever rc is, so it must free the arrays after an error
    // too. Without superbasics the values are discarded, even those given on XU and XL records.
    if (b.superbasics > 0) {
        *cval = b.cval;
        *rval = b.rval;
    } else {
        mem_free_env(env, &b.cval);
        mem_free_env(env, &b.rval);
    }
    return rc;
}

// Passing null senses makes read_records refuse SC, BR and SR records with ZLMERR_SBASE_ILLEGAL.
// Values on other records are parsed but do not reach the caller.
int basfile_read_network(zlmenv* env, io_stream* s, std::int32_t narcs, std::int32_t nnodes,
                         const char* const* arcnames, const char* const* nodenames, int* astat, int* nstat) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    double* cval = nullptr;
    double* rval = nullptr;
    const int rc =
        basfile_read(env, s, narcs, nnodes, arcnames, nodenames, astat, nstat, &cval, &rval, nullptr, kBasReadNormal);
    mem_free_env(env, &cval);
    mem_free_env(env, &rval);
    return rc;
}

}  // namespace zelmo
