// Solution and MIP-start XML readers. They drive expat themselves: names are
// compared byte for byte (no namespace processing, so "zelmo:variable" is
// not "variable"), attribute values are taken as written (no variable
// expansion), and the parser allocates through the environment's
// allocator. The first error of a read ends it; nothing is handed out
// after one.
#include <expat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/formats.hpp"
#include "formats/mps/mps_scan.hpp"
#include "formats/xml/solxml.hpp"
#include "io/io.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Bytes asked for in one read, which is also the size of the buffer in parse_stream; it must stay
// within int, since XML_Parse takes its length as one.
constexpr std::size_t kChunk = 10000;
// Warnings printed per read. With 23 warnings, 20 are printed and parse_stream ends with "3
// warnings not printed."
constexpr int kWarnLimit = 20;
// A MIP-start entry without a value: the infinity bound, "no value".
constexpr double kNoValue = 1e20;

// ---------------------------------------------------------------- parser frame

// What both readers share: the parser, the status of the read (its first
// error), the scanners' character classes and the warning counter.
struct reader_base {
    zlmenv* env;
    // Set only while parse_stream runs, and null again afterwards; line_of and fail need it, so
    // they may be called only during a parse.
    XML_Parser parser;
    // 0 while all is well. Both start handlers test it first, because expat may still deliver some
    // callbacks after the parser has been stopped.
    int status;
    // Counts the suppressed warnings too, so that their number can be reported at the end.
    std::int64_t warnings;
    mps_char_class cls;
};

// The line expat is at now, so inside a handler it is the line of the element being handled.
std::int64_t line_of(const reader_base* r) {
    return static_cast<std::int64_t>(XML_GetCurrentLineNumber(r->parser));
}

// Keeps the first error and stops the parse: a later element's success must
// not clear an error that has already been printed.
void fail(reader_base* r, int status) {
    if (r->status == 0) r->status = status;
    // XML_FALSE makes the stop final. XML_Parse then returns an error of its own, which
    // parse_stream does not print because status is already set.
    XML_StopParser(r->parser, XML_FALSE);
}

// The format attribute lets the compiler check the arguments. The names in the messages are
// limited to 255 bytes, which keeps a message within the 512-byte buffer.
void warn(reader_base* r, const char* format, ...) __attribute__((format(printf, 2, 3)));
void warn(reader_base* r, const char* format, ...) {
    if (r->warnings++ >= kWarnLimit) return;
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    mps_warn(r->env, "%s", text);
}

// A size of 0 is raised to 1, so that a null result can only mean that memory ran out, which is
// how expat takes it.
void* XMLCALL tls_malloc(size_t n) { return mem_tls_malloc(n != 0 ? n : 1); }
// Expat expects the semantics of realloc, where a null pointer means a new block; that case is
// routed to tls_malloc.
void* XMLCALL tls_realloc(void* p, size_t n) { return p == nullptr ? tls_malloc(n) : mem_tls_realloc(p, n != 0 ? n : 1); }
void XMLCALL tls_free(void* p) {
    if (p != nullptr) mem_tls_free(p);
}

// Expat passes attributes as name, value, name, value and a closing null, hence the step of two.
// The returned text belongs to the parser and is valid only during the handler call, so whatever
// must outlive it has to be copied, as read_header does with the solution name.
const char* attr_of(const XML_Char** attrs, const char* name) {
    for (const XML_Char** p = attrs; p[0] != nullptr; p += 2)
        if (std::strcmp(p[0], name) == 0) return p[1];
    return nullptr;
}

// Feeds the stream to the parser in chunks; the handlers see the reader
// through the parser's user data.
int parse_stream(reader_base* r, io_stream* s, XML_StartElementHandler on_start, XML_EndElementHandler on_end,
                 void* user) {
    zlmenv* env = r->env;
    char* buf = static_cast<char*>(mem_env_alloc(env, kChunk));
    if (buf == nullptr) return ZLMERR_NO_MEMORY;
    // Expat's memory functions take no context argument, so the environment's allocator is
    // installed for the thread. The parser must be created, used and freed between this swap and
    // the restore, or its blocks would go back to a different allocator.
    mem_allocator* saved = mem_tls_swap(env_alloc_of(env));
    static const XML_Memory_Handling_Suite suite = {tls_malloc, tls_realloc, tls_free};
    r->parser = XML_ParserCreate_MM(nullptr, &suite, nullptr);
    if (r->parser == nullptr) {
        mem_tls_restore(saved);
        mem_free_env(env, &buf);
        return ZLMERR_NO_MEMORY;
    }
    XML_SetUserData(r->parser, user);
    XML_SetElementHandler(r->parser, on_start, on_end);
    // Makes expat pass the parser itself as the handlers' first argument; the handlers fetch their
    // reader from it with XML_GetUserData.
    XML_UseParserAsHandlerArg(r->parser);
    for (;;) {
        const std::size_t n = io_stream_read(buf, 1, kChunk, s);
        int err = 0;
        io_stream_error(s, &err);
        // Checked before parsing, so the bytes of a failed read are never parsed and a read error
        // is not mistaken for a document that ends too early.
        if (err != 0) {
            if (r->status == 0) r->status = ZLMERR_FILE_IO;
            break;
        }
        int eof = 0;
        io_stream_eof(s, &eof);
        // The final call is made even with 0 bytes, since only then can expat tell that the
        // document is incomplete. An empty stream therefore ends as a parse error, not as a
        // successful read of nothing.
        const bool last = n == 0 || eof != 0;
        if (XML_Parse(r->parser, buf, static_cast<int>(n), last ? 1 : 0) == XML_STATUS_ERROR) {
            // If status is set, a handler stopped the parse and its error stands; only errors that
            // expat found itself are printed here.
            if (r->status == 0) {
                const XML_Error code = XML_GetErrorCode(r->parser);
                r->status = err_print(env, ZLMERR_XMLPARSE, static_cast<long long>(line_of(r)), XML_ErrorString(code));
            }
            break;
        }
        if (r->status != 0 || last) break;
    }
    if (r->warnings > kWarnLimit)
        mps_warn(env, "%lld warnings not printed.\n", static_cast<long long>(r->warnings - kWarnLimit));
    // Must come before the restore, because freeing the parser runs tls_free on the allocator
    // installed above.
    XML_ParserFree(r->parser);
    r->parser = nullptr;
    mem_tls_restore(saved);
    mem_free_env(env, &buf);
    return r->status;
}

// The column (row) an entry names: its name when the problem has names of
// that kind, else its index; -1 drops the entry (warned, or silently when it
// has neither). An index that does not parse ends the read.
struct name_index {
    std::int32_t count;
    // Null when the problem has no names or no objects of this kind; entries are then identified
    // by index alone. When it is set, sorted is set too.
    const char* const* names;
    std::int32_t* sorted;
    std::int32_t last_hit;
};

// Whether the problem's name written would be the entry's name: the
// writer cuts a name after 255 bytes, so a longer name comes back as its
// beginning.
bool written_as(const char* problem_name, const char* entry_name) {
    // Expat has already decoded the entities in the entry's name, so both names are escaped again
    // and compared in cut form. A problem name of 60 double quotes is written as 43 of them, as 43
    // times 6 is 258 and the first total to reach 255; read back and escaped again, those 43 give
    // the same text. Names that differ only behind the cut also match, so a match proves nothing
    // without the index.
    char a[kSolxmlNameCut + 8], b[kSolxmlNameCut + 8];
    solxml_escape(problem_name != nullptr ? problem_name : "", a);
    solxml_escape(entry_name, b);
    return std::strcmp(a, b) == 0;
}

// A plain decimal index in range, else -1 (nothing printed).
std::int32_t plain_index(const char* text, std::int32_t count) {
    // The range test after every digit also prevents overflow: v is below count, thus below 2^31,
    // before it is multiplied by 10. With count 12, "11" gives 11, "12" gives -1 at its second
    // digit, and "+3", " 3" and an empty text give -1.
    std::int64_t v = 0;
    const char* p = text;
    if (*p == '\0') return -1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v >= count) return -1;
    }
    return *p == '\0' ? static_cast<std::int32_t>(v) : -1;
}

// A result of -1 means either that the entry is dropped or that the read has failed; callers
// return at once in both cases, and base.status tells them apart. A result of 0 or more is below
// ix->count and can index the per-object arrays directly.
int identify(reader_base* r, name_index* ix, const char* name, const char* index, const char* what,
             const char* kind) {
    // An entry whose index names a column (row) that writes as the entry's
    // name is that column (row): the files this library writes carry both,
    // and the name alone is ambiguous where names repeat, or lost where the
    // writer cut a long one. Any other entry is identified by its name.
    if (name != nullptr && ix->names != nullptr && index != nullptr) {
        // plain_index prints nothing and cannot fail the read, because a malformed or outdated
        // index does no harm while the name can still decide.
        const std::int32_t j = plain_index(index, ix->count);
        if (j >= 0 && written_as(ix->names[j], name)) return j;
    }
    if (name != nullptr && ix->names != nullptr) {
        // From here on the index attribute is ignored: if the name is unknown, the entry is
        // dropped even when its index would be in range.
        const std::int32_t j = mps_find_name(r->env, ix->names, name, ix->sorted, ix->count, &ix->last_hit);
        if (j < 0) warn(r, "Warning, line %lld: '%.255s' is not a %s.\n", static_cast<long long>(line_of(r)), name, what);
        return j;
    }
    // Reached when the entry has no name or the problem has none to compare with, so without an
    // index nothing is left to identify it.
    if (index == nullptr) return -1;
    int v = 0;
    if (int rc = mps_parse_int(r->env, index, r->cls, line_of(r), 1, &v); rc != 0) {
        fail(r, rc);
        return -1;
    }
    // The bound on every array access made with the result; a number that parses but lies outside
    // is only a warning, unlike one that does not parse.
    if (v < 0 || v >= ix->count) {
        warn(r, "Warning, line %lld: %s index '%lld' out of range.\n", static_cast<long long>(line_of(r)), kind,
             static_cast<long long>(v));
        return -1;
    }
    return v;
}

// names is set only after the sorted index exists, so identify can take a non-null names as proof
// that a search by name is possible. With n 0 the names are ignored.
int index_init(zlmenv* env, name_index* ix, std::int32_t n, const char* const* names) {
    *ix = name_index{n, nullptr, nullptr, -1};
    if (names == nullptr || n <= 0) return 0;
    ix->sorted = mps_sorted_index(env_alloc_of(env), n, names, clk_current(env));
    if (ix->sorted == nullptr) return ZLMERR_NO_MEMORY;
    ix->names = names;
    return 0;
}

// ---------------------------------------------------------------- solution reader

struct entry_set {
    // Entries for one kind of object, all arrays being indexed by column or row. values holds a
    // column's value or a row's slack, second a column's reduced cost or a row's dual.
    name_index ix;
    double* values;
    double* second;
    std::int32_t* status;
    std::int8_t* seen;
    // How many entries carried each attribute; solxml_read only asks whether a count is above
    // zero, to decide which arrays the caller gets.
    std::int32_t n_status, n_first, n_second;
};

struct sol_reader {
    reader_base base;
    entry_set cols;
    entry_set rows;
    // in_first is true inside the first ZELMOSolution only. The other two can be switched on only
    // while it is, which is how the entries of later solutions are skipped.
    bool in_variables, in_rows, in_first;
    std::int32_t solutions;
};

// On failure the arrays allocated so far stay in the set, and the caller must still run set_free
// on it.
int set_create(zlmenv* env, entry_set* e, std::int32_t n, const char* const* names) {
    *e = entry_set{};
    if (int rc = index_init(env, &e->ix, n, names); rc != 0) return rc;
    e->values = mem_env_alloc_array<double>(env, n);
    e->second = mem_env_alloc_array<double>(env, n);
    e->status = mem_env_alloc_array<std::int32_t>(env, n);
    e->seen = mem_env_alloc_array<std::int8_t>(env, n);
    if (e->values == nullptr || e->second == nullptr || e->status == nullptr || e->seen == nullptr)
        return ZLMERR_NO_MEMORY;
    // These are the results for objects the file does not list: 0.0 for both numbers and status 0.
    for (std::int32_t k = 0; k < n; ++k) {
        e->values[k] = e->second[k] = 0.0;
        e->status[k] = 0;
        e->seen[k] = 0;
    }
    return 0;
}

void set_free(zlmenv* env, entry_set* e) {
    mem_free_env(env, &e->ix.sorted);
    mem_free_env(env, &e->values);
    mem_free_env(env, &e->second);
    mem_free_env(env, &e->status);
    mem_free_env(env, &e->seen);
}

// The position in the table is the code: LL 0, BS 1, UL 2, SB 3. The comparison is exact, so "bs"
// gives -1, which read_entry treats as an error.
int basis_code(const char* text) {
    static const char* const kCodes[4] = {"LL", "BS", "UL", "SB"};
    for (int k = 0; k < 4; ++k)
        if (std::strcmp(text, kCodes[k]) == 0) return k;
    return -1;
}

// Everything is parsed before anything is stored, so an entry that fails leaves the set unchanged.
// For example, a variable with value="2.5" and status="BS" stores 2.5, second 0.0 and status 1,
// and raises n_first and n_status but not n_second.
void read_entry(sol_reader* r, entry_set* e, const XML_Char** attrs, bool column) {
    reader_base* b = &r->base;
    const char* first = attr_of(attrs, column ? "value" : "slack");
    const char* second = attr_of(attrs, column ? "reducedCost" : "dual");
    const char* name = attr_of(attrs, "name");
    const char* stat = attr_of(attrs, "status");
    const std::int32_t j = identify(b, &e->ix, name, attr_of(attrs, "index"), column ? "variable" : "constraint",
                                    column ? "Variable" : "Constraint");
    // An entry that names no known object is skipped before its numbers are parsed, so bad numbers
    // in it do not end the read.
    if (j < 0) return;
    double v1 = 0.0, v2 = 0.0;
    int rc = first != nullptr ? mps_parse_number(b->env, first, b->cls, line_of(b), &v1) : 0;
    if (rc == 0 && second != nullptr) rc = mps_parse_number(b->env, second, b->cls, line_of(b), &v2);
    if (rc != 0) return fail(b, rc);
    // -1 marks a listed entry without a status, as opposed to the 0 of an object that is not
    // listed.
    int code = -1;
    if (stat != nullptr && (code = basis_code(stat)) < 0)
        return fail(b, err_print(b->env, ZLMERR_BAD_INDICATOR, static_cast<long long>(line_of(b)), stat));
    e->n_first += first != nullptr;
    e->n_second += second != nullptr;
    e->n_status += stat != nullptr;
    // A repetition is only warned about and then replaces the earlier entry as a whole: an
    // attribute missing from the later one resets its number to 0.0 or its status to -1.
    if (e->seen[j] != 0) {
        if (name != nullptr && e->ix.names != nullptr)
            warn(b, "Warning, line %lld: repeated entry for '%.255s'.\n", static_cast<long long>(line_of(b)), name);
        else
            warn(b, "Warning, line %lld: repeated entry for index %lld.\n", static_cast<long long>(line_of(b)),
                 static_cast<long long>(j));
    }
    e->seen[j] = 1;
    e->status[j] = code;
    e->values[j] = v1;
    e->second[j] = v2;
}

void XMLCALL sol_start(void* parser, const XML_Char* name, const XML_Char** attrs) {
    // The first argument is the parser, not the reader, because of XML_UseParserAsHandlerArg.
    auto* r = static_cast<sol_reader*>(XML_GetUserData(static_cast<XML_Parser>(parser)));
    if (r->base.status != 0) return;
    if (r->in_variables && std::strcmp(name, "variable") == 0) {
        read_entry(r, &r->cols, attrs, true);
    } else if (r->in_rows && std::strcmp(name, "constraint") == 0) {
        read_entry(r, &r->rows, attrs, false);
    } else if (r->in_first && std::strcmp(name, "variables") == 0) {
        r->in_variables = true;
    } else if (r->in_first && std::strcmp(name, "linearConstraints") == 0) {
        r->in_rows = true;
    } else if (std::strcmp(name, "ZELMOSolution") == 0) {
        // Later solutions are only counted; since in_first stays false for them, their sections
        // are never entered.
        if (r->solutions == 0) r->in_first = true;
        ++r->solutions;
    }
}

void XMLCALL sol_end(void* parser, const XML_Char* name) {
    auto* r = static_cast<sol_reader*>(XML_GetUserData(static_cast<XML_Parser>(parser)));
    if (std::strcmp(name, "variables") == 0) r->in_variables = false;
    else if (std::strcmp(name, "linearConstraints") == 0) r->in_rows = false;
    else if (std::strcmp(name, "ZELMOSolution") == 0) r->in_first = false;
}

// Hands an array out when it was given (taking it from the set).
template <class T>
void hand_out(T** from, T** to, bool given) {
    // Clearing the source moves ownership to the caller: set_free, which runs after every read,
    // would otherwise free an array already handed out. An array that was not given stays in the
    // set and is freed there.
    if (given) {
        *to = *from;
        *from = nullptr;
    }
}

// ---------------------------------------------------------------- MIP-start reader

struct mst_reader {
    reader_base base;
    name_index ix;
    // Doubles as the test for a repeated column. The positions count from the beginning of the
    // index and value arrays, not from the beginning of the start.
    std::int64_t* slot;  // per column: its entry's position in the current start, -1
    mipstarts_data* out;
    // Kept for the whole stream, not per start: only the first start is required to open with a
    // header. header_in_current is the flag that is reset for each start.
    int header_state;    // 0 before the first header, 1 after it, 2 after a missing one
    bool in_solution, in_variables, header_in_current;
};

constexpr int kHeaderNone = 0;
constexpr int kHeaderSeen = 1;
constexpr int kHeaderMissing = 2;

// Geometric growth: entries by 1.2 plus 10, starts by doubling plus one.
int grow_entries(zlmenv* env, mipstarts_data* d) {
    // Grows while one slot is still free, so capacity 10 grows at the tenth entry. From 0 the
    // capacities run 10, 22, 36.
    if (d->entry_count + 1 < d->entry_cap) return 0;
    const std::int64_t cap = d->entry_cap + d->entry_cap / 5 + 10;
    auto* ind = static_cast<std::int32_t*>(mem_env_realloc(env, d->index, sizeof(std::int32_t) * static_cast<std::size_t>(cap)));
    if (ind == nullptr) return ZLMERR_NO_MEMORY;
    d->index = ind;
    auto* val = static_cast<double*>(mem_env_realloc(env, d->value, sizeof(double) * static_cast<std::size_t>(cap)));
    if (val == nullptr) return ZLMERR_NO_MEMORY;
    d->value = val;
    // Raised only after both arrays have grown; if the second fails, the old and smaller capacity
    // is still true of both.
    d->entry_cap = cap;
    return 0;
}

int grow_starts(zlmenv* env, mipstarts_data* d) {
    if (d->start_count < d->start_cap) return 0;
    // Computed in 64 bits because doubling could overflow the 32-bit capacity. From 0 the
    // capacities run 1, 3, 7, 15.
    const std::int64_t cap64 = 2 * static_cast<std::int64_t>(d->start_cap) + 1;
    if (cap64 > 0x7fffffff) return ZLMERR_NO_MEMORY;
    const auto cap = static_cast<std::size_t>(cap64);
    void* p;
    if ((p = mem_env_realloc(env, d->begin, cap * sizeof(std::int64_t))) == nullptr) return ZLMERR_NO_MEMORY;
    // Each moved block is stored at once, so that the record holds no stale pointer if a later
    // array fails to grow. start_cap changes last, when all four arrays have the new size.
    d->begin = static_cast<std::int64_t*>(p);
    if ((p = mem_env_realloc(env, d->effort, cap * sizeof(std::int32_t))) == nullptr) return ZLMERR_NO_MEMORY;
    d->effort = static_cast<std::int32_t*>(p);
    if ((p = mem_env_realloc(env, d->write_level, cap * sizeof(std::int32_t))) == nullptr) return ZLMERR_NO_MEMORY;
    d->write_level = static_cast<std::int32_t*>(p);
    if ((p = mem_env_realloc(env, d->names, cap * sizeof(char*))) == nullptr) return ZLMERR_NO_MEMORY;
    d->names = static_cast<char**>(p);
    d->start_cap = static_cast<std::int32_t>(cap);
    return 0;
}

// Opens a start at the current end of the entries. Resetting slot walks only the entries of the
// previous start, not all columns, and must happen before start_count is raised, as start_count -
// 1 still means the previous start there. Two starts with 3 and 2 entries give begin 0 and 3 and
// an entry_count of 5.
void begin_start(mst_reader* r) {
    mipstarts_data* d = r->out;
    if (int rc = grow_starts(r->base.env, d); rc != 0) return fail(&r->base, rc);
    // The previous start's columns have no entry in this one.
    if (d->start_count > 0)
        for (std::int64_t k = d->begin[d->start_count - 1]; k < d->entry_count; ++k) r->slot[d->index[k]] = -1;
    const std::int32_t a = d->start_count++;
    d->begin[a] = d->entry_count;
    // Effort 0 and write level 1 are what a start without a header keeps.
    d->effort[a] = 0;
    d->write_level[a] = 1;
    // Growing leaves new slots uninitialised, and mipstarts_data_free frees the name of every
    // counted start, so this must be null before anything can fail.
    d->names[a] = nullptr;
    r->in_solution = true;
    r->header_in_current = false;
}

void read_header(mst_reader* r, const XML_Char** attrs) {
    reader_base* b = &r->base;
    mipstarts_data* d = r->out;
    r->header_state = kHeaderSeen;
    // Only a start's first header counts: a second one would otherwise put
    // the names and levels out of step with the starts.
    if (r->header_in_current) return;
    r->header_in_current = true;
    const std::int32_t a = d->start_count - 1;
    // The same defaults as in begin_start, used for an attribute that the header lacks.
    int effort = 0, level = 1;
    const char* e = attr_of(attrs, "MIPStartEffortLevel");
    const char* l = attr_of(attrs, "writeLevel");
    // Both levels are parsed before either is stored; the second is not tried once the first has
    // failed.
    int rc = e != nullptr ? mps_parse_int(b->env, e, b->cls, line_of(b), 1, &effort) : 0;
    if (rc == 0 && l != nullptr) rc = mps_parse_int(b->env, l, b->cls, line_of(b), 1, &level);
    if (rc != 0) return fail(b, rc);
    d->effort[a] = effort;
    d->write_level[a] = level;
    if (const char* name = attr_of(attrs, "solutionName"); name != nullptr) {
        const std::size_t len = std::strlen(name);
        // A copy owned by the record, as the attribute text does not outlive this handler call.
        d->names[a] = static_cast<char*>(mem_env_alloc(b->env, len + 1));
        if (d->names[a] == nullptr) return fail(b, ZLMERR_NO_MEMORY);
        std::memcpy(d->names[a], name, len + 1);
    }
}

void read_variable(mst_reader* r, const XML_Char** attrs) {
    reader_base* b = &r->base;
    mipstarts_data* d = r->out;
    const char* name = attr_of(attrs, "name");
    const std::int32_t j = identify(b, &r->ix, name, attr_of(attrs, "index"), "variable", "Variable");
    if (j < 0) return;
    // Stands when the entry has no value attribute; the entry is still recorded, so the column is
    // listed in the start.
    double v = kNoValue;
    if (const char* text = attr_of(attrs, "value"); text != nullptr) {
        if (int rc = mps_parse_number(b->env, text, b->cls, line_of(b), &v); rc != 0) return fail(b, rc);
    }
    // A column appears at most once per start: a repetition overwrites the value in place, keeps
    // the original position and adds no entry. A repetition without a value attribute overwrites
    // with kNoValue.
    if (r->slot[j] >= 0) {
        if (name != nullptr && r->ix.names != nullptr)
            warn(b, "Warning, line %lld: repeated entry for '%.255s'.\n", static_cast<long long>(line_of(b)), name);
        else
            warn(b, "Warning, line %lld: repeated entry for variable index %lld.\n",
                 static_cast<long long>(line_of(b)), static_cast<long long>(j));
        d->value[r->slot[j]] = v;
        return;
    }
    if (int rc = grow_entries(b->env, d); rc != 0) return fail(b, rc);
    // Set only after the arrays have room, so slot never refers to a position that was not
    // written.
    r->slot[j] = d->entry_count;
    d->index[d->entry_count] = j;
    d->value[d->entry_count] = v;
    ++d->entry_count;
}

void XMLCALL mst_start(void* parser, const XML_Char* name, const XML_Char** attrs) {
    auto* r = static_cast<mst_reader*>(XML_GetUserData(static_cast<XML_Parser>(parser)));
    if (r->base.status != 0 || r->header_state == kHeaderMissing) return;
    // Within a solution, any element that comes before the stream's first header ends the read, so
    // the entries of the first start are never taken without one. Once a header has been seen this
    // test no longer fires, and a later start may go without.
    if (r->in_solution && r->header_state == kHeaderNone && std::strcmp(name, "header") != 0) {
        r->header_state = kHeaderMissing;
        return fail(&r->base, err_print(r->base.env, ZLMERR_XMLPARSE, static_cast<long long>(line_of(&r->base)),
                                        "header section is missing"));
    }
    // Tested first because in_solution is also true inside the variables section; a variable
    // element outside that section falls through and is ignored.
    if (r->in_variables && std::strcmp(name, "variable") == 0) {
        read_variable(r, attrs);
    } else if (r->in_solution) {
        if (std::strcmp(name, "header") == 0) read_header(r, attrs);
        else if (std::strcmp(name, "variables") == 0) r->in_variables = true;
    } else if (std::strcmp(name, "ZELMOSolution") == 0) {
        begin_start(r);
    }
}

// Clears the flags without testing status, which is harmless as mst_start does nothing after an
// error. The start itself needs no closing, since its end is the next start's begin or
// entry_count.
void XMLCALL mst_end(void* parser, const XML_Char* name) {
    auto* r = static_cast<mst_reader*>(XML_GetUserData(static_cast<XML_Parser>(parser)));
    if (std::strcmp(name, "variables") == 0) r->in_variables = false;
    else if (std::strcmp(name, "ZELMOSolution") == 0) r->in_solution = false;
}

int check_args(zlmenv* env, io_stream* s, std::int32_t ncols, std::int32_t nrows, const void* out) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (s == nullptr || out == nullptr) return ZLMERR_NULL_POINTER;
    if (ncols < 0 || nrows < 0) return ZLMERR_BAD_ARGUMENT;
    return 0;
}

}  // namespace

// The file is read into two private sets, and the arrays move to out only when the whole stream
// has parsed; after an error in reading, every pointer in out is null. The arrays that were handed
// out belong to the caller.
int solxml_read(zlmenv* env, io_stream* s, std::int32_t ncols, std::int32_t nrows, const char* const* colnames,
                const char* const* rownames, solxml_result* out) {
    if (int rc = check_args(env, s, ncols, nrows, out); rc != 0) return rc;
    *out = solxml_result{};
    // Zeroing the reader also zeroes the row set, so the set_free calls at the end see null
    // pointers when creating the column set has already failed.
    sol_reader r{};
    r.base.env = env;
    mps_build_char_class(r.base.cls);
    int rc = set_create(env, &r.cols, ncols, colnames);
    if (rc == 0) rc = set_create(env, &r.rows, nrows, rownames);
    if (rc == 0) rc = parse_stream(&r.base, s, sol_start, sol_end, &r);
    if (rc == 0) {
        hand_out(&r.cols.values, &out->x, r.cols.n_first > 0);
        hand_out(&r.cols.second, &out->dj, r.cols.n_second > 0);
        hand_out(&r.rows.values, &out->slack, r.rows.n_first > 0);
        hand_out(&r.rows.second, &out->pi, r.rows.n_second > 0);
        // Both status arrays are given or neither. If only columns carried a status, rstat is
        // still handed out, with -1 for listed rows and 0 for the others.
        const bool stats = r.cols.n_status + r.rows.n_status > 0;
        hand_out(&r.cols.status, &out->cstat, stats);
        hand_out(&r.rows.status, &out->rstat, stats);
        if (r.solutions > 1) mps_warn(env, "Warning: more than one solution read, only first one processed.\n");
    }
    set_free(env, &r.cols);
    set_free(env, &r.rows);
    return rc;
}

// env must be the environment used for the read, as the arrays were allocated through it.
void solxml_result_free(zlmenv* env, solxml_result* r) {
    mem_free_env(env, &r->cstat);
    mem_free_env(env, &r->rstat);
    mem_free_env(env, &r->x);
    mem_free_env(env, &r->slack);
    mem_free_env(env, &r->dj);
    mem_free_env(env, &r->pi);
}

// Appends to out directly and does not clear it first, so the caller must pass a consistent
// record, such as one that is all zero. Starts read before an error remain in it and are released
// with mipstarts_data_free.
int mipstarts_read(zlmenv* env, io_stream* s, std::int32_t ncols, const char* const* colnames,
                   mipstarts_data* out) {
    if (int rc = check_args(env, s, ncols, 0, out); rc != 0) return rc;
    mst_reader r{};
    r.base.env = env;
    r.out = out;
    mps_build_char_class(r.base.cls);
    int rc = index_init(env, &r.ix, ncols, colnames);
    if (rc == 0 && (r.slot = mem_env_alloc_array<std::int64_t>(env, ncols)) == nullptr) rc = ZLMERR_NO_MEMORY;
    // The rc test in the condition keeps the loop from touching slot when its allocation failed.
    for (std::int32_t j = 0; rc == 0 && j < ncols; ++j) r.slot[j] = -1;
    if (rc == 0) rc = parse_stream(&r.base, s, mst_start, mst_end, &r);
    mem_free_env(env, &r.slot);
    mem_free_env(env, &r.ix.sorted);
    return rc;
}

// The names go first, since they are reached through the names array. Resetting the record
// afterwards leaves it empty, ready for another read or a second call.
void mipstarts_data_free(zlmenv* env, mipstarts_data* d) {
    for (std::int32_t a = 0; d->names != nullptr && a < d->start_count; ++a) mem_free_env(env, &d->names[a]);
    mem_free_env(env, &d->begin);
    mem_free_env(env, &d->effort);
    mem_free_env(env, &d->write_level);
    mem_free_env(env, &d->names);
    mem_free_env(env, &d->index);
    mem_free_env(env, &d->value);
    *d = mipstarts_data{};
}

}  // namespace zelmo
