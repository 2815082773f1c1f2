// Problem-file drivers: detect the kind of a problem file, open it, run its
// reader and build the problem; pick the writer from a type text or name.
#include "io/problem_file.hpp"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "io/stream.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Hidden parameters the drivers read.
constexpr int kParamExpectedCols = 1047;
constexpr int kParamExpectedRows = 1046;
constexpr int kParamExpectedNz = 1048;
constexpr int kParamExpectedQnz = 4002;
constexpr int kParamLpReader = 1152;
constexpr int kParamPerturbSeed = 1108;
constexpr int kParamPermuteSeed = 1088;
constexpr int kParamAdvind = 1001;

// Folds ASCII letters only and ignores the process locale, so file types match the same way
// everywhere.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The type text begins with the pattern, letters compared without case.
bool type_prefix(const char* type, const char* pattern) {
    // Extra characters after the pattern are accepted, so "mpsx" matches "MPS". A type shorter
    // than the pattern fails, and an empty type matches none.
    for (; *pattern; ++pattern, ++type)
        if (*type == '\0' || lower(*type) != lower(*pattern)) return false;
    return true;
}

// The length is passed in so that the test can end before a compression suffix, which is still
// part of the string.
bool ends_nocase(const char* name, std::size_t len, const char* ext) {
    const std::size_t m = std::strlen(ext);
    if (len < m) return false;
    for (std::size_t i = 0; i < m; ++i)
        if (lower(name[len - m + i]) != lower(ext[i])) return false;
    return true;
}

struct kind_info {
    char kind;
    // Nonzero for kinds read through a character encoding; 0 makes the driver open the file with
    // kNoEncoding, so its bytes arrive unchanged.
    int text;
    // The extension tried when the name as given can't be opened. It is null for an unknown kind,
    // which turns the retry off.
    const char* ext;
};

kind_info info_of(char kind) {
    switch (kind) {
        case 'l': return {'l', 1, ".lp"};
        case 'm': return {'m', 1, ".mps"};
        case 's': return {'s', 0, ".sav"};
        case 'n': return {'n', 1, ".net"};
        default: return {'?', 0, nullptr};
    }
}

char kind_from_type(const char* type) {
    if (type_prefix(type, "LP")) return 'l';
    if (type_prefix(type, "MPS")) return 'm';
    if (type_prefix(type, "SAV")) return 's';
    if (type_prefix(type, "MIN") || type_prefix(type, "NET")) return 'n';
    return '?';
}

char kind_from_name(const char* name) {
    if (name == nullptr) return '?';
    std::size_t len = 0, suffix = 0;
    io_split_compression_suffix(name, &len, &suffix);
    // Judges the name without its compression suffix: "x.mps.gz" has length 8 and suffix 3, so the
    // first 5 characters, "x.mps", decide.
    const std::size_t l = len - suffix;
    if (l > 2 && ends_nocase(name, l, ".LP")) return 'l';
    if (l > 3) {
        if (ends_nocase(name, l, ".MPS") || ends_nocase(name, l, ".QPS")) return 'm';
        if (ends_nocase(name, l, ".SAV")) return 's';
        if (ends_nocase(name, l, ".NET") || ends_nocase(name, l, ".MIN")) return 'n';
    }
    return '?';
}

int sav_version() {
    return sav_file_version();
}

void warn(zlmenv* env, const char* text) {
    // Going through "%s" prints percent signs in the text as they stand. Without an environment
    // there is no channel and nothing is printed.
    if (env != nullptr) chan_print(env, env->channel[kChanWarning], "%s", text);
}

void free_block(mem_allocator* a, void* p) {
    if (p != nullptr) mem_free(a, p);
}

// Detection streams: a failure to open one only means it is absent, so
// they open without an environment (nothing is printed).
io_stream* open_detect_path(zlmenv* env, const char* name, const char* encoding, const char* ext) {
    // The result stays null when the open fails or there is no name, and io_detect_file_kind skips
    // a null stream.
    io_stream* s = nullptr;
    if (name != nullptr)
        io_open_stream(env_alloc_of(env), nullptr, name, nullptr, nullptr, nullptr, nullptr, "rb",
                       ext, 0, nullptr, encoding, kCompressAuto, &s);
    return s;
}

io_stream* open_detect_memory(zlmenv* env, const void* block, std::int64_t len,
                              const char* encoding) {
    io_stream* s = nullptr;
    io_open_stream(env_alloc_of(env), nullptr, nullptr, block, nullptr, nullptr, nullptr, nullptr,
                   nullptr, static_cast<std::uint64_t>(len), nullptr, encoding, kCompressAuto, &s);
    return s;
}

// Steps 6 and 7 of reading: problem name, perturbation, permutation.
int finish_read(zlmenv* env, zlmlp* lp, const char* filename, int status) {
    // An earlier failure passes straight through, so read_whole can call this without testing the
    // status first. The perturbation runs before the permutation, and so sees columns and rows in
    // file order.
    if (status != 0) return status;
    char* name = nullptr;
    int st = enc_from_latin1(env, filename, &name);
    if (st != 0) return st;
    st = lp_set_probname(env, lp, name);
    if (st != 0) return st;
    if (io_param_int(env, kParamPerturbSeed, 0) > 0)
        lp_perturb_data(env, lp);
    if (io_param_int(env, kParamPermuteSeed, 0) > 0)
        st = prob_permute(env, lp);
    return st;
}

// The network reader fills a network object, not a linear problem, so a temporary one is read,
// copied into lp and freed. It is freed on a failed read too, and the converted name is released
// on every path after its creation.
int read_network(zlmenv* env, zlmlp* lp, const char* filename, io_stream* s) {
    char* name = nullptr;
    int st = enc_from_latin1(env, filename, &name);
    if (st != 0) return st;
    zlmnet* net = net_create(env, &st, name);
    if (net != nullptr) {
        st = net_read_stream(env, net, filename, s);
        if (st == 0) st = lp_copy_net_to_lp(env, lp, net);
        net_free(env, &net);
    }
    mem_free(env_alloc_of(env), name);
    return st;
}

// Networks bypass the core routine, because they share none of its problem_file_data steps.
int read_opened(zlmenv* env, zlmlp* lp, const char* filename, io_stream* s, char kind) {
    if (kind == 'n') return read_network(env, lp, filename, s);
    return io_read_problem_core(env, nullptr, lp, filename, s, kind, 0);
}

// A read replaces the problem whole or not at all: it builds into a spare
// problem, which takes the problem's place only once every step succeeded.
int read_whole(zlmenv* env, zlmlp* lp, const char* filename, const char* probname, io_stream* s,
               char kind) {
    int st = 0;
    zlmlp* spare = lp_read_scratch(env, lp, &st);
    if (st != 0) return st;
    // No spare with a zero status is a valid answer; the read then goes directly into lp.
    zlmlp* into = spare != nullptr ? spare : lp;
    st = read_opened(env, into, filename, s, kind);
    st = finish_read(env, into, probname, st);
    // The status is handed over along with the spare, so lp_read_finish must be called on failure
    // as well, otherwise the spare would be left behind.
    return spare != nullptr ? lp_read_finish(env, lp, &spare, st) : st;
}

// A missing ctype counts as all continuous, and collections that exist but are empty don't count
// against it. One column type other than 'C' is enough to make the answer false.
bool all_continuous(const problem_file_data& d) {
    if (d.nsos > 0) return false;
    if (d.indicators != nullptr && d.indicators->count > 0) return false;
    if (d.usercuts != nullptr && d.usercuts->count > 0) return false;
    if (d.lazy != nullptr && d.lazy->count > 0) return false;
    if (d.ctype != nullptr)
        for (int j = 0; j < d.ncols; ++j)
            if (d.ctype[j] != 'C') return false;
    return true;
}

int add_rows(zlmenv* env, zlmlp* lp, row_collector* rc,
             int (*fn)(zlmenv*, zlmlp*, int, std::int64_t, const double*, const char*,
                       const std::int64_t*, const int*, const double*, char**)) {
    if (rc == nullptr || rc->count <= 0) return 0;
    // begin holds count + 1 entries, the last being the total number of coefficients. Rows of 3
    // and 2 entries give 0, 3, 5, so 5 is passed as the total.
    return fn(env, lp, rc->count, rc->begin[rc->count], rc->rhs, rc->sense, rc->begin, rc->index,
              rc->value, rc->names);
}

// Build steps after a successful reader run.
int build_problem(zlmenv* env, zlmlp* lp, char kind, problem_file_data& d) {
    // A reader may supply a type array even if every column is continuous. Dropping it here skips
    // mip_copy_ctype below, so no integer data is attached. Kind 's' is exempt and keeps its types
    // as stored.
    if (kind != 's' && all_continuous(d)) {
        mem_allocator* a = env_alloc_of(env);
        // Each pointer is nulled as it is freed, which matters because io_free_problem_data later
        // goes through the same fields.
        mem_free_and_null(a, &d.ctype);
        mem_free_and_null(a, &d.sos_type);
        mem_free_and_null(a, &d.sos_beg);
        mem_free_and_null(a, &d.sos_ind);
        mem_free_and_null(a, &d.sos_wt);
        // With the arrays gone the count must be 0 too, or the set step below would use them.
        d.nsos = 0;
    }
    int st = lp_copy_lp(env, lp, d.ncols, d.nrows, d.objsense, d.obj, d.rhs, d.sense, d.matbeg,
                        d.matcnt, d.matind, d.matval, d.lb, d.ub, d.rngval, d.colname, d.rowname);
    if (st != 0) return st;
    if ((st = lp_set_objoffset(env, lp, d.objconst)) != 0) return st;
    if ((st = lp_copy_objname(env, lp, d.objname)) != 0) return st;
    if (d.ctype != nullptr) {
        if ((st = mip_copy_ctype(env, lp, d.ctype)) != 0) return st;
    }
    if (d.nsos > 0) {
        st = mip_copy_sos(env, lp, d.nsos, d.nsos_members, d.sos_type, d.sos_beg, d.sos_ind,
                          d.sos_wt, d.sos_name);
        if (st != 0) return st;
    }
    if ((st = add_rows(env, lp, d.usercuts, mip_add_usercuts)) != 0) return st;
    if ((st = add_rows(env, lp, d.lazy, mip_add_lazy)) != 0) return st;
    if (d.qnz > 0) {
        // Quadratic terms come in one of two forms: a matrix in column arrays, or the single array
        // qsep. The presence of qmatbeg decides.
        if (d.qmatbeg != nullptr) {
            st = qp_copy_quad(env, lp, d.qmatbeg, d.qmatcnt, d.qmatind, d.qmatval);
        } else {
            st = qp_copy_qpsep(env, lp, d.qsep);
        }
        if (st != 0) return st;
    }
    if (d.qconstrs != nullptr) {
        if ((st = qcp_copy_qconstrs(env, lp, d.qconstrs, 1)) != 0) return st;
        // The type is set again after constraints of a new class have been attached; the indicator
        // block below does the same.
        lp_set_type(lp);
    }
    if (d.indicators != nullptr) {
        row_collector* rc = d.indicators;
        for (int i = 0; i < rc->count; ++i) {
            // begin[i] and begin[i + 1] delimit the row's entries in the shared index and value
            // arrays, so the row passes pointers moved by b and the difference as its length.
            const std::int64_t b = rc->begin[i];
            const int type = rc->ind_type[i];
            // The sign of the stored type carries the complemented flag and its size carries the
            // type itself: -3 is passed as flag 1 and type 3, while 3 gives flag 0 and type 3.
            st = ind_add(env, lp, rc->ind_column[i], type < 0 ? 1 : 0,
                         static_cast<int>(rc->begin[i + 1] - b), rc->rhs[i], rc->sense[i],
                         rc->index + b, rc->value + b, type < 0 ? -type : type,
                         rc->names != nullptr ? rc->names[i] : nullptr);
            // Whatever sign ind_add used, the error leaves here as a negative code.
            if (st != 0) return -std::abs(st);
        }
        lp_set_type(lp);
    }
    if ((st = io_add_pwl_records(env, lp, d.npwl, d.pwl)) != 0) return st;
    // The basis comes last, once everything else is in the model, and needs both status arrays.
    // Failing to load it is only a warning: the problem itself is complete, so the result is still
    // 0.
    if (d.cstat != nullptr && d.rstat != nullptr) {
        st = lp_copy_base(env, lp, d.cstat, d.rstat);
        if (st != 0) {
            warn(env, "Warning:  File contains basis.  Basis not loaded.\n");
        } else {
            warn(env, "Warning:  File contains basis.  Basis is loaded.\n");
            if (io_param_int(env, kParamAdvind, 1) == 0)
                warn(env, "Warning:  Advanced indicator is not set.\n");
        }
    }
    return 0;
}

}  // namespace

// count must match the array, because x and y are separate blocks owned by each record and have to
// go before the array that points to them.
void io_free_pwl_records(zlmenv* env, int count, pwl_read_record** records) {
    if (records == nullptr || *records == nullptr) return;
    mem_allocator* a = env_alloc_of(env);
    for (int i = 0; i < count; ++i) {
        mem_free_and_null(a, &(*records)[i].x);
        mem_free_and_null(a, &(*records)[i].y);
    }
    mem_free_and_null(a, records);
}

// Releases everything a reader may have allocated, at whatever point it stopped; fields it never
// filled are null and are skipped.
void io_free_problem_data(zlmenv* env, problem_file_data* d) {
    mem_allocator* a = env_alloc_of(env);
    void* blocks[] = {d->obj,     d->rhs,      d->sense,    d->matbeg,   d->matcnt,  d->matind,
                      d->matval,  d->lb,       d->ub,       d->rngval,   d->objname, d->colname,
                      d->colstore, d->rowname, d->rowstore, d->ctype,    d->sos_type, d->sos_beg,
                      d->sos_ind, d->sos_wt,   d->sos_name, d->sos_store, d->qmatbeg, d->qmatcnt,
                      d->qmatind, d->qmatval,  d->qsep,     d->cstat,    d->rstat};
    for (void* p : blocks) free_block(a, p);
    io_free_pwl_records(env, d->npwl, &d->pwl);
    // The list holds addresses of the fields, so that rowcoll_free gets the pointer variable
    // itself and not a copy of it.
    for (row_collector** rc : {&d->usercuts, &d->lazy, &d->indicators}) {
        if (*rc != nullptr) rowcoll_free(env, rc);
    }
    if (d->qconstrs != nullptr) qcp_free_qconstrs(env, &d->qconstrs);
    // Clearing the struct drops the stale pointers and counts, so a second call finds nothing to
    // free.
    std::memset(d, 0, sizeof *d);
}

// Readers keep variable names in these records, so the names are resolved here, after the columns
// exist in lp. The loop stops at the first failure, and records added before it remain in lp.
int io_add_pwl_records(zlmenv* env, zlmlp* lp, int count, pwl_read_record* records) {
    for (int i = 0; i < count; ++i) {
        pwl_read_record& r = records[i];
        int x = -1, y = -1;
        // Both the status and the index are checked, as x keeps its -1 if the lookup doesn't set
        // it.
        if (lp_find_colname(env, lp, r.x_name, &x) != 0 || x < 0) {
            chan_print(env, env->channel[kChanError],
                       "Error: variable name %s in piecewise liner expression %s is not found.\n",
                       r.x_name, r.name);
            return kErrNameNotFound;
        }
        if (lp_find_colname(env, lp, r.y_name, &y) != 0 || y < 0) {
            chan_print(env, env->channel[kChanError],
                       "Error: variable name %s in piecewise linear expression %s is not found.\n",
                       r.y_name, r.name);
            return kErrNameNotFound;
        }
        // The y column is passed before the x column, and both are plain ints, so swapping them
        // would compile unnoticed.
        int st = pwl_add(env, lp, y, x, r.count, r.x, r.slope_before, r.slope_after, r.y, r.name);
        if (st != 0) return st;
    }
    return 0;
}

// Evidence is taken in order of trust: the given type, then the name's extension, then the
// content. A given type is final, so an unknown one gives '?' without a look at the file. Either
// stream may be null, which skips its test.
int io_detect_file_kind(zlmenv* env, const char* filename, const char* filetype,
                        io_stream* raw, io_stream* text, char* kind, int* is_text,
                        const char** default_ext) {
    char k = '?';
    int status = 0;
    if (filetype != nullptr) {
        k = kind_from_type(filetype);
    } else {
        k = kind_from_name(filename);
        if (k == '?' && raw != nullptr) {
            if (sav_probe(env, raw) == 1) {
                k = 's';
            } else {
                // The probe has moved the stream, and the second test has to see the first byte
                // again.
                status = io_stream_rewind(raw);
                if (status == 0) {
                    signed char n = 0;
                    // The first byte is read as the length of a text that follows. As a signed
                    // char it is at most 127 and so fits head, and bytes of 128 and up come out
                    // negative and are refused. At least 5 is needed for the comparison to stay
                    // within the bytes read.
                    if (io_stream_read(&n, 1, 1, raw) == 1 && n >= 5) {
                        char head[128];
                        if (io_stream_read(head, 1, static_cast<std::size_t>(n), raw) ==
                                static_cast<std::size_t>(n) &&
                            std::strncmp(head, "ZELMO", 5) == 0)
                            k = 's';
                    }
                }
            }
        }
        // The last resort is the first character of the decoded text. A stream that can't be
        // rewound is passed over without an error, leaving the kind unknown.
        if (status == 0 && k == '?' && text != nullptr && io_stream_rewind(text) == 0) {
            int cp = 0;
            status = io_read_char(text, &cp);
            if (status == 0) {
                // An empty input has no first character and is an error. The newline, code 10,
                // must be tested before the rule for control characters below 32, or it would mean
                // 's'. So "Minimize" gives 'l' and "NAME" gives 'm'. Any other character leaves
                // '?', which io_read_problem_core later refuses.
                if (cp < 0) status = kErrBadFiletype;
                else if (cp == '\n') k = 'l';
                else if (cp < 32) k = 's';
                else if (cp == ' ' || cp == 'M' || cp == '\\' || cp == 'm') k = 'l';
                else if (cp == '*' || cp == 'N' || cp == 'n') k = 'm';
            }
        }
    }
    // The outputs are set on failure too, so a caller has to check the status before using the
    // kind.
    const kind_info info = info_of(k);
    *kind = info.kind;
    if (is_text != nullptr) *is_text = info.text;
    if (default_ext != nullptr) *default_ext = info.ext;
    return status;
}

// Runs the reader for the kind into a problem_file_data, then builds lp from it. The struct starts
// zeroed and is freed on both exits, so readers may stop at any point and leave their partial data
// in it.
int io_read_problem_core(zlmenv* env, zlmchannel* prompt, zlmlp* lp, const char* filename,
                         io_stream* s, char kind, int force) {
    problem_file_data d{};
    d.hint_cols = io_param_int(env, kParamExpectedCols, -1);
    // Size hints come from parameters, and a negative value, the default, selects a fixed guess:
    // 100 columns, 100 rows and 500 entries.
    if (d.hint_cols < 0) d.hint_cols = 100;
    d.hint_rows = io_param_int(env, kParamExpectedRows, -1);
    if (d.hint_rows < 0) d.hint_rows = 100;
    d.hint_nz = io_param_long(env, kParamExpectedNz, -1);
    if (d.hint_nz < 0) d.hint_nz = 500;
    // Names are estimated at 17 bytes each, 1700 for 100 columns. The cast comes first because the
    // product can exceed an int: 17 times 200 million is 3.4 billion.
    d.hint_colname_bytes = 17 * static_cast<std::int64_t>(d.hint_cols);
    d.hint_rowname_bytes = 17 * static_cast<std::int64_t>(d.hint_rows);
    // This field has two uses: it goes in as a size hint, and build_problem reads it as the number
    // of quadratic entries. A reader therefore has to replace it with the real count, 0 included.
    d.qnz = io_param_long(env, kParamExpectedQnz, -1);
    if (d.qnz < 0) d.qnz = 200;
    int st;
    switch (kind) {
        case 'l':
            // A nonzero force selects lpfile_read whatever the parameter says.
            if (force || io_param_int(env, kParamLpReader, 0) == 0)
                st = lpfile_read(env, prompt, filename, s, &d);
            else
                st = lpfile_read_grammar(env, prompt, filename, s, &d);
            break;
        case 'm':
            st = mps_read(env, filename, s, &d);
            break;
        case 's': {
            const int version = sav_version();
            // Two binary layouts share this kind. If the probe accepts the stream, sav_read_file
            // fills lp directly and build_problem is skipped; otherwise sav_read_problem fills the
            // struct like the text readers do.
            if (version >= 1 && sav_probe(env, s) == 1) {
                // The probe has consumed the start of the stream, so both branches rewind before
                // reading.
                st = io_stream_rewind(s);
                if (st == 0)
                    st = sav_read_file(env, lp, s);
                io_free_problem_data(env, &d);
                return st;
            }
            st = io_stream_rewind(s);
            if (st == 0)
                st = sav_read_problem(env, filename, s, &d);
            break;
        }
        default:
            st = kErrBadFiletype;
    }
    // Building happens only after a complete read, and the data is released whatever the outcome.
    if (st == 0) st = build_problem(env, lp, kind, d);
    io_free_problem_data(env, &d);
    return st;
}

namespace {

// Damaged gzip or bzip2 data shows as 1426 like any low-level I/O fault;
// naming the file and the likely cause first makes the error actionable.
// compression is the stream's kind, or 0 when no stream was opened (the
// name's suffix decides then).
int note_compressed_fault(zlmenv* env, const char* filename, int compression, int st) {
    // Both signs are checked, because a negative code marks an error that has already been
    // reported. The status is returned unchanged, so this can wrap any return value.
    if (st != kErrFileIo && st != -kErrFileIo) return st;
    if (compression == 0 && filename != nullptr) compression = io_split_compression_suffix(filename, nullptr, nullptr);
    if ((compression == kCompressGzip || compression == kCompressBzip2) && env != nullptr)
        chan_print(env, env->channel[kChanError], "'%s': corrupt or truncated compressed file.\n",
                   filename != nullptr ? filename : "");
    return st;
}

}  // namespace

// Opens the file up to three times: twice to find out what it is, as raw bytes and as decoded
// text, and once to read it with the encoding and extension that the kind calls for. With a given
// type the detection streams are not needed and are not opened.
int io_readcopyprob(zlmenv* env, zlmlp* lp, const char* filename, const char* filetype) {
    char kind = '?';
    int is_text = 0;
    const char* ext = nullptr;
    int st;
    if (filetype != nullptr) {
        st = io_detect_file_kind(env, filename, filetype, nullptr, nullptr, &kind, &is_text, &ext);
    } else {
        // The raw stream also tries the name with ".sav" added, so "model" can be recognised
        // through "model.sav". The text stream tries just the name itself.
        io_stream* raw = open_detect_path(env, filename, kNoEncoding, ".sav");
        io_stream* text = open_detect_path(env, filename, io_param_file_encoding(env), nullptr);
        st = io_detect_file_kind(env, filename, nullptr, raw, text, &kind, &is_text, &ext);
        io_stream_close(env_alloc_of(env), &text);
        io_stream_close(env_alloc_of(env), &raw);
    }
    // No stream is at hand here, so 0 is passed and the name's suffix decides whether to mention
    // compression.
    if (st != 0) return note_compressed_fault(env, filename, 0, st);
    io_stream* s = nullptr;
    // The null allocator makes io_open_stream use the environment's. Passing env lets a failed
    // open be reported, unlike in the detection opens.
    st = io_open_stream(nullptr, env, filename, nullptr, nullptr, nullptr, nullptr, "rb", ext, 0,
                        nullptr, is_text ? io_param_file_encoding(env) : kNoEncoding, kCompressAuto, &s);
    if (st != 0) return note_compressed_fault(env, filename, 0, st);
    st = read_whole(env, lp, filename, filename, s, kind);
    // Has to be fetched before the close, which releases the stream.
    const int compression = io_stream_compression(s);
    const int cst = io_stream_close(env_alloc_of(env), &s);
    // The read error takes precedence; the close status counts only after a good read.
    return note_compressed_fault(env, filename, compression, st != 0 ? st : cst);
}

// Reads from the caller's block; filename is never opened and serves just for detection by
// extension and as the problem's name.
int io_readcopyprob_mem(zlmenv* env, zlmlp* lp, const char* filename, const void* data,
                        std::int64_t length, const char* filetype) {
    if (length < 0) length = 0;
    static const char empty = 0;
    // io_open_stream picks its source by the first pointer that isn't null, so a null block would
    // not count as memory at all. The address of a static byte with length 0 stands for empty
    // input instead.
    const void* block = data != nullptr ? data : &empty;
    if (data == nullptr) length = 0;
    char kind = '?';
    int is_text = 0;
    const char* ext = nullptr;
    io_stream* raw = open_detect_memory(env, block, length, kNoEncoding);
    io_stream* text = open_detect_memory(env, block, length, io_param_file_encoding(env));
    int st = io_detect_file_kind(env, filename, filetype, raw, text, &kind, &is_text, &ext);
    io_stream_close(env_alloc_of(env), &text);
    io_stream_close(env_alloc_of(env), &raw);
    if (st != 0) return st;
    io_stream* s = nullptr;
    st = io_open_stream(nullptr, env, nullptr, block, nullptr, nullptr, nullptr, nullptr, nullptr,
                        static_cast<std::uint64_t>(length), nullptr,
                        is_text ? io_param_file_encoding(env) : kNoEncoding, kCompressAuto, &s);
    if (st != 0) return st;
    st = read_whole(env, lp, filename != nullptr ? filename : "", filename, s, kind);
    const int cst = io_stream_close(env_alloc_of(env), &s);
    // As with files, a close error shows only if the read succeeded.
    return st != 0 ? st : cst;
}

// Takes the type from filetype or, if that is null, from the name's last extension. Neither is
// checked against the known types here; write_by_type does that.
int io_writer_type(const char* filename, const char* filetype, char out[4]) {
    const char* t;
    std::size_t n;
    if (filetype != nullptr) {
        t = filetype;
        n = std::strlen(filetype);
    } else {
        std::size_t len = 0, suffix = 0;
        io_split_compression_suffix(filename, &len, &suffix);
        // For "model.mps.gz" the length is 12 and the suffix 3, so the search starts at 9, stops
        // at 6 just after the point, and yields "mps".
        const std::size_t l = len - suffix;
        // The text after the last "." before any compression suffix.
        std::size_t dot = l;
        while (dot > 0 && filename[dot - 1] != '.') --dot;
        // A name without a point has no type. The same holds for a null name, whose length is 0,
        // so it is never read.
        if (dot == 0) return kErrBadFiletype;
        t = filename + dot;
        n = l - dot;
    }
    // out holds three characters and the terminator. This also rejects a point in a directory
    // name: "dir.x/model" gives "x/model", which has 7 characters.
    if (n > 3) return kErrBadFiletype;
    std::memcpy(out, t, n);
    out[n] = '\0';
    return 0;
}

static int write_by_type(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev,
                         const char* filetype) {
    // chg_flush has to succeed before any writer runs, and its error is returned ahead of any
    // complaint about name or type.
    int st = chg_flush(env, lp);
    if (st != 0) return st;
    // The name is required for a device as well, because the type may come from it and the writers
    // receive it too.
    if (filename == nullptr) return kErrNoFilename;
    char type[4];
    st = io_writer_type(filename, filetype, type);
    if (st != 0) return st;
    // type holds at most three characters, so the three-letter patterns match exactly, while "LP"
    // also accepts a third letter. "RLP" and "ALP" don't begin with "LP", so the order of the
    // tests doesn't matter.
    if (type_prefix(type, "MPS"))
        return mps_write(env, lp, filename, dev, 0);
    // These two types share the MPS writer and differ from "MPS" only in the last argument, 1 in
    // place of 0.
    if (type_prefix(type, "RMP") || type_prefix(type, "REW"))
        return mps_write(env, lp, filename, dev, 1);
    if (type_prefix(type, "LP"))
        return lpfile_write(env, lp, filename, dev, 0, 0);
    if (type_prefix(type, "RLP"))
        return lpfile_write(env, lp, filename, dev, 1, 0);
    if (type_prefix(type, "ALP"))
        return lpfile_write(env, lp, filename, dev, 2, 0);
    if (type_prefix(type, "SAV")) {
        // The other writers take the device as an argument and get null for a plain file; this
        // format has a separate function for each target.
        if (dev != nullptr)
            return sav_write_problem_dev(env, lp, filename, dev);
        return sav_write_problem_file(env, lp, filename);
    }
    return kErrBadFiletype;
}

int io_writeprob(zlmenv* env, zlmlp* lp, const char* filename, const char* filetype) {
    // The null device tells write_by_type to write to the named file.
    return write_by_type(env, lp, filename, nullptr, filetype);
}

int io_writeprob_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev,
                     const char* filetype) {
    // Has to be refused here, since a null device would otherwise select writing to the file
    // called filename.
    if (dev == nullptr) return kErrNullPointer;
    return write_by_type(env, lp, filename, dev, filetype);
}

}  // namespace zelmo
