// Internal to the MPS writers: the state of one write, the number forms and
// the section writers that the problem writer and the dual writer share.
#pragma once

#include <cstdint>

#include "formats/mps/mps.hpp"

namespace zelmo {

struct detclock;
struct mem_allocator;

// Width of the number fields.
inline constexpr int kMpsLongWidth = 23;
inline constexpr int kMpsShortWidth = 12;

// Number text into buf (at least 40 bytes): the full-precision form
// (longnum) or the short form, not padded. A non-finite value is written
// "?" (long) or "Infinity"/"NaN" (short), and *status becomes 1650 when
// datacheck is nonzero. Returns the text length.
int mps_format_number(char* buf, int datacheck, int longnum, int* status, double value);

// Names of one kind: the given array, or generated letter + number from 1.
struct mps_name_list {
    const char* const* names;
    char letter;
    const char* get(std::int64_t i, char* scratch) const;
};

struct mps_writer {
    zlmenv* env = nullptr;
    mem_allocator* a = nullptr;
    io_stream* s = nullptr;
    detclock* counter = nullptr;
    int width = 8;
    int longnum = 1;
    int datacheck = 0;
    bool pair = false;
    int status = 0;  // first failure
    char* pad1 = nullptr;
    char* pad2 = nullptr;
    char line[2400];
    int len = 0;

    // Line building; emit() writes the line and starts a new one.
    void put(const char* text);
    void put_n(const char* text, int n);
    void put_padded(const char* name);
    void put_number(double v);
    void emit();
    void text(const char* t) {
        put(t);
        emit();
    }
};

// Set the width from the names and allocate the pad buffers; 0 or 1001.
int mps_writer_start(mps_writer& w, zlmenv* env, io_stream* s);
void mps_writer_finish(mps_writer& w);

// Section pieces shared with the dual writer.
void mps_write_row_record(mps_writer& w, char sense, const char* name);
// Entries (first name, second name, value) of one group, paired by the
// writer's rule; a group always ends with a complete line.
struct mps_entry_group {
    mps_writer& w;
    bool open = false;
    explicit mps_entry_group(mps_writer& writer) : w(writer) {}
    void add(const char* first, const char* second, double value);
    void close();
};
// The bound records of a (lower, upper) pair for one column.
void mps_write_bound_pair(mps_writer& w, const char* setname, const char* col, double lb, double ub);

}  // namespace zelmo
