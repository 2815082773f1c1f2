// Solution-pool filter files. A filter line (DIVFILTER or RNGFILTER at the
// start of a line, its fields from the tenth byte on: name, lower limit,
// upper limit) opens a filter; the entry lines below it give a column, its
// weight or coefficient and, for a diversity filter, its reference value.
// The whole file is parsed into work arrays before the problem's filters
// are replaced, so a file that fails to parse leaves them untouched.
#include "formats/auxiliary/filter_file.hpp"

#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "formats/auxiliary/record_file.hpp"
#include "formats/formats.hpp"
#include "io/io.hpp"
#include "mip/pool/pool.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

// Limits at or beyond this size count as infinite. The reader stores exactly plus or minus this
// value for the infinity spellings, and the writer turns such limits back into words.
constexpr double kInfLimit = 1e20;
constexpr int kNameWidthMin = 18;
// DIVFILTER and RNGFILTER are both nine bytes long, so one offset finds the filter's name after
// either keyword.
constexpr int kKeywordLength = 9;
// Caps the entries as well as the filters: replace_filters narrows entry counts to int, which this
// bound keeps in range.
constexpr std::int64_t kMaxFilters = 2147483647;

// One parsed filter: its kind, limits, entries first..first+count-1 and the
// offset of its name in the name text.
struct parsed_filter {
    std::int32_t kind;
    double lower;
    double upper;
    // Index into the entry arrays shared by all filters. No count is stored: a filter ends where
    // the next one begins, or at nentries for the last.
    std::int64_t first;
    // An offset, not a pointer, because the name text moves to a new block whenever it grows.
    std::int64_t name_at;
};

// Growable arrays of one read, all through the environment's allocator.
struct filter_work {
    zlmenv* env;
    parsed_filter* filters = nullptr;
    std::int64_t nfilters = 0, filter_room = 0;
    int* cols = nullptr;
    // Runs parallel to cols, as second_val does: index k in all three describes one entry.
    // second_val is 0 for range filters.
    double* first_val = nullptr;
    double* second_val = nullptr;
    std::int64_t nentries = 0, entry_room = 0;
    char* names = nullptr;
    std::int64_t names_len = 0, names_room = 0;

    explicit filter_work(zlmenv* e) : env(e) {}
    ~filter_work() {
        mem_free_env(env, &filters);
        mem_free_env(env, &cols);
        mem_free_env(env, &first_val);
        mem_free_env(env, &second_val);
        mem_free_env(env, &names);
    }
    // The destructor frees the arrays, so a copy would free the same blocks a second time.
    filter_work(const filter_work&) = delete;
    filter_work& operator=(const filter_work&) = delete;
};

// Moves an array to a block of room elements, keeping the first used ones; room must be at least
// used. If the allocation fails, *p still holds the old block, which its owner goes on to free. T
// must be plain data, since its bytes are copied.
template <class T>
int grow(zlmenv* env, T** p, std::int64_t used, std::int64_t room) {
    T* q = mem_env_alloc_array<T>(env, room);
    if (q == nullptr) return ZLMERR_NO_MEMORY;
    // On the first growth *p is null, and memcpy may not be given a null source even for zero
    // bytes.
    if (used > 0) std::memcpy(q, *p, static_cast<std::size_t>(used) * sizeof(T));
    mem_free_env(env, p);
    *p = q;
    return 0;
}

// Opens a filter whose entries start at the current nentries. Its limits are placeholders of 0
// until read_filter_line fills them in.
int add_filter(filter_work& w, std::int32_t kind, const char* name) {
    if (w.nfilters == w.filter_room) {
        if (w.nfilters >= kMaxFilters) return ZLMERR_LIMITS_TOO_BIG;
        // The room runs 1, 12, 34, 78 and so on. The sum is done in 64 bits, so it cannot overflow
        // before the clamp below.
        std::int64_t room = w.filter_room == 0 ? 1 : 2 * w.filter_room + 10;
        if (room > kMaxFilters) room = kMaxFilters;
        if (int rc = grow(w.env, &w.filters, w.nfilters, room); rc != 0) return rc;
        w.filter_room = room;
    }
    // The terminator is counted and copied, so each name can be used in place as a C string.
    const std::int64_t len = static_cast<std::int64_t>(std::strlen(name)) + 1;
    if (w.names_len + len > w.names_room) {
        const std::int64_t room = 2 * (w.names_len + len) + 64;
        if (int rc = grow(w.env, &w.names, w.names_len, room); rc != 0) return rc;
        w.names_room = room;
    }
    std::memcpy(w.names + w.names_len, name, static_cast<std::size_t>(len));
    // Counters change only once both arrays have room, so a failed growth leaves no half-added
    // filter.
    w.filters[w.nfilters++] = parsed_filter{kind, 0.0, 0.0, w.nentries, w.names_len};
    w.names_len += len;
    return 0;
}

// Stores only the column. The caller must write first_val and second_val at the same index, as the
// new slots are not filled here.
int add_entry(filter_work& w, int col) {
    if (w.nentries == w.entry_room) {
        if (w.nentries >= kMaxFilters) return ZLMERR_LIMITS_TOO_BIG;
        // Grows by about a fifth: 1, 11, 23, 37 and so on.
        std::int64_t room = w.entry_room == 0 ? 1 : w.entry_room + w.entry_room / 5 + 10;
        if (room > kMaxFilters) room = kMaxFilters;
        if (int rc = grow(w.env, &w.cols, w.nentries, room); rc != 0) return rc;
        if (int rc = grow(w.env, &w.first_val, w.nentries, room); rc != 0) return rc;
        if (int rc = grow(w.env, &w.second_val, w.nentries, room); rc != 0) return rc;
        // Updated only after all three arrays have grown. If the second or third allocation fails,
        // the old, smaller room still holds for each of them.
        w.entry_room = room;
    }
    w.cols[w.nentries++] = col;
    return 0;
}

// A limit field: the infinity spellings first, else a number; an empty
// field is a missing limit (1553).
int parse_limit(recfile_reader* r, const char* field, bool lower, double* value) {
    if (field[0] == '\0') return err_print(r->env, ZLMERR_FILE_ENTRIES, static_cast<long long>(r->lineno));
    // Each side knows only its own infinity: a lower limit spelled INF goes on to the number
    // parser, and so does an upper one spelled -INF.
    if (lower && recfile_keyword(field, "-INF")) {
        *value = -kInfLimit;
        return 0;
    }
    if (!lower && (recfile_keyword(field, "+INF") || recfile_keyword(field, "INF"))) {
        *value = kInfLimit;
        return 0;
    }
    return mps_parse_number(r->env, field, r->cls, r->lineno, value);
}

int read_filter_line(recfile_reader* r, filter_work& w, std::int32_t kind) {
    zlmenv* env = r->env;
    // A line of nine bytes or fewer is the bare keyword, with no tenth byte at which a name could
    // start.
    if (r->length <= kKeywordLength)
        return err_print(env, ZLMERR_BAD_ID, static_cast<long long>(r->lineno), "");
    char name[kMpsNameSize], field[kMpsShortSize];
    name[0] = field[0] = '\0';
    const char* p = mps_scan_name(env, r->line + kKeywordLength, name, r->cls, r->lineno, &r->warnings);
    if (int rc = add_filter(w, kind, name); rc != 0) return rc;
    // Taken after add_filter, which may move the array; the reference would dangle if another
    // filter were added while it is in use.
    parsed_filter& f = w.filters[w.nfilters - 1];
    p = mps_scan_short_name(env, p, field, r->cls, r->lineno, &r->warnings);
    if (int rc = parse_limit(r, field, true, &f.lower); rc != 0) return rc;
    // The buffer still holds the lower limit. Cleared, it lets parse_limit see a missing upper
    // limit as empty.
    field[0] = '\0';
    mps_scan_short_name(env, p, field, r->cls, r->lineno, &r->warnings);
    return parse_limit(r, field, false, &f.upper);
}

// A numeric field of an entry; an empty one reads as 0 and is remembered.
int entry_value(recfile_reader* r, const char** p, bool* empty, double* value) {
    char field[kMpsShortSize];
    field[0] = '\0';
    *p = mps_scan_short_name(r->env, *p, field, r->cls, r->lineno, &r->warnings);
    *value = 0.0;
    if (field[0] == '\0') {
        *empty = true;
        return 0;
    }
    return mps_parse_number(r->env, field, r->cls, r->lineno, value);
}

struct name_lookup {
    std::int32_t ncols;
    const char* const* names;
    const std::int32_t* sorted;
    std::int32_t* entry_of;  // position in the current filter's entries, -1 when absent
    std::int32_t last;
};

// Reads one entry line into the last opened filter. An unknown column draws a warning and returns
// 0, so the rest of the file is still read.
int read_entry(recfile_reader* r, filter_work& w, name_lookup& nl, bool* empty) {
    char name[kMpsNameSize];
    name[0] = '\0';
    const char* p = mps_scan_name(r->env, r->line, name, r->cls, r->lineno, &r->warnings);
    // An empty name skips the search and takes the same path as an unknown one.
    const std::int32_t j = name[0] != '\0' ? mps_find_name(r->env, nl.names, name, nl.sorted, nl.ncols, &nl.last) : -1;
    if (j < 0) {
        recfile_warn(r, "Warning, line %lld: '%.255s' is not a variable.\n", static_cast<long long>(r->lineno), name);
        return 0;
    }
    // Entries before the first filter belong to none and leave no trace.
    if (w.nfilters == 0) return 0;
    // Stays valid through add_entry below, which grows the entry arrays but not the filters.
    const parsed_filter& f = w.filters[w.nfilters - 1];
    double v1 = 0.0, v2 = 0.0;
    if (int rc = entry_value(r, &p, empty, &v1); rc != 0) return rc;
    if (f.kind == kFilterDiversity) {
        if (int rc = entry_value(r, &p, empty, &v2); rc != 0) return rc;
    }
    // Position within the filter, not in the shared arrays. A repeated column keeps its first
    // position, and its later values overwrite the earlier ones.
    std::int64_t e = nl.entry_of[j];
    if (e >= 0) {
        recfile_warn(r, "Warning, line %lld: repeated entry for '%.255s'.\n", static_cast<long long>(r->lineno), name);
    } else {
        if (int rc = add_entry(w, j); rc != 0) return rc;
        // Here e is an index into the shared arrays, and it is made relative next. With first 5
        // and nentries now 8, e is 7, entry_of becomes 2, and the values land at 5 + 2 = 7.
        e = w.nentries - 1;
        nl.entry_of[j] = static_cast<std::int32_t>(e - f.first);
        e = nl.entry_of[j];
    }
    w.first_val[f.first + e] = v1;
    w.second_val[f.first + e] = v2;
    return 0;
}

// Forgets the columns of the filter that ends, so a column may appear again
// in the next one; costs the ended filter's entries only.
void end_filter(const filter_work& w, name_lookup& nl) {
    // Must run before the next filter is added, because it takes the last filter to be the one
    // that ends. A column left marked would look like a repeat in the next filter and write its
    // values at a stale position.
    if (w.nfilters == 0) return;
    for (std::int64_t k = w.filters[w.nfilters - 1].first; k < w.nentries; ++k) nl.entry_of[w.cols[k]] = -1;
}

// Drives the read: a filter line opens a filter, and other lines are taken as entries. Text after
// ENDATA is not read.
int parse(recfile_reader* r, filter_work& w, name_lookup& nl, bool* empty) {
    if (int rc = recfile_name_line(r); rc != 0) return rc;
    while (recfile_next_line(r)) {
        const char* line = r->line;
        if (recfile_keyword(line, "ENDATA")) return 0;
        const bool div = recfile_keyword(line, "DIVFILTER");
        if (div || recfile_keyword(line, "RNGFILTER")) {
            end_filter(w, nl);
            if (int rc = read_filter_line(r, w, div ? kFilterDiversity : kFilterRange); rc != 0) return rc;
            continue;
        }
        if (int rc = read_entry(r, w, nl, empty); rc != 0) return rc;
    }
    // Reached when the reader yields no more lines before ENDATA; its status separates a failure
    // from a plain end of input, for which fltfile_read only warns.
    return r->status;
}

// Turns an empty name into null before it is handed to the pool.
const char* name_or_null(const filter_work& w, const parsed_filter& f) {
    const char* n = w.names + f.name_at;
    return n[0] != '\0' ? n : nullptr;
}

// The filters go in one call each, and the pool can still refuse a later
// one (a diversity filter on a column that is not binary, a control
// character in its name) after earlier ones went in: the problem's own
// filters are set aside meanwhile and come back on any failure.
int replace_filters(zlmenv* env, zlmlp* lp, const filter_work& w) {
    int rc = chg_flush(env, lp);
    pool_filter_set* set = rc == 0 ? pool_get_filter_set(lp, &rc) : nullptr;
    // Without a pool (capacity 0) there is no set to make, and the first
    // filter is refused as before.
    if (rc == 0 && set == nullptr) rc = pool_filterset_get_or_create(&set, env, lp);
    if (rc != 0) return rc;
    pool_filter_list kept;
    if (set != nullptr) pool_filters_take(env, set, &kept);
    static constexpr int kNone = 0;
    static constexpr double kZero = 0.0;
    for (std::int64_t i = 0; rc == 0 && i < w.nfilters; ++i) {
        const parsed_filter& f = w.filters[i];
        // With two filters starting at 0 and 3 and five entries in all, the counts come out as 3
        // and 2.
        const std::int64_t end = i + 1 < w.nfilters ? w.filters[i + 1].first : w.nentries;
        const int n = static_cast<int>(end - f.first);
        const int* ind = n > 0 ? w.cols + f.first : &kNone;
        const double* v1 = n > 0 ? w.first_val + f.first : &kZero;
        const double* v2 = n > 0 ? w.second_val + f.first : &kZero;
        rc = f.kind == kFilterDiversity
                 ? pool_add_divfilter(env, lp, f.lower, f.upper, n, ind, v1, v2, name_or_null(w, f))
                 : pool_add_rngfilter(env, lp, f.lower, f.upper, n, ind, v1, name_or_null(w, f));
    }
    // Runs on success and failure alike, with the flag choosing which set stays. A file without
    // filter lines counts as success and adds none.
    if (set != nullptr) pool_filters_settle(env, set, &kept, rc == 0);
    return rc;
}

int print_limit(zlmenv* env, io_stream* s, double v) {
    mem_allocator* a = env_alloc_of(env);
    if (v <= -kInfLimit) return io_stream_puts(a, "-inf", s);
    if (v >= kInfLimit) return io_stream_puts(a, "inf", s);
    return io_print_number(env, s, "g", v);
}

// Writes filter i. pad and the three arrays are scratch space from write_filters, reused for each
// filter; the arrays need ncols elements, the room passed to the pool.
int write_one(zlmenv* env, zlmlp* lp, io_stream* s, int i, int width, char* pad, double* coefs, double* refs,
              int* ind) {
    mem_allocator* a = env_alloc_of(env);
    int kind = 0;
    // The kind comes first because pool_get_filter needs it as an argument.
    int rc = pool_filter_type(env, lp, &kind, i);
    double lower = 0.0, upper = 0.0;
    int n = 0, surplus = 0;
    const std::int32_t ncols = lp->data->ncols;
    if (rc == 0)
        rc = pool_get_filter(env, lp, kind, &lower, &upper, &n, ind, coefs, refs, ncols, &surplus, i);
    if (rc == 0) rc = io_printf(a, s, "%s  %s  ", kind == kFilterDiversity ? "DIVFILTER" : "RNGFILTER",
                                filter_name(env, lp, i));
    if (rc == 0) rc = print_limit(env, s, lower);
    if (rc == 0) rc = io_stream_puts(a, "  ", s);
    if (rc == 0) rc = print_limit(env, s, upper);
    if (rc == 0) rc = io_stream_puts(a, "\n", s);
    const char* const* names = lp_has_col_names(lp) ? lp->data->colname : nullptr;
    char scratch[kNameScratchSize];
    for (int k = 0; k < n && rc == 0; ++k) {
        mps_pad_name(str_col_name(names, ncols, ind[k], scratch), width, pad, clk_current(env));
        rc = io_printf(a, s, " %.255s ", pad);
        if (rc == 0) rc = io_print_number(env, s, "g", coefs[k]);
        // Only diversity filters have a reference field, and one at or above 1e20 is left off the
        // line.
        if (rc == 0 && kind == kFilterDiversity && refs[k] < kInfLimit) {
            rc = io_stream_puts(a, "  ", s);
            if (rc == 0) rc = io_print_number(env, s, "g", refs[k]);
        }
        if (rc == 0) rc = io_stream_puts(a, "\n", s);
    }
    clk_charge_env(env, static_cast<std::uint64_t>(n) + 1);
    return rc;
}

int write_filters(zlmenv* env, zlmlp* lp, io_stream* s) {
    const lp_data* d = lp->data;
    const char* const* names = lp_has_col_names(lp) ? d->colname : nullptr;
    int width = mps_list_name_width(d->ncols, names, clk_current(env));
    if (width < kNameWidthMin) width = kNameWidthMin;
    // At least one element, so a null pointer below can be read as an allocation failure even for
    // a problem without columns.
    const std::int64_t n = d->ncols > 0 ? d->ncols : 1;
    env_array<char> pad(env, width + 1);
    env_array<double> coefs(env, n), refs(env, n);
    env_array<int> ind(env, n);
    if (pad.p == nullptr || coefs.p == nullptr || refs.p == nullptr || ind.p == nullptr) return ZLMERR_NO_MEMORY;
    mem_allocator* a = env_alloc_of(env);
    const char* enc = io_stream_encoding(s);
    int rc = io_printf(a, s, "* ENCODING=%s\n", enc != nullptr ? enc : "UTF-8");
    if (rc == 0) rc = io_printf(a, s, "NAME          %.255s   Filters\n", d->name != nullptr ? d->name : "");
    // Any failure leaves count at 0 and rc set, which skips both the loop and ENDATA.
    const int count = rc == 0 ? pool_num_filters(env, lp, &rc) : 0;
    for (int i = 0; i < count && rc == 0; ++i) rc = write_one(env, lp, s, i, width, pad.p, coefs.p, refs.p, ind.p);
    if (rc == 0) rc = io_stream_puts(a, "ENDATA\n", s);
    return rc;
}

}  // namespace

int fltfile_read(zlmenv* env, zlmlp* lp, io_stream* s) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    // Entries are matched against the problem's own column names; generated defaults are not
    // accepted here, though the writer does use them.
    if (!lp_has_col_names(lp)) return ZLMERR_NO_NAMES;
    const std::int32_t ncols = lp->data->ncols;
    if (ncols < 0) return ZLMERR_BAD_ARGUMENT;
    recfile_reader r;
    // A failure from here on does not return at once: the steps below test rc, and control falls
    // through to the shared cleanup.
    int rc = recfile_open(env, s, &r);
    const char* const* names = lp->data->colname;
    std::int32_t* sorted = rc == 0 ? mps_sorted_index(env_alloc_of(env), ncols, names, clk_current(env)) : nullptr;
    env_array<std::int32_t> entry_of(env, ncols > 0 ? ncols : 1);
    if (rc == 0 && (sorted == nullptr || entry_of.p == nullptr)) rc = ZLMERR_NO_MEMORY;
    // No column has an entry yet; read_entry relies on -1 to tell a new column from a repeated
    // one.
    for (std::int32_t j = 0; rc == 0 && j < ncols; ++j) entry_of[j] = -1;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(ncols > 0 ? ncols : 0));
    filter_work w(env);
    name_lookup nl{ncols, names, sorted, entry_of.p, -1};
    bool empty = false;
    if (rc == 0) rc = parse(&r, w, nl, &empty);
    if (rc == 0) {
        if (empty) mps_warn(env, "Warning:  Empty numeric fields read as zeros.\n");
        recfile_warn_summary(&r);
        if (!recfile_saw_endata(&r)) mps_warn(env, "Warning: 'ENDATA' missing.\n");
        // The problem's filters are first touched here, after the whole file has parsed.
        rc = replace_filters(env, lp, w);
    }
    clk_charge_env(env, static_cast<std::uint64_t>(w.nentries + w.nfilters));
    mem_free(env_alloc_of(env), sorted);
    if (r.line != nullptr) recfile_close(&r);
    return rc;
}

int fltfile_readcopy(zlmenv* env, zlmlp* lp, const char* filename) {
    if (filename == nullptr) return ZLMERR_NULL_POINTER;
    io_stream* s = nullptr;
    if (int rc = recfile_open_input(env, filename, nullptr, 0, ".flt", &s); rc != 0) return rc;
    // The read runs while the arguments are evaluated, so the stream is closed whatever it
    // returned, and its status is passed along.
    return recfile_close_stream(env, s, fltfile_read(env, lp, s));
}

int fltfile_readcopy_memory(zlmenv* env, zlmlp* lp, const void* buffer, std::int64_t length) {
    if (buffer == nullptr) return ZLMERR_NULL_POINTER;
    io_stream* s = nullptr;
    if (int rc = recfile_open_input(env, nullptr, buffer, length, nullptr, &s); rc != 0) return rc;
    return recfile_close_stream(env, s, fltfile_read(env, lp, s));
}

// A filename is required even when dev is given. That check follows the warnings, so a call
// without a name may still print them.
int fltfile_write_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (!lp_is_mip(lp)) return ZLMERR_NOT_MIP;
    if (!lp_has_col_names(lp)) mps_warn(env, "Default variable names x1, x2 ... to be created.\n");
    // With no filters to write, there are no default names to announce.
    if (pool_num_filters(env, lp, nullptr) > 0 && !pool_has_filter_names(lp))
        mps_warn(env, "Default filter names f1, f2 ... to be created.\n");
    if (filename == nullptr || filename[0] == '\0') return ZLMERR_NO_FILENAME;
    io_stream* s = nullptr;
    const int rc = recfile_open_output(env, filename, dev, &s);
    if (rc != 0) return rc;
    return recfile_close_stream(env, s, write_filters(env, lp, s));
}

int fltfile_write(zlmenv* env, zlmlp* lp, const char* filename) { return fltfile_write_dev(env, lp, filename, nullptr); }

}  // namespace zelmo
