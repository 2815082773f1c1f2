// LP text added to an existing problem: the hand-written reader's sections
// read constraints, bounds, types, sets and the rest with the problem's
// column names already known, and the result is a set of change arrays the
// caller applies. The problem itself is not changed.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "formats/lp/lp_add.hpp"
#include "formats/lp/lp_reader.hpp"
#include "formats/mps/mps_scan.hpp"
#include "gencons/indicators.hpp"
#include "io/problem_file.hpp"
#include "mip/mip.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

int lp_assemble(lp_reader& r, lp_read_result* out);
void lp_reader_free(lp_reader& r);

// The problem's names of the kinds other areas keep, reached through the
// operations those areas link in.
int mip_num_usercuts(const zlmlp* lp);
int mip_num_lazy(const zlmlp* lp);
int mip_usercuts_have_names(const zlmlp* lp);
int mip_lazy_has_names(const zlmlp* lp);
int mip_get_usercut_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                          std::int64_t* surplus, int begin, int end);
int mip_get_lazy_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                       std::int64_t* surplus, int begin, int end);
name_set* pwl_sav_names(zlmlp* lp);

namespace {

constexpr int kErrNoMemory = 1001;
constexpr int kErrNoProblem = 1009;
constexpr int kErrNoNames = 1219;
constexpr int kErrNoFilename = 1421;

// Asks for at least one element, so an empty count still yields a pointer and a null result means
// only that the allocation failed. The callers' null checks depend on that.
template <class T>
T* alloc_n(mem_allocator* a, std::int64_t n) {
    return static_cast<T*>(mem_alloc(a, static_cast<std::uint64_t>(n > 0 ? n : 1) * sizeof(T)));
}

// The largest number k of the names letter<k> among names[0, n).
long long largest_default(char** names, int n, char letter) {
    // Stays 0 when no name matches or when there is no name array, so numbering based on it starts
    // at 1.
    long long used = 0;
    for (int i = 0; i < n && names != nullptr; ++i) {
        const char* s = names[i];
        // A bare letter with nothing after it is no default name; without the last test it would
        // pass the digit loop untouched.
        if (s == nullptr || s[0] != letter || s[1] == '\0') continue;
        long long v = 0;
        bool digits = true;
        for (const char* q = s + 1; *q && digits; ++q) {
            // The limit is checked before the next digit is appended, so v never exceeds
            // 999999999999 and cannot overflow. Longer numbers are treated as ordinary names.
            // "c12" counts as 12, while "c1x" stops at the x and is ignored.
            digits = *q >= '0' && *q <= '9' && v <= 99999999999LL;
            v = 10 * v + (*q - '0');
        }
        if (digits && v > used) used = v;
    }
    return used;
}

// Packs names into one store and a pointer array.
int pack_names(mem_allocator* a, const char* const* names, int n, char*** out, char** store) {
    // Each name costs its length plus the terminator: "x" and "ab" need 2 + 3 = 5 bytes. Every
    // entry must be non-null, since strlen is applied without a test.
    std::int64_t bytes = 0;
    for (int i = 0; i < n; ++i) bytes += static_cast<std::int64_t>(std::strlen(names[i])) + 1;
    *out = alloc_n<char*>(a, n);
    *store = alloc_n<char>(a, bytes);
    // If one of the two allocations succeeded it stays in the output field, and lp_add_result_free
    // releases it when the read fails.
    if (*out == nullptr || *store == nullptr) return kErrNoMemory;
    char* at = *store;
    for (int i = 0; i < n; ++i) {
        const std::size_t len = std::strlen(names[i]) + 1;
        std::memcpy(at, names[i], len);
        (*out)[i] = at;
        at += len;
    }
    return 0;
}

// The new rows row-wise with their names; unnamed rows get c<k> numbered
// past every c<k> name of the problem and of the new rows.
int take_rows(lp_reader& r, const problem_file_data& d, const lp_data* p, const std::vector<char>& unnamed,
              lp_add_result* out) {
    mem_allocator* a = r.a;
    const int m = d.nrows;
    // With no new rows the row fields keep the zeros and nulls set at the start of
    // lpfile_read_add.
    if (m == 0) return 0;
    std::int64_t nnz = 0;
    for (int j = 0; j < d.ncols; ++j) nnz += d.matcnt[j];
    out->rcnt = m;
    out->nzcnt = nnz;
    out->rhs = alloc_n<double>(a, m);
    out->sense = alloc_n<char>(a, m);
    out->rmatbeg = alloc_n<std::int64_t>(a, m + 1);
    out->rmatind = alloc_n<int>(a, nnz);
    out->rmatval = alloc_n<double>(a, nnz);
    if (!out->rhs || !out->sense || !out->rmatbeg || !out->rmatind || !out->rmatval) return kErrNoMemory;
    std::memcpy(out->rhs, d.rhs, static_cast<std::size_t>(m) * sizeof(double));
    std::memcpy(out->sense, d.sense, static_cast<std::size_t>(m));
    // The count of row i goes into slot i + 1, so the running sum turns counts straight into
    // starts. Two entries in row 0 and one in row 1 give 0, 2, 1 and then 0, 2, 3.
    for (int i = 0; i <= m; ++i) out->rmatbeg[i] = 0;
    for (int j = 0; j < d.ncols; ++j)
        for (std::int64_t k = d.matbeg[j]; k < d.matbeg[j] + d.matcnt[j]; ++k) ++out->rmatbeg[d.matind[k] + 1];
    for (int i = 0; i < m; ++i) out->rmatbeg[i + 1] += out->rmatbeg[i];
    // A separate copy of the starts serves as write positions, because advancing rmatbeg itself
    // would destroy the row starts handed to the caller.
    std::vector<std::int64_t> fill(out->rmatbeg, out->rmatbeg + m);
    // Visiting columns in ascending order leaves the column indices of each row ascending too.
    // Indices from p->ncols upward refer to columns the text introduced.
    for (int j = 0; j < d.ncols; ++j)
        for (std::int64_t k = d.matbeg[j]; k < d.matbeg[j] + d.matcnt[j]; ++k) {
            const std::int64_t at = fill[d.matind[k]]++;
            out->rmatind[at] = j;
            out->rmatval[at] = d.matval[k];
        }
    // Default names continue past the problem's own and the file's.
    long long used = largest_default(p->rowname, p->nrows, 'c');
    // The assembly has already put default names on the unnamed rows, numbered without regard to
    // the problem's rows. They are left out here so that they do not push the numbering up.
    std::vector<char*> named_only;
    for (int i = 0; i < m; ++i)
        if (!unnamed[i]) named_only.push_back(d.rowname[i]);
    const long long in_file = largest_default(named_only.data(), static_cast<int>(named_only.size()), 'c');
    if (in_file > used) used = in_file;
    std::vector<std::string> names(m);
    // If the problem has c1 to c4 and the text names a row c7, the first unnamed row becomes c8.
    // Without that c7 it would be c5.
    long long next = used;
    for (int i = 0; i < m; ++i) {
        if (!unnamed[i]) {
            names[i] = d.rowname[i];
            continue;
        }
        // Formatted in place: the optimizer's view of "c" + to_string(...)
        // draws a false overlap warning from g++ 12 at -O3.
        char text[32];
        std::snprintf(text, sizeof text, "c%lld", ++next);
        names[i] = text;
    }
    // Names the problem holds already (its rows and its objective) are
    // kept and reported, looked up by hashing.
    std::unordered_set<std::string_view> held;
    if (p->rowname != nullptr) {
        held.reserve(static_cast<std::size_t>(p->nrows) + 1);
        for (int k = 0; k < p->nrows; ++k)
            if (p->rowname[k] != nullptr) held.insert(p->rowname[k]);
    }
    if (p->objname != nullptr) held.insert(p->objname);
    std::vector<const char*> ptrs(m);
    long long repeats = 0;
    for (int i = 0; i < m; ++i) {
        ptrs[i] = names[i].c_str();
        // Only names written in the text are checked; generated ones are numbered past the
        // existing default names instead.
        if (!unnamed[i] && held.count(names[i]) != 0) {
            if (repeats < 5) mps_warn(r.env, "Row '%s' repeats.\n", names[i].c_str());
            ++repeats;
        }
    }
    // Five repeats are printed one by one and the rest as a number: eight repeats give five lines
    // and then a count of 3.
    if (repeats > 5) mps_warn(r.env, "%lld repeated row warnings not printed.\n", repeats - 5);
    return pack_names(a, ptrs.data(), m, &out->rowname, &out->rownamestore);
}

// Moves the sets, row collectors, quadratic and piecewise-linear
// constraints of a read into the result.
void take_parts(lp_read_result* rest, lp_add_result* out) {
    // Each pointer is exchanged for null, so the later lp_read_result_free on the same record
    // cannot release what the result now owns. This runs as the last step of a successful read;
    // before it, the read record is still the owner.
    problem_file_data& d = rest->data;
    out->numsos = d.nsos;
    out->numsosnz = d.nsos_members;
    out->sostype = std::exchange(d.sos_type, nullptr);
    out->sosbeg = std::exchange(d.sos_beg, nullptr);
    out->sosind = std::exchange(d.sos_ind, nullptr);
    out->soswt = std::exchange(d.sos_wt, nullptr);
    d.nsos = 0;
    d.nsos_members = 0;
    // Writes the closing start at index numsos, which needs numsos + 1 entries. build_sos pushes
    // that extra entry before the array is handed over.
    if (out->sosbeg != nullptr) out->sosbeg[out->numsos] = out->numsosnz;
    out->sosname = std::exchange(d.sos_name, nullptr);
    out->sosnamestore = std::exchange(d.sos_store, nullptr);
    out->usercuts = std::exchange(d.usercuts, nullptr);
    out->lazycons = std::exchange(d.lazy, nullptr);
    out->indicators = std::exchange(d.indicators, nullptr);
    out->numpwl = std::exchange(d.npwl, 0);
    out->pwl = std::exchange(d.pwl, nullptr);
    out->nqc = std::exchange(rest->nqc, 0);
    out->qc = std::exchange(rest->qc, nullptr);
}

// The names the problem already holds for each kind of item the text may
// add: user cuts, lazy constraints, indicators, sets, piecewise-linear
// constraints. Copies, so that nothing depends on the stores' layout.
class known_names {
public:
    // Fills five lists by kind: 0 user cuts, 1 lazy constraints, 2 indicators, 3 sets, 4
    // piecewise-linear constraints. lpfile_read_add uses the same numbers when it hands the lists
    // to the reader.
    int gather(zlmenv* env, zlmlp* lp) {
        if (!lp_is_valid(lp)) return 0;
        const sos_data* sos = lp->data->sos;
        if (sos != nullptr && sos->names != nullptr)
            for (int i = 0; i < sos->count; ++i) add(3, names_get(sos->names, i));
        if (ind_has_names(lp) != 0)
            for (int i = 0, n = ind_count(env, lp); i < n; ++i) add(2, ind_name(env, lp, i));
        const name_set* pwl = pwl_sav_names(lp);
        if (pwl != nullptr)
            for (int i = 0; i < pwl->count; ++i) add(4, names_get(pwl, i));
        int st = cut_names(env, lp, mip_get_usercut_names, mip_usercuts_have_names, 0);
        if (st == 0) st = cut_names(env, lp, mip_get_lazy_names, mip_lazy_has_names, 1);
        // Pointers are collected only after the last string is stored. A growing vector moves its
        // strings, and short strings keep their characters inside the object, so pointers taken
        // earlier would dangle.
        for (int k = 0; k < kKinds; ++k)
            for (const std::string& s : text_[k]) ptr_[k].push_back(s.c_str());
        return st;
    }
    // The returned view points into this object, which must therefore outlive the reading and the
    // assembly that consult it.
    lp_known_names of(int kind) const {
        return lp_known_names{ptr_[kind].data(), static_cast<int>(ptr_[kind].size())};
    }

private:
    static constexpr int kKinds = 5;
    using getter = int (*)(zlmenv*, zlmlp*, char**, char*, std::int64_t, std::int64_t*, int, int);
    void add(int kind, const char* s) {
        if (s != nullptr) text_[kind].emplace_back(s);
    }
    // Fetches the names in two calls, the first with no space to learn the size and the second
    // with a store of that size. The kind picks the counting function, and the range passed is
    // inclusive, hence n - 1.
    int cut_names(zlmenv* env, zlmlp* lp, getter get, int (*has)(const zlmlp*), int kind) {
        if (get == nullptr || has == nullptr || has(lp) == 0) return 0;
        const int n = kind == 0 ? mip_num_usercuts(lp) : mip_num_lazy(lp);
        if (n <= 0) return 0;
        std::vector<char*> ptrs(static_cast<std::size_t>(n));
        std::int64_t surplus = 0;
        int st = get(env, lp, ptrs.data(), nullptr, 0, &surplus, 0, n - 1);
        // Running out of space is the expected outcome of the sizing call, so that code is
        // accepted with either sign; another nonzero status ends the fetch.
        if (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS && st != -ZLMERR_NEGATIVE_SURPLUS) return st;
        // A surplus of -40 gives 41 bytes, of which 40 are offered to the second call. The spare
        // byte keeps the vector non-empty even if no space is needed.
        std::vector<char> store(static_cast<std::size_t>(surplus < 0 ? -surplus : 0) + 1);
        st = get(env, lp, ptrs.data(), store.data(), static_cast<std::int64_t>(store.size()) - 1, &surplus, 0, n - 1);
        if (st != 0) return st;
        // The names are copied into strings here, because the temporary store disappears when this
        // method returns.
        for (char* s : ptrs) add(kind, s);
        return 0;
    }
    std::vector<std::string> text_[kKinds];
    std::vector<const char*> ptr_[kKinds];
};

}  // namespace

// Frees the plain arrays directly and the rest through an lp_read_result. Since the record is
// cleared at the end, a second call finds only nulls and zero counts. A null record is accepted.
void lp_add_result_free(zlmenv* env, lp_add_result* r) {
    if (r == nullptr) return;
    mem_allocator* a = env_alloc_of(env);
    for (void** p : {reinterpret_cast<void**>(&r->rhs), reinterpret_cast<void**>(&r->sense),
                     reinterpret_cast<void**>(&r->rmatbeg), reinterpret_cast<void**>(&r->rmatind),
                     reinterpret_cast<void**>(&r->rmatval), reinterpret_cast<void**>(&r->colname),
                     reinterpret_cast<void**>(&r->colnamestore), reinterpret_cast<void**>(&r->rowname),
                     reinterpret_cast<void**>(&r->rownamestore), reinterpret_cast<void**>(&r->bndind),
                     reinterpret_cast<void**>(&r->bndlu), reinterpret_cast<void**>(&r->bndval),
                     reinterpret_cast<void**>(&r->typeind), reinterpret_cast<void**>(&r->typechar)})
        mem_free_and_null(a, p);
    // The parts in the readers' hand-over form go back into one record,
    // which knows how to free them.
    lp_read_result parts{};
    // Counts travel with their pointers, so that the release routine sees the record as the reader
    // left it.
    problem_file_data& d = parts.data;
    d.nsos = r->numsos;
    d.sos_type = r->sostype;
    d.sos_beg = r->sosbeg;
    d.sos_ind = r->sosind;
    d.sos_wt = r->soswt;
    d.sos_name = r->sosname;
    d.sos_store = r->sosnamestore;
    d.usercuts = r->usercuts;
    d.lazy = r->lazycons;
    d.indicators = r->indicators;
    d.npwl = r->numpwl;
    d.pwl = r->pwl;
    parts.nqc = r->nqc;
    parts.qc = r->qc;
    lp_read_result_free(env, &parts);
    std::memset(r, 0, sizeof *r);
}

// Checks the arguments, loads the problem's columns into a reader, reads the sections, copies out
// the bound and type statements, assembles the rest and converts it into change arrays. Once
// reading has begun, errors are carried in status and all paths meet in one cleanup at the end. A
// failed read leaves the result empty.
int lpfile_read_add(zlmenv* env, zlmchannel* prompt, zlmlp* lp, const char* filename, io_stream* interactive,
                    lp_add_result* out) {
    // Cleared before the first check, so a caller may free the result whatever status comes back.
    if (out != nullptr) std::memset(out, 0, sizeof *out);
    if (env_is_valid(env) == 0) return 1002;
    int status = 0;
    if (out == nullptr) return err_print(env, 1004), 1004;
    if (!lp_is_valid(lp)) {
        status = kErrNoProblem;
        err_report(env, &status);
        return kErrNoProblem;
    }
    if ((status = chg_flush(env, lp)) != 0) {
        err_report(env, &status);
        return status;
    }
    // Taken after the flush, so the column and row counts used below are those the flush leaves
    // behind.
    const lp_data* p = lp->data;
    // The text refers to columns by name, so existing columns without names could not be matched.
    // A problem with no columns needs none.
    if (p->ncols > 0 && p->colname == nullptr) {
        status = kErrNoNames;
        err_report(env, &status);
        return kErrNoNames;
    }
    // An empty file name counts as none. When both a file name and an interactive stream are
    // given, the file is read.
    const bool from_file = filename != nullptr && filename[0] != '\0';
    if (!from_file && interactive == nullptr) {
        // Nothing to read from: refused before anything is read.
        status = kErrNoFilename;
        err_report(env, &status);
        return kErrNoFilename;
    }
    mem_allocator* a = env_alloc_of(env);
    io_stream* s = interactive;
    if (from_file) {
        status = io_open_stream(a, env, filename, nullptr, nullptr, nullptr, nullptr, "rb", ".lp", 0, nullptr,
                                io_param_file_encoding(env), kCompressAuto, &s);
        if (status != 0) {
            err_report(env, &status);
            return status;
        }
        mps_info(env, "Input file '%s' successfully opened.\n", filename);
    }
    zlmchannel* ch = prompt != nullptr ? prompt : env->channel[kChanResults];
    if (!from_file) {
        chan_print(env, ch, "Enter new constraints and bounds ['end' terminates]:\n");
        chan_flush(ch);
    }
    lp_read_result rest{};
    lp_reader r;
    r.env = env;
    known_names known;
    // A failure here does not return at once: the reader is still set up enough for
    // lp_reader_free, and the steps below are skipped through status.
    status = known.gather(env, lp);
    r.cuts.known = known.of(0);
    r.lazy.known = known.of(1);
    r.inds.known = known.of(2);
    r.known_sos = known.of(3);
    r.known_pwl = known.of(4);
    r.a = a;
    r.s = s;
    r.interactive = !from_file;
    r.prompt = ch;
    r.buf = static_cast<char*>(mem_calloc(a, 2 * kLpHalf, 1));
    if (status == 0) status = r.buf == nullptr ? kErrNoMemory : r.cols.build_index(a);
    // The existing columns go in first and in order, so an index in r.cols equals the problem's
    // column index and new names start at p->ncols. Each one also gets a zero objective entry to
    // keep the two stores in step.
    for (int j = 0; j < p->ncols && status == 0; ++j) {
        status = r.cols.add(a, p->colname[j], kLpStep, 17 * kLpStep);
        if (status == 0) status = lp_push(a, r.obj, 0.0);
    }
    // A leading 0 makes row i span beg[i] to beg[i + 1], which the assembly relies on from the
    // first row.
    for (lp_rowset* rs : {&r.rows, &r.cuts, &r.lazy, &r.inds})
        if (status == 0) status = lp_push(a, rs->beg, std::int64_t{0});
    r.rows.letter = 'c', r.cuts.letter = 'u', r.lazy.letter = 'l', r.inds.letter = 'i';
    int code = 0;
    if (status == 0) {
        code = lp_keyword(r, kLpRows, false);
        // Text that opens directly with a constraint, without a section header, is read as if the
        // rows header had been there.
        if (code == kLpContent) code = kLpRows;
        while (code >= kLpRows && code <= kLpLazy) code = lp_read_constraints(r, code);
        if (code == kLpBounds) code = lp_read_bounds(r);
        // Each section reader returns the code of what follows it. Type headers share the 0x40
        // bit, and the failure code is kept out of this test by name.
        if ((code & 0x40) != 0 && code != kLpFail) code = lp_read_types(r, code);
        if (code == kLpSos) code = lp_read_sos(r);
        if (code == kLpPwl) code = lp_read_pwl(r);
        if (code == kLpFail) status = r.status != 0 ? r.status : -1;
    }
    // Bound and type statements in the order read, before the assembly
    // applies them to its own arrays.
    std::vector<char> unnamed;
    if (status == 0) {
        const std::int64_t nb = r.bcol.n;
        const std::int64_t nt = r.tcol.n;
        // One flag per column, old and new. A new column declared binary without a bound statement
        // needs an explicit upper bound of 1, and this pass counts those so the arrays can be
        // sized. The flag is set on counting, so a column listed twice counts once.
        std::vector<char> bounded(static_cast<std::size_t>(r.cols.count()), 0);
        for (std::int64_t k = 0; k < nb; ++k) bounded[static_cast<std::size_t>(r.bcol.p[k])] = 1;
        std::int64_t extra = 0;
        for (std::int64_t k = 0; k < nt; ++k)
            if (r.tkind.p[k] == 'B' && r.tcol.p[k] >= p->ncols && !bounded[static_cast<std::size_t>(r.tcol.p[k])]) {
                bounded[static_cast<std::size_t>(r.tcol.p[k])] = 1;
                ++extra;
            }
        out->bndcnt = nb + extra;
        out->bndind = alloc_n<int>(a, nb + extra);
        out->bndlu = alloc_n<char>(a, nb + extra);
        out->bndval = alloc_n<double>(a, nb + extra);
        out->typecnt = static_cast<int>(nt);
        out->typeind = alloc_n<int>(a, nt);
        out->typechar = alloc_n<char>(a, nt);
        if (!out->bndind || !out->bndlu || !out->bndval || !out->typeind || !out->typechar) status = kErrNoMemory;
        for (std::int64_t k = 0; k < nb && status == 0; ++k) {
            out->bndind[k] = r.bcol.p[k];
            out->bndlu[k] = r.bkind.p[k];
            out->bndval[k] = r.bval.p[k];
        }
        // The counting pass also flagged the implied bounds. The flags are rebuilt from the
        // statements alone, or the pass below would append none of them.
        std::fill(bounded.begin(), bounded.end(), 0);
        for (std::int64_t k = 0; k < nb; ++k) bounded[static_cast<std::size_t>(r.bcol.p[k])] = 1;
        std::int64_t at = nb;
        for (std::int64_t k = 0; k < nt && status == 0; ++k) {
            const int j = r.tcol.p[k];
            // A 'G' statement is handed over as 'I'; the other kinds keep their letter.
            const char t = r.tkind.p[k] == 'G' ? 'I' : r.tkind.p[k];
            out->typeind[k] = j;
            out->typechar[k] = t;
            // Must be the same condition as in the counting pass, since the arrays have room for
            // exactly nb + extra entries. With 3 existing columns and 2 bound statements, a binary
            // column 3 with no bound of its own is written at index 2.
            if (t == 'B' && j >= p->ncols && !bounded[static_cast<std::size_t>(j)]) {
                bounded[static_cast<std::size_t>(j)] = 1;
                out->bndind[at] = j;
                out->bndlu[at] = 'U';
                out->bndval[at++] = 1.0;
            }
        }
        // A leading '*' marks a row the text left unnamed. This has to be noted now, because the
        // assembly replaces the markers with default names.
        for (int i = 0; i < r.rows.nrows(); ++i) unnamed.push_back(r.rows.names.get(i)[0] == '*' ? 1 : 0);
        // Tells lp_assemble to skip its check of indicator columns: the bounds and types it builds
        // for existing columns are defaults plus the text, not what the problem holds.
        r.adding = true;
        if (status == 0) status = lp_assemble(r, &rest);
    }
    if (status == 0) {
        problem_file_data& d = rest.data;
        status = take_rows(r, d, p, unnamed, out);
        // Columns past the problem's own count are the ones the text introduced, so their names
        // start at that offset.
        out->ccnt = d.ncols - p->ncols;
        if (status == 0 && out->ccnt > 0)
            status = pack_names(a, d.colname + p->ncols, out->ccnt, &out->colname, &out->colnamestore);
        if (status == 0) take_parts(&rest, out);
    }
    lp_read_result_free(env, &rest);
    lp_reader_free(r);
    // Only a stream opened here is closed; an interactive one stays with the caller. A close error
    // counts only if nothing failed earlier, and it then discards the result like any other error.
    if (from_file) {
        const int cst = io_stream_close(a, &s);
        if (status == 0) status = cst;
    }
    if (status != 0) {
        lp_add_result_free(env, out);
        err_report(env, &status);
    }
    return status;
}

}  // namespace zelmo
