// The LP writer: the names of each mode (the model's own made safe for the
// format, generated ones, annotated column names), the comment lines and
// End around the sections, the file and device entries behind the file
// types LP, RLP and ALP, and the body writer for channels.
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/formats.hpp"
#include "formats/lp/lp_writer.hpp"
#include "gencons/gencons.hpp"
#include "io/io.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kErrNoMemory = 1001;
constexpr int kErrNoEnvironment = 1002;
constexpr int kErrNullPointer = 1004;
constexpr int kErrNoProblem = 1009;
constexpr int kErrEncoding = 1235;
constexpr int kErrNoFilename = 1421;
constexpr int kParamNameRepair = 1105;

// Characters written in place of those a name may not hold.
char map_char(unsigned char c) {
    if (c < 32 || c == 127 || c == ' ' || c == '\\') return '_';
    switch (c) {
        case '[': return '(';
        case ']': return ')';
        case '|': return 'b';
        case '*': return 'a';
        case '/': return 'd';
        case '^': return 'c';
        case ':': return '.';
        case '<': return 'l';
        case '=': return 'e';
        case '>': return 'g';
        case '+': return 'p';
        case '-': return 'm';
        default: return static_cast<char>(c);
    }
}

bool bad_inside(unsigned char c) {
    return c < 128 && map_char(c) != static_cast<char>(c);
}

// A first character the reader would not take as the start of a name:
// digits and the point, characters no name may hold, and e or E where an
// exponent could follow (alone, or before a digit or a point). A column's
// name also stands behind a coefficient, where "2 ee" reads as a broken
// exponent: for columns e or E before another e or E is bad too.
bool bad_first(const char* s, bool column) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    if (c >= 128) return false;
    if (bad_inside(c) || (c >= '0' && c <= '9') || c == '.') return true;
    if (c == 'e' || c == 'E')
        return s[1] == '\0' || (s[1] >= '0' && s[1] <= '9') || s[1] == '.' ||
               (column && (s[1] == 'e' || s[1] == 'E'));
    return false;
}

// Repair of the names of one kind; the rebuilt names live in one block.
struct name_fix {
    char** names = nullptr;
    bool active = false;
};

class name_repair {
public:
    explicit name_repair(zlmenv* env) : env_(env), a_(env_alloc_of(env)) {}
    ~name_repair() {
        for (auto& f : fixes_)
            if (f.names != nullptr) mem_free(a_, f.names);
        if (conv_ != nullptr) enc_close_converter(conv_);
    }
    name_repair(const name_repair&) = delete;
    name_repair& operator=(const name_repair&) = delete;

    int open() {
        int err = 0;
        conv_ = enc_open_converter(io_param_file_encoding(env_), &err);
        if (conv_ == nullptr || err != 0) return kErrEncoding;
        UErrorCode st = U_ZERO_ERROR;
        ucnv_setFromUCallBack(conv_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
        return U_FAILURE(st) ? kErrEncoding : 0;
    }

    // The names of a set, repaired when any of them needs it; *out is the
    // set to write (the given one when nothing needs repair). column: the
    // names of columns, which stand behind coefficients.
    int apply(const char* const* names, std::int64_t count, const char* const** out, bool column = false,
              bool force = false) {
        *out = names;
        if (names == nullptr || count <= 0) return 0;
        bool need = force;
        for (std::int64_t i = 0; i < count && !need; ++i) {
            int st = 0;
            need = needs_repair(names[i], column, &st);
            if (st != 0) return st;
        }
        // Names that repeat are repaired as well: the position each rebuilt
        // name ends with makes them differ.
        if (!need) {
            const int r = mps_names_repeat(a_, count, names, clk_current(env_));
            if (r < 0) return kErrNoMemory;
            need = r > 0;
        }
        if (!need) return 0;
        std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(char*);
        for (std::int64_t i = 0; i < count; ++i) bytes += (names[i] != nullptr ? std::strlen(names[i]) : 0) + 24;
        char** block = static_cast<char**>(mem_alloc(a_, bytes));
        if (block == nullptr) return kErrNoMemory;
        fixes_[used_++].names = block;
        char* text = reinterpret_cast<char*>(block + count);
        for (std::int64_t i = 0; i < count; ++i) {
            block[i] = text;
            const char* s = names[i] != nullptr ? names[i] : "";
            if (s[0] != '\0' && bad_first(s, column)) *text++ = '_';
            while (*s != '\0') {
                const unsigned char c = static_cast<unsigned char>(*s);
                if (c < 128) {
                    *text++ = map_char(c);
                    ++s;
                    continue;
                }
                char buf[32];
                int consumed = 0, substituted = 0;
                if (enc_convert_one_char(conv_, s, std::strlen(s), buf, &consumed, &substituted) != 0 ||
                    consumed <= 0)
                    return kErrEncoding;
                if (substituted) {
                    *text++ = '_';
                } else {
                    std::memcpy(text, s, static_cast<std::size_t>(consumed));
                    text += consumed;
                }
                s += consumed;
            }
            // The position stays within the bytes the reader keeps, so that
            // long names still differ there: the text before it is cut,
            // never inside a character's bytes.
            char tail[24];
            const std::size_t tlen =
                static_cast<std::size_t>(std::snprintf(tail, sizeof tail, "#%lld", static_cast<long long>(i)));
            std::size_t len = static_cast<std::size_t>(text - block[i]);
            if (len + tlen > kReadNameBytes) {
                len = kReadNameBytes - tlen;
                while (len > 0 && (static_cast<unsigned char>(block[i][len]) & 0xC0) == 0x80) --len;
                text = block[i] + len;
            }
            std::memcpy(text, tail, tlen + 1);
            text += tlen + 1;
        }
        *out = block;
        changed_ = true;
        return 0;
    }
    bool changed() const { return changed_; }

private:
    bool needs_repair(const char* s, bool column, int* status) {
        if (s == nullptr || s[0] == '\0') return true;
        if (bad_first(s, column)) return true;
        while (*s != '\0') {
            const unsigned char c = static_cast<unsigned char>(*s);
            if (c < 128) {
                if (bad_inside(c)) return true;
                ++s;
                continue;
            }
            char buf[32];
            int consumed = 0, substituted = 0;
            if (enc_convert_one_char(conv_, s, std::strlen(s), buf, &consumed, &substituted) != 0 || consumed <= 0) {
                *status = kErrEncoding;
                return false;
            }
            if (substituted) return true;
            s += consumed;
        }
        return false;
    }

    zlmenv* env_;
    mem_allocator* a_;
    UConverter* conv_ = nullptr;
    name_fix fixes_[9];
    int used_ = 0;
    bool changed_ = false;
};

// The bound text of an annotated column name: ~ for a minus, no plus.
void bound_text(char* out, double v) {
    if (v <= -1e20) {
        std::strcpy(out, "~Inf");
        return;
    }
    if (v >= 1e20) {
        std::strcpy(out, "Inf");
        return;
    }
    char buf[64];
    int len = 0;
    if (io_format_number(buf, ".6g", 0, &len, v) != 0) std::snprintf(buf, sizeof buf, "%.6g", v);
    int n = 0;
    for (const char* p = buf; *p && n < 13; ++p) {
        if (*p == '+') continue;
        out[n++] = *p == '-' ? '~' : *p;
    }
    out[n] = '\0';
}

// Column names showing type, number and bounds: C3(0,Inf), I1(~5,10).
int annotated_names(zlmenv* env, const mps_model& m, char*** out) {
    const int n = m.ncols;
    const std::uint64_t bytes = static_cast<std::uint64_t>(n > 0 ? n : 1) * (sizeof(char*) + 48);
    char** block = static_cast<char**>(mem_alloc(env_alloc_of(env), bytes));
    if (block == nullptr) return kErrNoMemory;
    char* text = reinterpret_cast<char*>(block + (n > 0 ? n : 1));
    for (int j = 0; j < n; ++j) {
        char lo[24], up[24];
        bound_text(lo, m.lb[j]);
        bound_text(up, m.ub[j]);
        block[j] = text;
        text += std::snprintf(text, 48, "%c%d(%s,%s)", m.ctype != nullptr ? m.ctype[j] : 'C', j + 1, lo, up) + 1;
    }
    *out = block;
    return 0;
}

bool has_names(const char* const* names) { return names != nullptr; }

// Whether a column's name is that of a range column, "Rg" and the name of
// a ranged row (rows as they will be written): the reader would take the
// two for one column, with the bounds of the range. 1 when they meet, -1
// when memory runs out.
int range_names_meet(zlmenv* env, const mps_model& m, const char* const* cols, const char* const* rows) {
    if (cols == nullptr || m.rngval == nullptr || m.ncols <= 0) return 0;
    std::int64_t ranged = 0;
    for (std::int64_t i = 0; i < m.nrows; ++i) ranged += m.sense[i] == 'R';
    if (ranged == 0) return 0;
    mem_allocator* a = env_alloc_of(env);
    const std::int64_t total = m.ncols + ranged;
    constexpr std::size_t kSlot = kReadNameBytes + 1;
    auto** all = static_cast<const char**>(
        mem_alloc(a, static_cast<std::uint64_t>(total) * sizeof(char*) + static_cast<std::uint64_t>(ranged) * kSlot));
    if (all == nullptr) return -1;
    char* text = reinterpret_cast<char*>(all + total);
    std::int64_t k = 0;
    for (std::int64_t j = 0; j < m.ncols; ++j) all[k++] = cols[j] != nullptr ? cols[j] : "";
    for (std::int64_t i = 0; i < m.nrows; ++i) {
        if (m.sense[i] != 'R') continue;
        char scratch[32];
        std::snprintf(text, kSlot, "Rg%s", lpw_name(rows, i, 'c', scratch));
        all[k++] = text;
        text += kSlot;
    }
    const int r = mps_names_repeat(a, total, all, clk_current(env));
    mem_free(a, all);
    return r;
}

}  // namespace

int lp_write_model(zlmenv* env, io_stream* s, const mps_model& m, int mode, int sumrow) {
    mem_allocator* a = env_alloc_of(env);
    lpw_names names;
    const char* const* sos_names = m.sosname;
    const char* const* ind_names = m.indicators != nullptr ? m.indicators->names : nullptr;
    const char* const* cut_names = m.usercuts != nullptr ? m.usercuts->names : nullptr;
    const char* const* lazy_names = m.lazycons != nullptr ? m.lazycons->names : nullptr;
    // Names of quadratic and piecewise-linear constraints as arrays.
    const int nqc = m.nqc;
    const char** qc_names = nullptr;
    const char** pwl_names = nullptr;
    bool qc_unnamed = false;
    if (nqc > 0) {
        qc_names = static_cast<const char**>(mem_alloc(a, static_cast<std::uint64_t>(nqc) * sizeof(char*)));
        if (qc_names == nullptr) return kErrNoMemory;
        for (int k = 0; k < nqc; ++k) {
            qc_names[k] = m.qc[k].name;
            if (m.qc[k].name == nullptr) qc_unnamed = true;
        }
    }
    if (m.npwl > 0) {
        pwl_names = static_cast<const char**>(mem_alloc(a, static_cast<std::uint64_t>(m.npwl) * sizeof(char*)));
        if (pwl_names == nullptr) {
            if (qc_names != nullptr) mem_free(a, qc_names);
            return kErrNoMemory;
        }
        for (int k = 0; k < m.npwl; ++k)
            pwl_names[k] = m.pwl_records != nullptr ? m.pwl_records[k].name : m.pwlname != nullptr ? m.pwlname[k] : nullptr;
    }
    char** annotated = nullptr;
    int st = 0;
    name_repair repair(env);
    if (mode == kLpNamesOwn) {
        names.obj = m.objname;
        names.col = m.colname;
        names.row = m.rowname;
        names.sos = sos_names;
        names.qc = qc_names;
        names.ind = ind_names;
        names.pwl = pwl_names;
        names.cut = cut_names;
        names.lazy = lazy_names;
        if (io_param_int(env, kParamNameRepair, 1) != 0) {
            st = repair.open();
            if (st == 0 && names.obj != nullptr) {
                const char* const* fixed = nullptr;
                const char* one[1] = {names.obj};
                // A failure with the objective's name keeps it as it is.
                if (repair.apply(one, 1, &fixed) == 0 && fixed != one) names.obj = fixed[0];
            }
            // Rows first: a column whose name meets a range column's, which
            // is made from its row's name as written, is repaired with its
            // set.
            if (st == 0) st = repair.apply(names.row, m.nrows, &names.row);
            int meet = st == 0 ? range_names_meet(env, m, names.col, names.row) : 0;
            if (meet < 0) st = kErrNoMemory;
            if (st == 0) st = repair.apply(names.col, m.ncols, &names.col, true, meet > 0);
            if (st == 0) st = repair.apply(names.sos, m.nsos, &names.sos);
            // Unnamed quadratic constraints take default names instead.
            if (st == 0 && !qc_unnamed) st = repair.apply(names.qc, nqc, &names.qc);
            if (st == 0 && m.indicators != nullptr) st = repair.apply(names.ind, m.indicators->count, &names.ind);
            if (st == 0) st = repair.apply(names.pwl, m.npwl, &names.pwl);
            if (st == 0 && m.usercuts != nullptr) st = repair.apply(names.cut, m.usercuts->count, &names.cut);
            if (st == 0 && m.lazycons != nullptr) st = repair.apply(names.lazy, m.lazycons->count, &names.lazy);
            if (st == 0 && repair.changed())
                chan_print(env, env->channel[kChanWarning],
                           "Warning:  Output names have been modified to conform to LP format.\n");
        }
    } else if (mode == kLpNamesAnnotated) {
        st = annotated_names(env, m, &annotated);
        names.col = annotated;
    }
    if (st == 0) {
        zlmchannel* w = env->channel[kChanWarning];
        auto notice = [&](bool cond, const char* kind, char letter) {
            if (cond) chan_print(env, w, "Default %-6s names %c1, %c2 ... being created.\n", kind, letter, letter);
        };
        notice(!has_names(names.col) && m.ncols > 0, "variable", 'x');
        notice(!has_names(names.row) && m.nrows > 0, "row", 'c');
        notice(!has_names(names.sos) && m.nsos > 0, "sos", 's');
        notice((!has_names(names.qc) || qc_unnamed) && nqc > 0, "quadratic constraint", 'q');
        notice(!has_names(names.ind) && m.indicators != nullptr && m.indicators->count > 0, "indicator", 'i');
        notice(!has_names(names.pwl) && m.npwl > 0, "piecewise linear", 'p');
        notice(!has_names(names.cut) && m.usercuts != nullptr, "user cut", 'u');
        notice(!has_names(names.lazy) && m.lazycons != nullptr, "lazy constraint", 'l');

        zlmchannel ch;
        chan_init(env, &ch);
        st = chan_add_stream_dest(env, &ch, s);
        if (st == 0) {
            const char* enc = io_stream_encoding(s);
            chan_print(env, &ch, "\\ENCODING=%s\n", enc != nullptr ? enc : "UTF-8");
            chan_print(env, &ch, "\\Problem name: %.255s\n\n", m.probname != nullptr ? m.probname : "");
            st = lpw_write_sections(env, &ch, m, names, sumrow, 0);
            chan_msgstr(env, &ch, "End\n");
            chan_del_stream_dest(env, &ch, s);
        }
        chan_free(env, &ch);
    }
    if (annotated != nullptr) mem_free(a, annotated);
    if (qc_names != nullptr) mem_free(a, qc_names);
    if (pwl_names != nullptr) mem_free(a, pwl_names);
    return st;
}

int lp_write_body(zlmenv* env, zlmchannel* channel, const mps_model& m, int sumrow) {
    lpw_names names;
    names.obj = m.objname;
    names.col = m.colname;
    names.row = m.rowname;
    names.sos = m.sosname;
    names.ind = m.indicators != nullptr ? m.indicators->names : nullptr;
    names.cut = m.usercuts != nullptr ? m.usercuts->names : nullptr;
    names.lazy = m.lazycons != nullptr ? m.lazycons->names : nullptr;
    const int display = channel == env->channel[kChanResults] ? 1 : 0;
    const int st = lpw_write_sections(env, channel, m, names, sumrow, display);
    return st < 0 ? -st : st;
}

namespace {

int write_problem(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev, int mode, int sumrow) {
    int st = 0;
    mps_model m;
    if ((st = mps_model_from_lp(lp, &m)) != 0) return st;
    row_collector ind{};
    if ((st = mps_model_add_indicators(env, lp, &m, &ind)) != 0) return st;
    void* pwl = nullptr;
    void* qcs = nullptr;
    st = mps_model_add_pwl(env, lp, &m, &pwl);
    if (st == 0) st = mps_model_add_qconstrs(env, lp, &m, &qcs);
    io_stream* s = nullptr;
    if (st == 0 && (st = mps_open_output(env, filename, dev, &s)) == 0) {
        st = lp_write_model(env, s, m, mode, sumrow);
        const int cst = io_stream_close(env_alloc_of(env), &s);
        if (st == 0) st = cst;
    }
    mem_free(env_alloc_of(env), pwl);
    mem_free(env_alloc_of(env), qcs);
    mps_model_free_indicators(env, &ind);
    return st;
}

}  // namespace

int lpfile_write(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev, int mode, int sumrow) {
    if (env_is_valid(env) == 0) return kErrNoEnvironment;
    if (!lp_resolve_fixed(lp, &lp)) return kErrNoProblem;
    if (filename == nullptr || filename[0] == '\0') return kErrNoFilename;
    int st = chg_flush(env, lp);
    if (st != 0) return st;
    // Minimum, maximum and set constraints are written as the rows of a
    // linearised copy; indicators and piecewise-linear ones as they are.
    zlmlp* w = lp;
    if (!mps_model_gencons_writable(lp) && (st = gc_writer_copy(env, lp, &w)) != 0) return st;
    st = write_problem(env, w, filename, dev, mode, sumrow);
    gc_writer_copy_free(env, lp, &w);
    return st;
}

int lpfile_write_lp(zlmenv* env, zlmlp* lp, const char* filename) {
    return lpfile_write(env, lp, filename, nullptr, kLpNamesOwn, 0);
}

int lpfile_write_rlp(zlmenv* env, zlmlp* lp, const char* filename) {
    return lpfile_write(env, lp, filename, nullptr, kLpNamesGeneric, 0);
}

int lpfile_write_alp(zlmenv* env, zlmlp* lp, const char* filename) {
    if (env_is_valid(env) == 0) return kErrNoEnvironment;
    return lpfile_write(env, lp, filename, nullptr, kLpNamesAnnotated, 0);
}

int lpfile_write_lp_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev) {
    if (dev == nullptr) return kErrNullPointer;
    return lpfile_write(env, lp, filename, dev, kLpNamesOwn, 0);
}

int lpfile_write_rlp_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev) {
    if (dev == nullptr) return kErrNullPointer;
    return lpfile_write(env, lp, filename, dev, kLpNamesGeneric, 0);
}

int lpfile_write_alp_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev) {
    if (env_is_valid(env) == 0) return kErrNoEnvironment;
    if (dev == nullptr) return kErrNullPointer;
    return lpfile_write(env, lp, filename, dev, kLpNamesAnnotated, 0);
}

int lpfile_write_conflict_file(zlmenv* env, zlmlp* lp, const char* filename, int sumrow) {
    return lpfile_write(env, lp, filename, nullptr, kLpNamesOwn, sumrow);
}

int lpfile_write_conflict_dev(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev, int sumrow) {
    if (dev == nullptr) return kErrNullPointer;
    return lpfile_write(env, lp, filename, dev, kLpNamesOwn, sumrow);
}

int lpfile_write_conflict(zlmenv* env, zlmlp* lp, zlmchannel* channel, int sumrow) {
    if (env_is_valid(env) == 0) return kErrNoEnvironment;
    if (!lp_is_valid(lp)) return kErrNoProblem;
    int st = chg_flush(env, lp);
    mps_model m;
    if (st == 0) st = mps_model_from_lp(lp, &m);
    row_collector ind{};
    if (st == 0) st = mps_model_add_indicators(env, lp, &m, &ind);
    void* pwl = nullptr;
    void* qcs = nullptr;
    if (st == 0) st = mps_model_add_pwl(env, lp, &m, &pwl);
    if (st == 0) st = mps_model_add_qconstrs(env, lp, &m, &qcs);
    if (st != 0) {
        mem_free(env_alloc_of(env), pwl);
        mps_model_free_indicators(env, &ind);
        err_print(env, st);
        return st;
    }
    st = lp_write_body(env, channel, m, sumrow);
    mem_free(env_alloc_of(env), pwl);
    mem_free(env_alloc_of(env), qcs);
    mps_model_free_indicators(env, &ind);
    return st;
}

}  // namespace zelmo
