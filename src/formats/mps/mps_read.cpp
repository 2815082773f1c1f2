// The MPS reader: driver, name pool, the NAME block, ROWS, USERCUTS,
// LAZYCONS, the choice of the objective row and COLUMNS.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "formats/mps/mps_reader.hpp"
#include "formats/reader_arrays.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr int kParamRowReadLim = 1021;
constexpr int kParamColReadLim = 1023;
constexpr int kParamNzReadLim = 1024;
constexpr int kParamReaderInfo = 1117;
constexpr std::int64_t kFirstRows = 1024;
constexpr std::int64_t kFirstCols = 1024;
constexpr std::int64_t kFirstNonzeros = 8192;

// Cuts the name to kMpsNameSize - 1 bytes and always terminates it, so dest must hold kMpsNameSize
// bytes.
void copy_name(char* dest, const char* src) {
    const std::size_t len = strnlen(src, kMpsNameSize - 1);
    std::memcpy(dest, src, len);
    dest[len] = '\0';
}

// The header line up to its first line end, for messages.
void print_out_of_order(mps_reader& r) {
    char text[kMpsLineSize];
    std::size_t n = 0;
    while (r.line[n] != '\0' && r.line[n] != '\r' && r.line[n] != '\n') {
        text[n] = r.line[n];
        ++n;
    }
    text[n] = '\0';
    mps_warn(r.env, "Warning, line %lld:  %s section illegal or out of order.\n", r.ln(), text);
}

// Eight characters are the full length of a keyword with its quotes, such as 'MARKER'. A longer
// field that begins with the keyword matches too.
bool keyword8(const char* field, const char* keyword) {
    return std::strncmp(field, keyword, 8) == 0;
}

}  // namespace

// ---------------------------------------------------------------- name pool

std::uint64_t mps_hash_name(const char* s) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
    return h;
}

// Appends a name as a new entry, even when the same name is there already. The text goes into one
// buffer and off keeps its offset rather than a pointer, so entries stay valid if the buffer moves
// when it grows.
int mps_name_pool::add(mem_allocator* a, const char* name, std::int64_t name_step, std::int64_t byte_step) {
    const std::int64_t len = static_cast<std::int64_t>(std::strlen(name)) + 1;
    if (off.n == off.cap) {
        int st = off.grow(a, name_step, name_step, kIntLimit);
        if (st != 0) return st;
    }
    if (store.n + len > store.cap) {
        // The buffer doubles while it is small and then grows by fixed steps. With a step of 1700,
        // a capacity of 100 and a name of 10 bytes give 210, and a capacity of 2000 gives 3700.
        // The line below covers a name longer than the step.
        std::int64_t next = store.cap < byte_step ? 2 * store.cap + len : store.cap + byte_step;
        if (next < store.n + len) next = store.n + len;
        int st = store.reserve(a, next);
        if (st != 0) return st;
    }
    std::memcpy(store.p + store.n, name, static_cast<std::size_t>(len));
    off.p[off.n++] = store.n;
    store.n += len;
    // There is no index to look after until build_index has run once. off.n counts the new name
    // already, so a rebuild enters it as well; with 16 slots the ninth name causes one.
    if (slots != nullptr) {
        // Keep the index valid while it exists: rebuild when it fills up.
        if (2 * off.n > nslots) return build_index(a);
        const std::uint64_t mask = static_cast<std::uint64_t>(nslots - 1);
        std::uint64_t h = mps_hash_name(name) & mask;
        while (slots[h] != 0) {
            if (std::strcmp(get(slots[h] - 1), name) == 0) return 0;  // first stays
            h = (h + 1) & mask;
        }
        // A slot holds the entry number plus one, because zero marks a free slot. off.n was raised
        // above, so it is that value already.
        slots[h] = static_cast<int>(off.n);
    }
    return 0;
}

// Builds a hash table with linear probing. Its size is a power of two, so a mask can replace the
// modulo, and at least 2n + 2, so a probe always meets a free slot: 9 names ask for 20 and get 32.
// Of equal names only the first is entered. When memory runs out no index is left, and find goes
// through the names one by one.
int mps_name_pool::build_index(mem_allocator* a) {
    std::int64_t want = 16;
    while (want < 2 * off.n + 2) want *= 2;
    if (slots != nullptr) mem_free(a, slots);
    slots = static_cast<int*>(mem_calloc(a, static_cast<std::uint64_t>(want), sizeof(int)));
    nslots = slots != nullptr ? want : 0;
    if (slots == nullptr) return kErrNoMemoryMps;
    const std::uint64_t mask = static_cast<std::uint64_t>(want - 1);
    for (std::int64_t i = 0; i < off.n; ++i) {
        const char* name = get(i);
        std::uint64_t h = mps_hash_name(name) & mask;
        bool present = false;
        while (slots[h] != 0) {
            if (std::strcmp(get(slots[h] - 1), name) == 0) {
                present = true;
                break;
            }
            h = (h + 1) & mask;
        }
        if (!present) slots[h] = static_cast<int>(i + 1);
    }
    return 0;
}

// Gives the first entry with this name, or -1, with an index as well as without. The checks for
// repeated names rest on this: an entry whose own name leads to another entry is a repeat.
int mps_name_pool::find(const char* name) const {
    if (slots == nullptr) {
        for (std::int64_t i = 0; i < off.n; ++i)
            if (std::strcmp(get(i), name) == 0) return static_cast<int>(i);
        return -1;
    }
    const std::uint64_t mask = static_cast<std::uint64_t>(nslots - 1);
    std::uint64_t h = mps_hash_name(name) & mask;
    while (slots[h] != 0) {
        if (std::strcmp(get(slots[h] - 1), name) == 0) return slots[h] - 1;
        h = (h + 1) & mask;
    }
    return -1;
}

// Later entries move down by one, while the text of the erased name stays in the buffer. An
// existing index still holds the old positions, so build_index has to run before the next find.
void mps_name_pool::erase(std::int64_t i) {
    std::memmove(off.p + i, off.p + i + 1, static_cast<std::size_t>(off.n - i - 1) * sizeof(std::int64_t));
    --off.n;
}

void mps_name_pool::release(mem_allocator* a) {
    store.release(a);
    off.release(a);
    if (slots != nullptr) mem_free(a, slots);
    slots = nullptr;
    nslots = 0;
}

// Hands the names over as a pointer array and one text block, both then owned by the caller. Only
// live entries are copied, so the text of erased names is left behind. The pool is released once
// both allocations have succeeded; on failure it is unchanged.
int mps_name_pool::take(mem_allocator* a, char*** names, char** store_out) {
    *names = nullptr;
    *store_out = nullptr;
    std::int64_t bytes = 0;
    for (std::int64_t i = 0; i < off.n; ++i) bytes += static_cast<std::int64_t>(std::strlen(get(i))) + 1;
    char** ptrs =
        static_cast<char**>(mem_alloc(a, static_cast<std::uint64_t>(off.n > 0 ? off.n : 1) * sizeof(char*)));
    char* text = static_cast<char*>(mem_alloc(a, static_cast<std::uint64_t>(bytes > 0 ? bytes : 1)));
    if (ptrs == nullptr || text == nullptr) {
        if (ptrs != nullptr) mem_free(a, ptrs);
        if (text != nullptr) mem_free(a, text);
        return kErrNoMemoryMps;
    }
    char* at = text;
    for (std::int64_t i = 0; i < off.n; ++i) {
        const char* n = get(i);
        const std::size_t len = std::strlen(n) + 1;
        std::memcpy(at, n, len);
        ptrs[i] = at;
        at += len;
    }
    *names = ptrs;
    *store_out = text;
    release(a);
    return 0;
}

// ---------------------------------------------------------------- line context

bool mps_prefix_nocase(const char* text, const char* prefix) {
    // Only the text is folded to upper case, so the prefix has to be given in upper case. The text
    // may go on after it: MAXIMIZE matches MAX.
    for (; *prefix; ++prefix, ++text)
        if (*text == '\0' || mps_upper(*text) != *prefix) return false;
    return true;
}

// After a stream error each further call gives an empty line and 0. The section loops end that
// way, and their callers then look at stream_status.
int mps_reader::next_line() {
    if (stream_status != 0) {
        line[0] = '\0';
        return 0;
    }
    return mps_read_line(env, s, line, cls, &lineno, &len, &stream_status);
}

bool mps_reader::at(const char* header) const {
    return mps_prefix_nocase(line, header);
}

// Takes the 0-based columns [start, end), cut to the length of the line, and trims characters that
// cannot be in a name from both ends. What stands between stays, blanks included, so a name of two
// words survives. A line that ends before start gives an empty name. dest needs end - start + 1
// bytes.
void mps_reader::fixed_name(int start, int end, char* dest) const {
    std::int64_t b = start < len ? start : len;
    std::int64_t e = end < len ? end : len;
    while (b < e && !(cls[static_cast<unsigned char>(line[b])] & kMpsNameChar)) ++b;
    while (e > b && !(cls[static_cast<unsigned char>(line[e - 1])] & kMpsNameChar)) --e;
    std::memcpy(dest, line + b, static_cast<std::size_t>(e - b));
    dest[e - b] = '\0';
}

// ---------------------------------------------------------------- NAME block

int mps_read_header(mps_reader& r) {
    // The character table has to be there before the first scan, since the name scans and
    // fixed_name work from it.
    mps_build_char_class(r.cls);
    if (r.env->channel[kChanLog] != nullptr) chan_print(r.env, r.env->channel[kChanLog], "\n");
    if (!r.next_line() || !r.at("NAME")) {
        // A failed read returns its own code; 1441 is kept for a line that could be read but is
        // not NAME.
        if (r.stream_status != 0) return r.stream_status;
        return err_print(r.env, 1441, r.ln());
    }
    if (r.len > 5) mps_scan_name(r.env, r.line + 5, r.probname, r.cls, r.lineno, &r.trunc);
    r.next_line();
    bool sense_given = false;
    int stage = 0;  // the headers still allowed: 0 all three, 1 OBJNAME and REFROW, 2 REFROW
    while (!r.at_end() && r.stream_status == 0) {
        // Indented lines met here belong to no accepted header, such as the values below a header
        // that was skipped or a second value below one that was read.
        if (mps_is_blank(static_cast<unsigned char>(r.line[0]))) {
            r.next_line();
            continue;
        }
        if (r.at("ROWS")) break;
        int which = -1;
        if (stage <= 0 && r.at("OBJSENSE"))
            which = 0;
        else if (stage <= 1 && r.at("OBJNAME"))
            which = 1;
        else if (stage <= 2 && r.at("REFROW"))
            which = 2;
        if (which < 0) {
            print_out_of_order(r);
            r.next_line();
            continue;
        }
        // Headers may be left out but not come late: after OBJNAME the stage is 2, so an OBJSENSE
        // that follows gets a warning and is skipped.
        stage = which + 1;
        if (!r.next_data_line()) continue;  // no value: the line is the next header
        mps_scan_name(r.env, r.line, r.f1, r.cls, r.lineno, &r.trunc);
        if (which == 0) {
            if (mps_prefix_nocase(r.f1, "MAX")) {
                r.objsense = -1;
                if (r.info) mps_info(r.env, "Specified objective sense: MAXIMIZE\n");
            } else if (mps_prefix_nocase(r.f1, "MIN")) {
                r.objsense = 1;
                if (r.info) mps_info(r.env, "Specified objective sense: MINIMIZE\n");
            } else {
                return err_print(r.env, 1487, r.ln(), r.f1);
            }
            sense_given = true;
        } else if (which == 1) {
            copy_name(r.objname, r.f1);
        } else {
            copy_name(r.refrow, r.f1);
        }
        r.next_line();
    }
    if (r.stream_status != 0) return r.stream_status;
    if (!sense_given && r.info) mps_info(r.env, "Selected objective sense:  MINIMIZE\n");
    return 0;
}

// ---------------------------------------------------------------- ROWS

namespace {

// True when the line holds only blanks from the 0-based column col on.
bool blank_from(const mps_reader& r, std::int64_t col) {
    for (std::int64_t k = col; k < r.len; ++k)
        if (!mps_is_blank(static_cast<unsigned char>(r.line[k]))) return false;
    return true;
}

// Reads row lines for ROWS and both cut sections, up to the next header. Name and sense are added
// together, so row i has the same index in both tables. A cut must be a real constraint, hence the
// error for a free row when cuts is set.
int read_row_lines(mps_reader& r, bool cuts) {
    while (r.next_data_line()) {
        char sense = 0;
        const char* next = nullptr;
        if (!mps_scan_sense(r.line + 1, r.cls, &sense, &next)) return err_print(r.env, 1453, r.ln());
        if (cuts && sense == 'N') return err_print(r.env, 1438, r.ln());
        const char* after = mps_scan_name(r.env, next, r.f1, r.cls, r.lineno, &r.trunc);
        while (*after != '\0' && mps_is_blank(static_cast<unsigned char>(*after))) ++after;
        // Another field inside columns 5-12 and nothing beyond them: a
        // fixed-column name with blanks. A field that runs past column 12
        // is a further field of a free-format line, which is ignored.
        if (!r.fixed && *after != '\0' && after - r.line < 12 && next - r.line <= 4 && r.len > 4 &&
            mps_is_blank(static_cast<unsigned char>(r.line[3])) && blank_from(r, 12))
            r.fixed = true;
        // Once set, the flag holds for the following lines and for COLUMNS too. The scan stopped
        // at the first blank, so the name is taken again from its columns: for " N  MY ROW" the
        // scan gives MY and the columns give MY ROW.
        if (r.fixed && next - r.line <= 4) r.fixed_name(4, 12, r.f1);
        if (r.f1[0] == '\0') return err_print(r.env, 1486, r.ln());
        int st = r.rows.add(r.a, r.f1, kRowStep, 17 * kRowStep);
        if (st == 0) st = r.sense.push(r.a, sense, kRowThreshold, kRowStep, kIntLimit);
        if (st != 0) return st;
    }
    return r.stream_status;
}

}  // namespace

int mps_read_rows(mps_reader& r) {
    if (!r.at("ROWS")) return err_print(r.env, 1471, r.ln());
    std::int64_t first = r.row_first > 0 ? r.row_first : 1;
    int st = r.sense.reserve(r.a, first);
    if (st == 0) st = r.rows.off.reserve(r.a, first);
    if (st == 0) st = r.rows.store.reserve(r.a, 17 * first);
    if (st == 0) st = read_row_lines(r, false);
    // Both bounds start at the end of ROWS, so without USERCUTS the range of the cuts is empty.
    // Three rows, two user cuts and one lazy constraint end with n_ord 3, uc_end 5 and 6 rows in
    // the table.
    r.n_ord = r.nrows();
    r.uc_end = r.nrows();
    return st;
}

// A section that is absent is no error; the line stays for the next reader. USERCUTS has to be
// read before LAZYCONS, because rows are only appended and uc_end marks where the user cuts stop.
int mps_read_cut_rows(mps_reader& r, const char* section) {
    if (!r.at(section)) return 0;
    int st = read_row_lines(r, true);
    if (std::strcmp(section, "USERCUTS") == 0) r.uc_end = r.nrows();
    return st;
}

// ---------------------------------------------------------------- objective row

int mps_select_objective(mps_reader& r) {
    // Built once all rows are in, for the lookup of the objective and the search for repeated
    // names below.
    int st = r.rows.build_index(r.a);
    if (st != 0) return st;
    int objrow = -1;
    if (r.objname[0] != '\0') {
        const int i = r.rows.find(r.objname);
        // The named row must be a free row. A constraint of that name counts as not found, and the
        // first free row of ROWS is taken instead.
        if (i >= 0 && r.sense.p[i] == 'N') {
            objrow = i;
        } else {
            mps_warn(r.env, "Warning:  Specified objective '%.255s' not found.\n", r.objname);
            r.objname[0] = '\0';
        }
    }
    if (objrow < 0) {
        for (int i = 0; i < r.n_ord; ++i)
            if (r.sense.p[i] == 'N') {
                objrow = i;
                break;
            }
        if (objrow < 0) return err_print(r.env, 1476, r.ln());
        copy_name(r.objname, r.rows.get(objrow));
    }
    // Repeated names: a row whose name leads to another row repeats it.
    std::int64_t repeats = 0;
    // This has to come before the erase below: with the objective gone from the table, another row
    // with its name would no longer show up as a repeat.
    for (int i = 0; i < r.nrows(); ++i) {
        if (r.rows.find(r.rows.get(i)) != i) {
            if (repeats < kMpsWarnLimit) err_print(r.env, 1445, r.rows.get(i));
            ++repeats;
        }
    }
    if (repeats > kMpsWarnLimit) err_print(r.env, 1477, static_cast<long long>(repeats - kMpsWarnLimit));
    if (repeats > 0) return -1445;
    // The objective leaves the row table.
    r.rows.erase(objrow);
    // The senses must stay in step with the names. The objective is an ordinary row, as cuts
    // cannot be free, so n_ord and uc_end both drop by one. The index is rebuilt because the rows
    // behind the objective have new positions.
    std::memmove(r.sense.p + objrow, r.sense.p + objrow + 1,
                 static_cast<std::size_t>(r.sense.n - objrow - 1));
    --r.sense.n;
    --r.n_ord;
    --r.uc_end;
    st = r.rows.build_index(r.a);
    if (st != 0) return st;
    const int m = r.nrows();
    std::int64_t free_rows = 0;
    for (int i = 0; i < m; ++i)
        if (r.sense.p[i] == 'N') ++free_rows;
    if (r.info) {
        if (free_rows == 0)
            mps_info(r.env, "Selected objective  name:  %.255s\n", r.objname);
        else if (free_rows == 1)
            mps_info(r.env, "Selected objective  name:  %.255s  [1 free row deleted]\n", r.objname);
        else
            mps_info(r.env, "Selected objective  name:  %.255s  [%lld free rows deleted]\n", r.objname,
                     static_cast<long long>(free_rows));
    }
    if (m > 2100000000) return err_print(r.env, 1431);
    if ((st = r.rhs.reserve(r.a, m > 0 ? m : 1)) != 0) return st;
    if ((st = r.rng.reserve(r.a, m > 0 ? m : 1)) != 0) return st;
    if ((st = r.rowmap.reserve(r.a, m > 0 ? m : 1)) != 0) return st;
    r.rhs.n = r.rng.n = r.rowmap.n = m;
    int pos = 0;
    for (int i = 0; i < m; ++i) {
        r.rhs.p[i] = 0.0;
        r.rng.p[i] = 0.0;
        // The other free rows stay in the table, marked -1, so that COLUMNS lines naming them are
        // still accepted. Assembly drops them together with their entries. Senses L, N, G give 0,
        // -1, 1.
        r.rowmap.p[i] = r.sense.p[i] == 'N' ? -1 : pos++;
    }
    clk_charge_env(r.env, static_cast<std::uint64_t>(m));
    return 0;
}

int mps_alloc_columns(mps_reader& r) {
    // The first capacities are at least one. beg gets one element more than the other column
    // arrays throughout, for the end of the last column.
    const std::int64_t c = r.col_first > 0 ? r.col_first : 1;
    const std::int64_t nz = r.nz_first > 1 ? r.nz_first : 1;
    int st = 0;
    for (mps_vec<double>* v : {&r.obj, &r.lb, &r.ub})
        if (st == 0) st = v->reserve(r.a, c);
    if (st == 0) st = r.ctype.reserve(r.a, c);
    if (st == 0) st = r.beg.reserve(r.a, c + 1);
    if (st == 0) st = r.ind.reserve(r.a, nz);
    if (st == 0) st = r.val.reserve(r.a, nz);
    if (st == 0) st = r.cols.off.reserve(r.a, c);
    if (st == 0) st = r.cols.store.reserve(r.a, 17 * c);
    if (st != 0) return st;
    // Column j occupies [beg[j], beg[j + 1]). The first begin is set here, and start_column writes
    // only the ends.
    r.beg.p[0] = 0;
    return 0;
}

// ---------------------------------------------------------------- COLUMNS

namespace {

// Opens a new column with its defaults and makes it the last one. *member receives its position
// among the SOS members, or -1 outside a set.
int start_column(mps_reader& r, const char* name, std::int64_t* member) {
    // The capacity of obj stands for all the column arrays, so they have to grow together. Small
    // arrays double and add one, large ones grow by kColStep, and the size is capped at kIntLimit.
    if (r.obj.n == r.obj.cap) {
        const std::int64_t cap = r.obj.cap;
        const std::int64_t next = cap < kColThreshold ? 2 * cap + 1 : cap + kColStep;
        if (cap >= kIntLimit) return kErrTooBigMps;
        const std::int64_t n = next > kIntLimit ? kIntLimit : next;
        int st = 0;
        for (mps_vec<double>* v : {&r.obj, &r.lb, &r.ub})
            if (st == 0) st = v->reserve(r.a, n);
        if (st == 0) st = r.ctype.reserve(r.a, n);
        if (st == 0) st = r.beg.reserve(r.a, n + 1);
        if (st != 0) return st;
    }
    int st = r.cols.add(r.a, name, kColStep, 17 * kColStep);
    if (st != 0) return st;
    const std::int64_t j = r.obj.n;
    r.obj.p[j] = 0.0;
    r.lb.p[j] = 0.0;
    r.ub.p[j] = 1e20;
    r.ctype.p[j] = r.in_int ? 'B' : 'C';
    // The new column is empty: it ends where the entries so far end. mps_read_columns moves this
    // end with each entry it stores.
    r.beg.p[j + 1] = r.ind.n;
    r.obj.n = r.lb.n = r.ub.n = r.ctype.n = j + 1;
    r.beg.n = j + 2;
    *member = -1;
    // Inside a set the column joins it with weight zero. The weight is filled in later, from the
    // REFROW entry or by counting.
    if (r.in_sos) {
        if ((st = r.sosind.push(r.a, static_cast<int>(j), kNzThreshold, kNzStep, kLongLimit)) != 0) return st;
        if ((st = r.soswt.push(r.a, 0.0, kNzThreshold, kNzStep, kLongLimit)) != 0) return st;
        *member = r.sosind.n - 1;
    }
    return 0;
}

// Integer and SOS regions are two separate switches and may overlap. Opening a region twice or
// closing one that is not open is an error, while an unknown keyword is only warned about.
int read_marker(mps_reader& r, const char* setname, const char* keyword, const char* sostype) {
    if (keyword8(keyword, "'INTORG'")) {
        if (r.in_int) return err_print(r.env, 1480, r.ln());
        r.in_int = true;
    } else if (keyword8(keyword, "'INTEND'")) {
        if (!r.in_int) return err_print(r.env, 1481, r.ln());
        r.in_int = false;
    } else if (keyword8(keyword, "'SOSORG'")) {
        if (r.in_sos) return err_print(r.env, 1482, r.ln());
        // The set has type 1 when the line carries no type field. Otherwise the second character
        // decides, and S1 and S2 are the accepted digits.
        char type = '1';
        if (sostype[0] != '\0') {
            if (sostype[1] != '1' && sostype[1] != '2')
                return err_print(r.env, 1442, r.ln(), sostype[0], sostype[1]);
            type = sostype[1];
        }
        int st = r.sosnames.add(r.a, setname, 100, 1700);
        if (st == 0) st = r.sostype.push(r.a, type, kRowThreshold, kRowStep, kIntLimit);
        // Only the begin of the set is stored. It ends where the next set begins or, for the last
        // one, at the end of the member list.
        if (st == 0) st = r.sosbeg.push(r.a, r.sosind.n, kRowThreshold, kRowStep, kIntLimit);
        if (st != 0) return st;
        r.in_sos = true;
    } else if (keyword8(keyword, "'SOSEND'")) {
        if (!r.in_sos) return err_print(r.env, 1483, r.ln());
        r.in_sos = false;
    } else {
        mps_warn(r.env, "Line %lld:  Unidentified MARKER found. Ignored.\n", r.ln());
    }
    return 0;
}

}  // namespace

int mps_read_columns(mps_reader& r) {
    if (!r.at("COLUMNS")) return err_print(r.env, 1472, r.ln());
    char sostype[3] = "";
    std::int64_t member = -1;  // the SOS membership of the current column
    bool have_column = false;
    while (r.next_data_line()) {
        bool second = false;
        r.f4[0] = r.v2[0] = '\0';
        if (r.fixed) {
            r.fixed_name(4, 12, r.f1);
            r.fixed_name(14, 22, r.f2);
            const char* p = mps_scan_short_name(r.env, r.from_col(22), r.v1, r.cls, r.lineno, &r.trunc);
            // A second pair is read only when the first value stopped at or before its start. A
            // value that runs on into those columns must not be cut up and read as a name.
            if (r.len > 39 && p <= r.line + 39) {
                r.fixed_name(39, 47, r.f4);
                mps_scan_short_name(r.env, r.from_col(47), r.v2, r.cls, r.lineno, &r.trunc);
                second = r.f4[0] != '\0';
            }
        } else {
            const char* p = mps_scan_name(r.env, r.line, r.f1, r.cls, r.lineno, &r.trunc);
            p = mps_scan_name(r.env, p, r.f2, r.cls, r.lineno, &r.trunc);
            p = mps_scan_short_name(r.env, p, r.v1, r.cls, r.lineno, &r.trunc);
            const char* rest = p;
            while (*rest != '\0' && mps_is_blank(static_cast<unsigned char>(*rest))) ++rest;
            // In free format, anything but blanks after the first value starts a second pair.
            second = *rest != '\0';
            if (second) {
                p = mps_scan_name(r.env, p, r.f4, r.cls, r.lineno, &r.trunc);
                mps_scan_short_name(r.env, p, r.v2, r.cls, r.lineno, &r.trunc);
            }
        }
        const char* colname = r.f1;
        const char* rowname = r.f2;
        const char* value = r.v1;
        if (r.f1[0] == 'S' && std::strlen(r.f1) == 2 && keyword8(r.v1, "'MARKER'")) {
            // The SOS form: type, set name, marker, keyword.
            std::memcpy(sostype, r.f1, 3);
            // The fields are shifted so that the line reads like a plain marker line: S1 SET1
            // 'MARKER' 'SOSORG' gives the name SET1, the row 'MARKER' and the value 'SOSORG'. The
            // fourth field is used up by this, so there is no second pair.
            colname = r.f2;
            rowname = r.v1;
            value = r.f4;
            second = false;
        } else {
            // Cleared on each ordinary line, or a later marker without a type field would take
            // over the type of an earlier set.
            sostype[0] = '\0';
        }
        if (!have_column || std::strcmp(colname, r.cols.get(r.ncols() - 1)) != 0) {
            if (keyword8(rowname, "'MARKER'")) {
                int st = read_marker(r, colname, value, sostype);
                if (st != 0) return st;
                continue;
            }
            int st = start_column(r, colname, &member);
            if (st != 0) return st;
            have_column = true;
        }
        const int j = r.ncols() - 1;
        for (int pair = 0; pair < (second ? 2 : 1); ++pair) {
            const char* row = pair == 0 ? rowname : r.f4;
            const char* text = pair == 0 ? value : r.v2;
            // A row name that begins with $ turns the rest of the line into a comment.
            if (row[0] == '$') break;
            // The field is only noted here; assembly prints one warning for the whole file.
            if (text[0] == '\0') r.empty_field = true;
            double v = 0.0;
            int st = mps_parse_number(r.env, text, r.cls, r.lineno, &v);
            if (st != 0) return st;
            // The objective has left the row table, so it must be compared before the lookup,
            // which would report it as unknown. A repeated objective entry replaces the earlier
            // one, whereas a repeated row entry is stored twice and reported by sort_columns.
            if (std::strcmp(row, r.objname) == 0) {
                r.obj.p[j] = v;
            } else {
                const int i = r.rows.find(row);
                if (i < 0) return mps_report_name_error(r.env, 1448, row, r.lineno);
                if ((st = r.ind.push(r.a, i, kNzThreshold, kNzStep, kLongLimit)) != 0) return st;
                if ((st = r.val.push(r.a, v, kNzThreshold, kNzStep, kLongLimit)) != 0) return st;
                r.beg.p[j + 1] = r.ind.n;
            }
            // Tested after both branches, so the reference row may be the objective as well as a
            // row of the table.
            if (r.in_sos && member >= 0 && r.refrow[0] != '\0' && std::strcmp(row, r.refrow) == 0)
                r.soswt.p[member] = v;
        }
    }
    if (r.stream_status != 0) return r.stream_status;
    // Without a reference row the weights count the members of each set from 1: begins 0 and 3
    // with five members give 1 2 3 1 2.
    if (r.sostype.n > 0 && r.refrow[0] == '\0') {
        for (std::int64_t k = 0; k < r.sostype.n; ++k) {
            const std::int64_t end = k + 1 < r.sostype.n ? r.sosbeg.p[k + 1] : r.sosind.n;
            for (std::int64_t m = r.sosbeg.p[k]; m < end; ++m)
                r.soswt.p[m] = static_cast<double>(m - r.sosbeg.p[k] + 1);
        }
    }
    // Column names are not looked up while COLUMNS is read, so the index is built once at the end.
    // Assembly relies on it to find repeated names.
    return r.cols.build_index(r.a);
}

// ---------------------------------------------------------------- driver

int mps_read_full(zlmenv* env, const char* filename, io_stream* s, mps_read_result* out) {
    // Cleared before the other checks, so that the result is empty even when the environment or
    // the stream is refused.
    if (out != nullptr) std::memset(out, 0, sizeof *out);
    if (env_is_valid(env) == 0) return 1002;
    if (s == nullptr || out == nullptr) return 1004;
    mps_reader r;
    r.env = env;
    r.a = env_alloc_of(env);
    r.s = s;
    r.info = param_int(env, kParamReaderInfo) != 0;
    // The read limits are the first capacities, but no more than a small
    // start: the stores grow geometrically, and mapping the full default
    // sizes for every small file costs more than the whole read.
    r.row_first = std::min<std::int64_t>(param_int(env, kParamRowReadLim), kFirstRows);
    r.col_first = std::min<std::int64_t>(param_int(env, kParamColReadLim), kFirstCols);
    r.nz_first = std::min<std::int64_t>(param_long(env, kParamNzReadLim), kFirstNonzeros);
    r.line = static_cast<char*>(mem_alloc(r.a, kMpsLineSize));
    if (r.line == nullptr) return 1001;
    r.line[0] = '\0';
    (void)filename;
    // From here on each path must reach mps_assemble, which frees what the reader holds. The
    // sections are tried in this fixed order. After an error the remaining ones are skipped, and
    // the status goes on to the assembly.
    int st = mps_read_header(r);
    if (st == 0) st = mps_read_rows(r);
    if (st == 0) st = mps_read_cut_rows(r, "USERCUTS");
    if (st == 0) st = mps_read_cut_rows(r, "LAZYCONS");
    if (st == 0) st = mps_select_objective(r);
    if (st == 0) st = mps_alloc_columns(r);
    if (st == 0) st = mps_read_columns(r);
    if (st == 0) st = mps_read_rhs(r);
    if (st == 0) st = mps_read_ranges(r);
    if (st == 0) st = mps_read_bounds(r);
    if (st == 0) st = mps_read_sos(r);
    while (st == 0 && (r.at("QMATRIX") || r.at("QCMATRIX") || r.at("QUADOBJ"))) st = mps_read_quad_section(r);
    if (st == 0) st = mps_read_indicators(r);
    if (st == 0) st = mps_read_pwl(r);
    // A file that simply stops is accepted with a warning. Another line left over here is a
    // section out of place or unknown and gives 1462. A read error is returned before either.
    if (st == 0 && !r.at("ENDATA")) {
        if (r.stream_status != 0)
            st = r.stream_status;
        else if (!r.at_end())
            st = err_print(env, 1462, r.ln());
        else
            mps_warn(env, "Warning, line %lld:  'ENDATA' missing.\n", r.ln());
    }
    return mps_assemble(r, st, out);
}

// The driver's record is written only after a complete read; on an error it keeps what it held. A
// negative qnz in it on entry is refused with 1003.
int mps_read(zlmenv* env, const char* filename, io_stream* s, problem_file_data* out) {
    mps_read_result res;
    const std::int64_t qnz_hint = out != nullptr ? out->qnz : 0;
    if (out != nullptr && qnz_hint < 0) return 1003;
    int st = mps_read_full(env, filename, s, &res);
    if (st != 0) return st;
    // The quadratic constraints become a set before the hand-over, so that the set moves to the
    // driver with the rest of the data. If that fails, the whole result is freed here.
    const problem_file_data& d = res.data;
    // QCMATRIX lists the whole matrix: every off-diagonal pair twice.
    if (res.nqc > 0 && (st = fmt_qconstrs_to_set(env, res.qc, res.nqc, 1, d.ncols, &res.data.qconstrs)) != 0) {
        mps_read_result_free(env, &res);
        return st;
    }
    problem_file_data_hand_over(&res.data, out);
    // The data part is empty after the hand-over, so this frees only the names and the staged
    // quadratic constraints.
    mps_read_result_free(env, &res);
    return 0;
}

}  // namespace zelmo
