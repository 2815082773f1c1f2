// Line-oriented record files read by name (basis files, priority orders,
// solution-pool filters): a NAME line, record lines that begin with white
// space, and a line that ends the records and should begin with ENDATA.
// Comment lines ("*" or a control byte first) and blank lines may stand
// anywhere. One warning counter serves a whole read: the first twenty
// warnings are printed, the rest summed up at the end.
#pragma once

#include <cstdint>

#include "formats/mps/mps_scan.hpp"

struct zlmiodevice;

namespace zelmo {

struct zlmenv;
struct io_stream;

struct recfile_reader {
    zlmenv* env;
    io_stream* stream;
    char* line;                // kMpsLineSize bytes
    std::int64_t lineno;       // physical lines read so far
    std::int64_t length;       // bytes of the current line
    std::int64_t warnings;     // shared by the scanners and the reader
    int status;                // the first error of the read
    bool at_end;               // end of input (or an error) reached
    mps_char_class cls;
};

// Opens a record file for reading in the file encoding, compression
// recognised from the content: the caller's buffer when one is given (a
// negative length counts as 0), else the named file (with ext appended when
// the name alone cannot be opened).
int recfile_open_input(zlmenv* env, const char* filename, const void* buffer, std::int64_t length, const char* ext,
                       io_stream** s);
// Opens a record file for writing in the file encoding: the named file, or
// the caller's device with the compression the name's suffix selects. A
// file that cannot be created prints 1422.
int recfile_open_output(zlmenv* env, const char* filename, zlmiodevice* dev, io_stream** s);
// Closes the stream; the first of rc and the close's status.
int recfile_close_stream(zlmenv* env, io_stream* s, int rc);

// Whether each of the n names reads back from a record file as the name of
// its object alone: one field (not empty, no blank or control byte), within
// the 255 bytes the reader keeps, and unlike every other name of the list in
// those bytes. 0 when they do; otherwise the name is printed on the error
// channel with what the file cannot hold (kind: "Column", "Row"; file: "a
// basis file", ...) and the code is returned negated, already printed: 1222
// for names alike, 1003 for a name the fields cannot hold. NULL names (none
// at all) pass.
int recfile_check_names(zlmenv* env, const char* kind, const char* file, std::int64_t n, const char* const* names);

// Allocates the line buffer; 1001.
int recfile_open(zlmenv* env, io_stream* s, recfile_reader* r);
void recfile_close(recfile_reader* r);
// Reads the NAME line: 0, the line reader's error, or 1441 printed with the
// current line count ("Line %lld: No NAME section").
int recfile_name_line(recfile_reader* r);
// Advances to the next record line: 1 with r->line holding it, 0 when the
// records end (r->line then holds the line that ended them, empty at the end
// of input; r->status holds a read error).
int recfile_next_record(recfile_reader* r);
// Advances to the next line of any kind (files whose records begin at the
// first byte): 1 with r->line holding it, 0 at the end of input (r->status
// holds a read error).
int recfile_next_line(recfile_reader* r);
// 1 when the line that ended the records begins with ENDATA (any case).
bool recfile_saw_endata(const recfile_reader* r);
// Counts a warning and prints it while fewer than twenty came before.
void recfile_warn(recfile_reader* r, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints "%lld warnings not printed." when more than twenty were counted.
void recfile_warn_summary(recfile_reader* r);
// 1 when text begins with keyword, letters compared without case.
bool recfile_keyword(const char* text, const char* keyword);

}  // namespace zelmo
