// Internal to the MPS reader: the line context and working data shared by
// the section routines, growable arrays and the name pool with its hash
// index.
#pragma once

#include <cstdint>
#include <cstring>

#include "formats/mps/mps.hpp"
#include "formats/mps/mps_scan.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

inline constexpr int kErrNoMemoryMps = 1001;
inline constexpr int kErrTooBigMps = 1012;
// Marks a row without an indicator.
inline constexpr int kNoIndicator = -2100000000;

// A growable array through the environment's allocator. Below the
// threshold the capacity grows to 2n + 1, above it by the fixed step, so
// that huge files do not double their largest arrays.
template <class T>
struct mps_vec {
    T* p = nullptr;
    std::int64_t n = 0;
    std::int64_t cap = 0;

    int reserve(mem_allocator* a, std::int64_t need) {
        if (need <= cap) return 0;
        if (static_cast<std::uint64_t>(need) > UINT64_MAX / 2 / sizeof(T)) return kErrNoMemoryMps;
        const std::uint64_t bytes = static_cast<std::uint64_t>(need) * sizeof(T);
        void* q = p != nullptr ? mem_realloc(a, p, bytes) : mem_alloc(a, bytes);
        if (q == nullptr) return kErrNoMemoryMps;
        p = static_cast<T*>(q);
        cap = need;
        return 0;
    }
    int grow(mem_allocator* a, std::int64_t threshold, std::int64_t step, std::int64_t limit) {
        if (cap >= limit) return kErrTooBigMps;
        std::int64_t next = cap < threshold ? 2 * cap + 1 : cap + step;
        if (next > limit) next = limit;
        return reserve(a, next);
    }
    int push(mem_allocator* a, const T& v, std::int64_t threshold, std::int64_t step, std::int64_t limit) {
        if (n == cap) {
            int st = grow(a, threshold, step, limit);
            if (st != 0) return st;
        }
        p[n++] = v;
        return 0;
    }
    // Shrinks the allocation to exactly the count (at least one element)
    // and hands it over.
    T* take(mem_allocator* a) {
        T* out = p;
        if (out != nullptr && n < cap) {
            void* q = mem_realloc(a, out, static_cast<std::uint64_t>(n > 0 ? n : 1) * sizeof(T));
            if (q != nullptr) out = static_cast<T*>(q);
        }
        p = nullptr;
        n = cap = 0;
        return out;
    }
    void release(mem_allocator* a) {
        if (p != nullptr) mem_free(a, p);
        p = nullptr;
        n = cap = 0;
    }
};

// Names in one growing store, addressed by offset, with an open-addressing
// hash index built on demand. Among equal names the index finds the first.
struct mps_name_pool {
    mps_vec<char> store;
    mps_vec<std::int64_t> off;
    int* slots = nullptr;  // entry + 1, 0 for an empty slot
    std::int64_t nslots = 0;

    int count() const { return static_cast<int>(off.n); }
    const char* get(std::int64_t i) const { return store.p + off.p[i]; }
    int add(mem_allocator* a, const char* name, std::int64_t name_step, std::int64_t byte_step);
    int build_index(mem_allocator* a);
    int find(const char* name) const;
    void erase(std::int64_t i);
    void release(mem_allocator* a);
    // Pointer array and packed store of exact size; the pool keeps nothing.
    int take(mem_allocator* a, char*** names, char** store_out);
};

std::uint64_t mps_hash_name(const char* s);

// The line context and working data of one read.
struct mps_reader {
    zlmenv* env = nullptr;
    mem_allocator* a = nullptr;
    io_stream* s = nullptr;
    char* line = nullptr;
    std::int64_t len = 0;
    unsigned char cls[256];
    std::int64_t lineno = 0;
    std::int64_t trunc = 0;
    int stream_status = 0;
    bool info = true;  // informational lines on the results channel
    // Names with embedded blanks in ROWS switch the name fields of the
    // later sections to the classic fixed columns (5-12, 15-22, 40-47).
    bool fixed = false;

    char f1[kMpsNameSize], f2[kMpsNameSize], f3[kMpsNameSize], f4[kMpsNameSize];
    char v1[kMpsShortSize], v2[kMpsShortSize];
    char probname[kMpsNameSize] = "";
    char objname[kMpsNameSize] = "";
    char rhsname[kMpsNameSize] = "";
    char rngname[kMpsNameSize] = "";
    char bndname[kMpsNameSize] = "";
    char refrow[kMpsNameSize] = "";

    int objsense = 1;
    double objconst = 0.0;
    bool empty_field = false;

    // Rows: ordinary rows [0, n_ord), user cuts [n_ord, uc_end), lazy
    // constraints [uc_end, nrows).
    mps_name_pool rows;
    mps_vec<char> sense;
    int n_ord = 0, uc_end = 0;
    mps_vec<double> rhs, rng;
    mps_vec<int> rowmap;
    int nranged = 0;

    // Columns and the matrix by columns (row positions in the row table).
    mps_name_pool cols;
    mps_vec<double> obj, lb, ub;
    mps_vec<std::int64_t> beg;
    mps_vec<char> ctype;
    mps_vec<int> ind;
    mps_vec<double> val;
    bool in_int = false, in_sos = false;

    // Special ordered sets.
    mps_name_pool sosnames;
    mps_vec<char> sostype;
    mps_vec<std::int64_t> sosbeg;
    mps_vec<int> sosind;
    mps_vec<double> soswt;

    // Quadratic objective (column form, both triangles).
    std::int64_t qnz = 0;
    std::int64_t* qmatbeg = nullptr;
    int* qmatcnt = nullptr;
    int* qmatind = nullptr;
    double* qmatval = nullptr;

    // Quadratic constraints: row position, quadratic triplets.
    mps_vec<int> qc_row;
    mps_vec<std::int64_t> qc_beg;  // count + 1
    mps_vec<int> qc_i, qc_j;
    mps_vec<double> qc_v;

    // Indicators per row.
    int* indcol = nullptr;
    int* indtype = nullptr;
    int nind = 0;

    // Piecewise-linear records.
    pwl_read_record* pwl = nullptr;
    int npwl = 0;

    // Capacity settings.
    std::int64_t row_first = 30000, col_first = 60000, nz_first = 250000;

    int ncols() const { return static_cast<int>(obj.n); }
    int nrows() const { return rows.count(); }

    // Reads the next line; 1 when it is a data line (starts with a blank).
    // Otherwise the line (a header, or empty at the end) stays.
    int next_line();
    int next_data_line() { return next_line() && mps_is_blank(static_cast<unsigned char>(line[0])); }
    bool at(const char* header) const;  // the line begins with the header, either case
    // The name in columns [start, end) of the line (0-based), blanks at
    // both ends removed; and the text from a column on.
    void fixed_name(int start, int end, char* dest) const;
    const char* from_col(int col) const { return line + (col < len ? col : len); }
    bool at_end() const { return line[0] == '\0'; }
    long long ln() const { return static_cast<long long>(lineno); }
    // Scans the pairs of a COLUMNS/RHS/RANGES line after the first two
    // fields; see mps_read.cpp.
};

// Growth steps of the working arrays.
inline constexpr std::int64_t kRowThreshold = 29999, kRowStep = 30000;
inline constexpr std::int64_t kColThreshold = 59999, kColStep = 60000;
inline constexpr std::int64_t kNzThreshold = 249999, kNzStep = 250000;
inline constexpr std::int64_t kIntLimit = 2147483647;
inline constexpr std::int64_t kLongLimit = INT64_MAX;

bool mps_prefix_nocase(const char* text, const char* prefix);

// Section routines; each returns 0 or the reader's error status.
int mps_read_header(mps_reader& r);
int mps_read_rows(mps_reader& r);
int mps_read_cut_rows(mps_reader& r, const char* section);
int mps_select_objective(mps_reader& r);
int mps_alloc_columns(mps_reader& r);
int mps_read_columns(mps_reader& r);
int mps_read_rhs(mps_reader& r);
int mps_read_ranges(mps_reader& r);
int mps_read_bounds(mps_reader& r);
int mps_read_sos(mps_reader& r);
int mps_read_quad_section(mps_reader& r);
int mps_read_indicators(mps_reader& r);
int mps_read_pwl(mps_reader& r);
// The assembly after the last section: fills out and frees the reader's
// data; on failure (status nonzero on entry or during assembly) frees all.
int mps_assemble(mps_reader& r, int status, mps_read_result* out);
void mps_reader_free(mps_reader& r);

}  // namespace zelmo
