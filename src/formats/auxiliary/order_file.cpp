// Priority-order files: a MIP's branching priorities and directions by
// column names, one entry line per column (direction code in the second and
// third bytes, the name from the fifth, then the priority).
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "formats/auxiliary/order_file.hpp"
#include "formats/auxiliary/record_file.hpp"
#include "formats/formats.hpp"
#include "io/io.hpp"
#include "mip/data/priority_order.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

// Reading turns entry lines into parallel arrays of column index, priority and direction, finding
// columns through a sorted name index; writing prints such arrays back in the same byte layout.
// ordfile_read is the one parser: the path, memory and problem entry points open a stream, pass it
// on and close it through recfile_close_stream. Loading into a problem collects the arrays first
// and calls mip_copy_order only after the whole read succeeded. Writing takes the problem's stored
// order, or generates one when there is none and the order-type parameter is not 0.
constexpr int kParamOrderType = 2032;
// The limit lies below INT_MAX (2147483647), so a priority that passes the check in read_entries
// fits the int it is cast to.
constexpr double kPriorityLimit = 2100000000.0;
constexpr int kNameWidthMin = 18;

// Direction of an entry line: the second and third bytes, 0 when either is
// white space; anything but UP or DN is refused (3012).
int direction_of(recfile_reader* r, int* dir) {
    // In " UP x1 5" byte 0 is the blank that marks a record, bytes 1 and 2 hold the code and the
    // name starts at byte 4. A line too short for a third byte is treated as having a blank there.
    const char a = r->line[1], b = r->length > 2 ? r->line[2] : ' ';
    *dir = 0;
    // One blank of the two is enough for direction 0: " U  x1 5" gives no direction and is not
    // refused as a bad code.
    if (a == '\0' || mps_is_blank(static_cast<unsigned char>(a)) || b == '\0' ||
        mps_is_blank(static_cast<unsigned char>(b)))
        return 0;
    const char ua = mps_upper(a), ub = mps_upper(b);
    if (ua == 'U' && ub == 'P') *dir = 1;
    else if (ua == 'D' && ub == 'N') *dir = -1;
    else return err_print(r->env, ZLMERR_BAD_DIRECTION, static_cast<long long>(r->lineno), ua, ub);
    return 0;
}

// The caller's arrays, filled in parallel: slot e of all three describes one column. A column
// takes at most one slot, so ncols elements per array are enough.
struct order_out {
    int* count;
    int* indices;
    int* priority;
    int* direction;
};

// Fills out until the records end. entry_of maps a column index to its slot, -1 while it has none,
// and must come in filled with -1. The reader's status is the result, so a read error that stopped
// the loop is not taken for a normal end.
int read_entries(recfile_reader* r, std::int32_t ncols, const char* const* names, const std::int32_t* sorted,
                 std::int32_t* entry_of, const order_out& out) {
    zlmenv* env = r->env;
    char name[kMpsNameSize], value[kMpsShortSize];
    std::int32_t last = -1;
    while (recfile_next_record(r)) {
        const std::int64_t line = r->lineno;
        name[0] = value[0] = '\0';
        // A line of four bytes or fewer has no name field: the name stays empty, j becomes -1 and
        // the line is skipped below before p is used.
        const char* p = r->length > 4 ? mps_scan_name(env, r->line + 4, name, r->cls, line, &r->warnings) : nullptr;
        const std::int32_t j = name[0] != '\0' ? mps_find_name(env, names, name, sorted, ncols, &last) : -1;
        // An unknown name costs only its own line. The skip comes before the direction and
        // priority checks, so a bad code on such a line does not end the read.
        if (j < 0) {
            recfile_warn(r, "Warning, line %lld: '%.255s' is not a variable.\n", static_cast<long long>(line), name);
            continue;
        }
        int dir = 0;
        if (int rc = direction_of(r, &dir); rc != 0) return rc;
        mps_scan_short_name(env, p, value, r->cls, line, &r->warnings);
        double v = 0.0;
        // An entry without a number is accepted and gets priority 0.
        if (value[0] != '\0') {
            if (int rc = mps_parse_number(env, value, r->cls, line, &v); rc != 0) return rc;
        }
        // Tested before the truncation, so -0.5 is refused although it would truncate to 0. The
        // message carries the number of columns entered so far, not the line number.
        if (v < 0.0) return err_print(env, ZLMERR_BAD_PRIORITY, static_cast<long long>(*out.count));
        if (std::fabs(v) > kPriorityLimit)
            return err_print(env, ZLMERR_INT_TOO_BIG_INPUT, static_cast<long long>(line), 2100000000);
        const int prio = static_cast<int>(std::trunc(v));
        std::int32_t e = entry_of[j];
        // The later line wins and reuses the slot: x1 5, x2 3, x1 9 leave a count of 2, with x1
        // still in slot 0 but at priority 9.
        if (e >= 0) {
            recfile_warn(r, "Warning, line %lld: repeated entry for '%.255s'.\n", static_cast<long long>(line), name);
        } else {
            e = (*out.count)++;
            entry_of[j] = e;
            out.indices[e] = j;
            clk_charge_env(env, 4);
        }
        out.priority[e] = prio;
        out.direction[e] = dir;
    }
    return r->status;
}

// Prints the order in the layout read_entries expects. The first failing print stops the loop, and
// its code is returned after the name buffer has been freed.
int write_order(zlmenv* env, zlmlp* lp, io_stream* s, const priority_order& o) {
    const lp_data* d = lp->data;
    const char* const* names = lp_has_col_names(lp) ? d->colname : nullptr;
    int width = mps_list_name_width(d->ncols, names, clk_current(env));
    if (width < kNameWidthMin) width = kNameWidthMin;
    char* buf = static_cast<char*>(mem_env_alloc(env, static_cast<std::uint64_t>(width) + 1));
    if (buf == nullptr) return ZLMERR_NO_MEMORY;
    mem_allocator* a = env_alloc_of(env);
    const char* enc = io_stream_encoding(s);
    // The encoding line starts with "*", so a reader skips it as a comment and still finds NAME as
    // its first line.
    int rc = io_printf(a, s, "* ENCODING=%s\n", enc != nullptr ? enc : "UTF-8");
    if (rc == 0) rc = io_printf(a, s, "NAME          %.255s   Priority Order\n", d->name != nullptr ? d->name : "");
    char scratch[kNameScratchSize];
    for (std::int32_t k = 0; k < o.count && rc == 0; ++k) {
        const std::int32_t j = o.columns[k];
        const int dir = o.directions != nullptr ? o.directions[k] : 0;
        const char* code = dir == 1 ? "UP" : dir == -1 ? "DN" : dir == 0 ? "  " : "??";
        mps_pad_name(str_col_name(names, d->ncols, j, scratch), width, buf, clk_current(env));
        const long long prio = o.priorities != nullptr ? o.priorities[k] : 0;
        // The leading blank makes this a record line, and the two code bytes and the next blank
        // put the name at byte 4. These widths and the offsets in direction_of and read_entries
        // must change together.
        rc = io_printf(a, s, " %s %.255s %12lld\n", code, buf, prio);
    }
    if (rc == 0) rc = io_stream_puts(a, "ENDATA\n", s);
    clk_charge_env(env, static_cast<std::uint64_t>(o.count));
    mem_free_env(env, &buf);
    return rc;
}

// The flush comes before the column count and names are taken, since both size and steer the read.
// The temporary arrays hold one element per column, the most ordfile_read can fill.
int readcopy_stream(zlmenv* env, zlmlp* lp, io_stream* s) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (!lp_has_col_names(lp)) return ZLMERR_NO_NAMES;
    const std::int32_t n = lp->data->ncols;
    env_array<int> ind(env, n), prio(env, n), dir(env, n);
    if (ind.p == nullptr || prio.p == nullptr || dir.p == nullptr) return ZLMERR_NO_MEMORY;
    int count = 0;
    int rc = ordfile_read(env, s, n, lp->data->colname, &count, ind.p, prio.p, dir.p);
    if (rc == 0) rc = mip_copy_order(env, lp, count, ind.p, prio.p, dir.p);
    // An order without entries has already been handed to mip_copy_order with count 0; the user is
    // only told of it.
    if (rc == 0 && count == 0) mps_warn(env, "Warning:  No priority order values read or loaded.\n");
    return rc;
}

}  // namespace

// The arrays must hold ncols elements each. The count is set to 0 before the names are checked;
// after a later error it may be above 0, with the entries read so far in the arrays.
int ordfile_read(zlmenv* env, io_stream* s, std::int32_t ncols, const char* const* colnames, int* count,
                 int* indices, int* priority, int* direction) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    if (count == nullptr || indices == nullptr || priority == nullptr || direction == nullptr)
        return ZLMERR_NULL_POINTER;
    *count = 0;
    if (colnames == nullptr) return ZLMERR_NO_NAMES;
    if (ncols < 0) return ZLMERR_BAD_ARGUMENT;
    recfile_reader r;
    int rc = recfile_open(env, s, &r);
    std::int32_t* sorted = rc == 0 ? mps_sorted_index(env_alloc_of(env), ncols, colnames, clk_current(env)) : nullptr;
    env_array<std::int32_t> entry_of(env, ncols);
    if (rc == 0 && (sorted == nullptr || entry_of.p == nullptr)) rc = ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; rc == 0 && j < ncols; ++j) entry_of[j] = -1;
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(ncols > 0 ? ncols : 0));
    if (rc == 0) rc = recfile_name_line(&r);
    if (rc == 0) rc = read_entries(&r, ncols, colnames, sorted, entry_of.p, {count, indices, priority, direction});
    // A missing ENDATA draws a warning only, and the entries read so far stand.
    if (rc == 0) {
        recfile_warn_summary(&r);
        if (!recfile_saw_endata(&r)) mps_warn(env, "Warning: 'ENDATA' missing.\n");
    }
    mem_free(env_alloc_of(env), sorted);
    // When recfile_open could not allocate the line buffer there is nothing to close.
    if (r.line != nullptr) recfile_close(&r);
    return rc;
}

int ordfile_read_path(zlmenv* env, const char* filename, std::int32_t ncols, const char* const* colnames,
                      int* count, int* indices, int* priority, int* direction) {
    if (filename == nullptr) return ZLMERR_NULL_POINTER;
    io_stream* s = nullptr;
    if (int rc = recfile_open_input(env, filename, nullptr, 0, ".ord", &s); rc != 0) return rc;
    // The read runs while the arguments are evaluated, so it is finished before the stream is
    // closed, and the stream is closed whatever the read returned.
    return recfile_close_stream(env, s, ordfile_read(env, s, ncols, colnames, count, indices, priority, direction));
}

int ordfile_read_memory(zlmenv* env, const void* buffer, std::int64_t length, std::int32_t ncols,
                        const char* const* colnames, int* count, int* indices, int* priority, int* direction) {
    if (buffer == nullptr) return ZLMERR_NULL_POINTER;
    io_stream* s = nullptr;
    if (int rc = recfile_open_input(env, nullptr, buffer, length, nullptr, &s); rc != 0) return rc;
    return recfile_close_stream(env, s, ordfile_read(env, s, ncols, colnames, count, indices, priority, direction));
}

// When both a buffer and a file name are given, the buffer is read and the name is not used.
int ordfile_readcopy(zlmenv* env, zlmlp* lp, const char* filename, const void* buffer, std::int64_t length) {
    if (buffer == nullptr && filename == nullptr) return ZLMERR_NULL_POINTER;
    io_stream* s = nullptr;
    if (int rc = recfile_open_input(env, filename, buffer, length, ".ord", &s); rc != 0) return rc;
    return recfile_close_stream(env, s, readcopy_stream(env, lp, s));
}

int ordfile_write_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (!lp_is_mip(lp)) return ZLMERR_NOT_MIP;
    const int type = param_int(env, kParamOrderType);
    const priority_order* stored = mip_order_of(lp);
    priority_order made{0, nullptr, nullptr, nullptr};
    // Without a stored order, type 0 leaves nothing to write; another type is passed to
    // order_generate.
    if (stored == nullptr && type == 0) return ZLMERR_NO_ORDER;
    if (stored == nullptr) {
        if (int rc = order_generate(env, lp, type, &made.count, &made.columns, &made.priorities, &made.directions);
            rc != 0)
            return rc;
    }
    // The stored order is only borrowed. made owns its arrays and stays all null when a stored
    // order exists, so the frees at the end touch generated data alone.
    const priority_order& o = stored != nullptr ? *stored : made;
    // The reader finds each column by its name: a name it cannot take back
    // would lose the column's entry, or give it to another column.
    int rc = lp_has_col_names(lp) ? recfile_check_names(env, "Column", "an order file", lp->data->ncols, lp->data->colname)
                                  : 0;
    if (!lp_has_col_names(lp)) mps_warn(env, "Default variable names x1, x2 ... to be created.\n");
    io_stream* s = nullptr;
    // The names are checked before the output is opened, so refused names leave an existing file
    // as it was.
    if (rc != 0) {
        // Already printed.
    } else if (filename == nullptr || filename[0] == '\0') {
        rc = ZLMERR_NO_FILENAME;
    } else {
        rc = recfile_open_output(env, filename, dev, &s);
    }
    if (rc == 0) rc = recfile_close_stream(env, s, write_order(env, lp, s, o));
    mem_free_env(env, &made.columns);
    mem_free_env(env, &made.priorities);
    mem_free_env(env, &made.directions);
    return rc;
}

int ordfile_write(zlmenv* env, zlmlp* lp, const char* filename) { return ordfile_write_dev(env, lp, filename, nullptr); }

}  // namespace zelmo
