// The entry and exit steps of every public optimizer call and the default
// model-analysis callback that turns each finding into a numbered warning
// on the warning channel.
#include <cstdio>
#include <cstring>

#include "api/dispatch.hpp"
#include "env/channel.hpp"
#include "env/data_scan.hpp"
#include "env/datacheck.hpp"
#include "env/env.hpp"
#include "env/model_analysis.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"
#include "runtime/callbacks.hpp"
#include "runtime/detclock.hpp"
#include "runtime/search.hpp"

// Name getters of the areas that own quadratic, indicator, lazy and
// user-cut constraints.

namespace zelmo {

// Each kind comes as a pair, a query whether names exist and a getter for a range of them.
// owned_name holds the pairs in two function pointer types, so the four queries must share one
// signature and the four getters another. It passes the same index as begin and end to fetch one
// name.
int qcp_has_qconstr_names(const zlmlp* lp);
int qcp_get_qconstr_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                          std::int64_t* surplus, int begin, int end);
int ind_has_names(const zlmlp* lp);
int ind_get_name(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                 std::int64_t* surplus, int begin, int end);
int mip_lazy_has_names(const zlmlp* lp);
int mip_usercuts_have_names(const zlmlp* lp);
int mip_get_lazy_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                       std::int64_t* surplus, int begin, int end);
int mip_get_usercut_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                          std::int64_t* surplus, int begin, int end);

namespace {

// Number of the parameter that api_analysis_active reads.
constexpr int kParamDataCheck = 1056;
// The one value of that parameter that turns the analysis on. With another value
// api_optimize_enter still runs the data scan and then returns.
constexpr int kDataCheckAssist = 2;
// Names of this many bytes and more are cut in a warning.
constexpr std::size_t kLongName = 256;
// A cut name text stays below this length before the periods are added.
constexpr std::size_t kCutLimit = 252;

// One kind of warning. The row's position in the table is also the index of its counter in
// api_warn_counts, so the table and the counter array share the size kWarnKinds.
struct warn_row {
    int code;
    // A printf format, not finished text. Its conversions must agree in number, order and type
    // with the arguments format_warning passes for the same code; a change on one side needs the
    // same change on the other.
    const char* text;
};

// Sorted by code: the search below relies on it.
constexpr warn_row kWarnTable[kWarnKinds] = {
    {1001, "Detected objective coefficient > ZLM_INFBOUND at %s"},
    {1002, "Detected objective coefficient <= ZLM_MINBOUND at %s"},
    {1003, "Detected lower bound > ZLM_INFBOUND at %s"},
    {1004, "Detected lower bound <= ZLM_MINBOUND at %s"},
    {1005, "Detected upper bound > ZLM_INFBOUND at %s"},
    {1006, "Detected upper bound <= ZLM_MINBOUND at %s"},
    {1007, "Detected righthand side > ZLM_INFBOUND at %s"},
    {1008, "Detected righthand side <= ZLM_MINBOUND at %s"},
    {1009, "Detected nonzero > ZLM_INFBOUND at %s, %s"},
    {1010, "Detected nonzero <= ZLM_MINBOUND at %s, %s"},
    {1011, "Detected quadratic objective coefficient > ZLM_INFBOUND at %s, %s"},
    {1012, "Detected quadratic objective coefficient <= ZLM_MINBOUND at %s, %s"},
    {1013, "Detected righthand side > ZLM_INFBOUND at quadratic %s"},
    {1014, "Detected righthand side <= ZLM_MINBOUND at quadratic %s"},
    {1015, "Detected linear nonzero > ZLM_INFBOUND at quadratic %s, %s"},
    {1016, "Detected linear nonzero <= ZLM_MINBOUND at quadratic %s, %s"},
    {1017, "Detected quadratic nonzero > ZLM_INFBOUND at quadratic %s, %s, %s"},
    {1018, "Detected quadratic nonzero <= ZLM_MINBOUND at quadratic %s, %s, %s"},
    {1019, "Detected nonzero > ZLM_INFBOUND at indicator %s, %s"},
    {1020, "Detected nonzero <= ZLM_MINBOUND at indicator %s, %s"},
    {1021, "Detected righthand side > ZLM_INFBOUND at indicator %s"},
    {1022, "Detected righthand side <= ZLM_MINBOUND at indicator %s"},
    {1023, "Detected nonzero > ZLM_INFBOUND at lazy %s, %s"},
    {1024, "Detected nonzero <= ZLM_MINBOUND at lazy %s, %s"},
    {1025, "Detected righthand side > ZLM_INFBOUND at lazy %s"},
    {1026, "Detected righthand side <= ZLM_MINBOUND at lazy %s"},
    {1027, "Detected nonzero > ZLM_INFBOUND at user cut %s, %s"},
    {1028, "Detected nonzero <= ZLM_MINBOUND at user cut %s, %s"},
    {1029, "Detected righthand side > ZLM_INFBOUND at user cut %s"},
    {1030, "Detected righthand side <= ZLM_MINBOUND at user cut %s"},
    {1033, "Detected %lld suspicious condition number(s) >= %g"},
    {1034, "Detected %lld unstable condition number(s) >= %g"},
    {1035, "Detected %lld ill-posed condition number(s) >= %g"},
    {1036, "Coefficient for %s in %s looks like %d/%d in single precision"},
    {1037, "Solution optimal within relative optimality tolerance of %g, but non optimal if "
           "objective offset of value %g is removed"},
    {1038, "Solution optimal within relative optimality tolerance of %g, but non optimal within "
           "absolute optimality tolerance of value %g"},
    {1039, "Chain of symmetry breaking inequalities of length %lld: (%s, %s, ..., %s)"},
    {1040, "In %s, %s has a coefficient %g times larger than second largest"},
    {1041, "In %s, where %s has a coefficient of %g, consider using an indicator"},
    {1042, "In %s, binary %s is linked with %s having ratio %g"},
    {1043, "Detected righthand side <= ZLM_FEAS_TOL at %s"},
    {1044, "Detected objective coefficient <= ZLM_OPT_TOL at %s"},
    {1045, "Detected nonzero <= ZLM_CANCEL_TOL at %s, %s"},
    {1046, "Detected quadratic objective coefficient <= ZLM_OPT_TOL at %s, %s"},
    {1047, "Coefficients in %s are fractions and can be scaled with %d/%d"},
    {1048, "Detected constraint with wide range of coefficients. In %s the ratio of largest and "
           "smallest (in absolute value) coefficients is %g"},
};

// Order for the binary search. The two arguments differ in type: the key is a bare int, the other
// a whole table row.
int compare_code(const void* key, const void* row) {
    const int k = *static_cast<const int*>(key);
    const int c = static_cast<const warn_row*>(row)->code;
    return k < c ? -1 : (k > c ? 1 : 0);
}

// Row of a code in the table, -1 when there is none.
int warn_row_of(int code) {
    // The upper bound passed is the last valid index, not the row count. A code without a row,
    // such as 1031 or 1032, comes back with a nonzero status, and the returned index is then
    // ignored.
    int status = 0;
    const std::uint32_t r = sort_bsearch_index(&code, kWarnTable, 0, kWarnKinds - 1,
                                               sizeof(warn_row), compare_code, &status);
    return status == 0 ? static_cast<int>(r) : -1;
}

// Copies name bytes after the len bytes already in buf while the text stays
// below kCutLimit; when the name does not fit, "..." replaces its last
// character copied, so no character is cut in half.
void append_cut_name(char* buf, std::size_t len, const char* name) {
    // The buffer must have room for the periods and the terminator beyond kCutLimit. With len 0
    // and a 300-byte ASCII name, 252 bytes are copied, the periods take positions 251 to 253 and
    // the terminator goes to 254.
    const std::size_t n = std::strlen(name);
    std::size_t k = 0;
    while (k < n && len < kCutLimit) buf[len++] = name[k++];
    // Name bytes are left over only when the loop stopped at the limit. The test on len keeps len
    // - 1 from wrapping around at zero.
    if (k < n && len > 0) {
        // In UTF-8, bytes of the form 10xxxxxx continue a character, so the loop steps back to its
        // lead byte. If a two-byte character fills positions 250 and 251, cut moves from 251 to
        // 250 and the whole character gives way to the periods.
        std::size_t cut = len - 1;
        while (cut > 0 && (static_cast<unsigned char>(buf[cut]) & 0xC0) == 0x80) --cut;
        len = cut;
        std::memcpy(buf + len, "...", 3);
        len += 3;
    }
    buf[len] = '\0';
}

// The stored name of constraint index of a kind other than rows and
// columns, through its owner's name getter, in scratch (kWarnBufSize
// bytes); NULL when the kind has no names or the getter is missing.
const char* owned_name(zlmenv* env, zlmlp* lp, int kind, std::int64_t index, char* scratch) {
    using has_fn = int (*)(const zlmlp*);
    using get_fn = int (*)(zlmenv*, zlmlp*, char**, char*, std::int64_t, std::int64_t*, int, int);
    // Both pointers are set together by the switch. Kinds 1 and 2 take the default branch here,
    // since api_warning_object_name reads column and row names straight from the problem data.
    has_fn has = nullptr;
    get_fn get = nullptr;
    switch (kind) {
        case 3: has = qcp_has_qconstr_names; get = qcp_get_qconstr_names; break;
        case 4: has = ind_has_names; get = ind_get_name; break;
        case 5: has = mip_lazy_has_names; get = mip_get_lazy_names; break;
        case 6: has = mip_usercuts_have_names; get = mip_get_usercut_names; break;
        default: return nullptr;
    }
    if (!has(lp)) return nullptr;
    // The getter wants a slot for the name's address, but the result is read from scratch, which
    // receives the single name requested.
    char* ptr = nullptr;
    std::int64_t surplus = 0;
    // Makes scratch a valid empty string before the call, so a getter that writes nothing does not
    // leave stale stack bytes to be read as a name.
    scratch[0] = '\0';
    const int idx = static_cast<int>(index);
    // One byte less than the buffer holds is offered as space, which keeps the last byte free for
    // the terminator set below.
    const int rc = get(env, lp, &ptr, scratch, kWarnBufSize - 1, &surplus, idx, idx);
    // A negative surplus reports too little space for the name and is not treated as a failure;
    // other nonzero codes make the caller fall back to the index.
    if (rc != 0 && rc != ZLMERR_NEGATIVE_SURPLUS) return nullptr;
    // A name longer than the scratch is cut below anyway.
    scratch[kWarnBufSize - 1] = '\0';
    return scratch;
}

// Column text for the chain warning 1039. Unlike api_warning_object_name it puts no label before a
// stored name: a column gives 'x1' rather than variable 'x1', and without names column 12 gives
// variable 12. A long name is cut and left unquoted.
const char* column_text(const zlmlp* lp, std::int32_t j, char* buf) {
    const char* name = api_warning_column_name(lp, j);
    if (name == nullptr) {
        std::snprintf(buf, kWarnBufSize, "%s %lld", "variable", static_cast<long long>(j));
    } else if (std::strlen(name) < kLongName) {
        std::snprintf(buf, kWarnBufSize, "'%s'", name);
    } else {
        append_cut_name(buf, 0, name);
    }
    return buf;
}

// The arguments of a warning, formatted into out by its code's group.
struct name_bufs {
    // One buffer per argument, because all the texts must exist at once when the final snprintf
    // reads them. If two arguments shared a buffer, both would print the name written last. The
    // last buffer holds a text joined from two others.
    char a[kWarnBufSize];
    char b[kWarnBufSize];
    char c[kWarnBufSize];
    char d[kWarnBufSize];
};

// Picks the record type and the arguments by code and returns what snprintf returns, or -1 for a
// code or kind it does not know. The format is the complete line with prefix and newline, built by
// api_datacheck_warning.
int format_warning(zlmenv* env, zlmlp* lp, int code, const void* data, const char* fmt,
                   char* out, std::size_t cap, name_bufs* nb) {
    // Returns the buffer it filled, so a call can stand directly in an argument list. The order in
    // which arguments are evaluated does not matter, as each call writes to its own buffer.
    auto nm = [&](int kind, std::int64_t idx, char* buf) {
        return api_warning_object_name(env, lp, kind, idx, buf);
    };
    // The cast is made before the code is known, but the pointer is read only in the cases whose
    // record is mi_value_details. The other cases cast data again to their own type.
    const auto* v = static_cast<const mi_value_details*>(data);
    switch (code) {
        // In the value records a lone column is in index[2] and a lone constraint in index[1].
        case 1001: case 1002: case 1003: case 1004: case 1005: case 1006: case 1044:
            return std::snprintf(out, cap, fmt, nm(1, v->index[2], nb->a));
        case 1007: case 1008: case 1043:
            return std::snprintf(out, cap, fmt, nm(2, v->index[1], nb->a));
        case 1013: case 1014:
            return std::snprintf(out, cap, fmt, nm(3, v->index[1], nb->a));
        case 1021: case 1022:
            return std::snprintf(out, cap, fmt, nm(4, v->index[1], nb->a));
        case 1025: case 1026:
            return std::snprintf(out, cap, fmt, nm(5, v->index[1], nb->a));
        case 1029: case 1030:
            return std::snprintf(out, cap, fmt, nm(6, v->index[1], nb->a));
        // For pairs, index[1] is the constraint and index[2] the column. With index {-1, 4, 7} and
        // no names, code 1009 ends in "at constraint 4, variable 7".
        case 1009: case 1010: case 1045:
            return std::snprintf(out, cap, fmt, nm(2, v->index[1], nb->a), nm(1, v->index[2], nb->b));
        // Both indices are columns here, the two factors of a quadratic objective term, so both
        // are looked up as kind 1.
        case 1011: case 1012: case 1046:
            return std::snprintf(out, cap, fmt, nm(1, v->index[1], nb->a), nm(1, v->index[2], nb->b));
        case 1015: case 1016:
            return std::snprintf(out, cap, fmt, nm(3, v->index[1], nb->a), nm(1, v->index[2], nb->b));
        case 1019: case 1020:
            return std::snprintf(out, cap, fmt, nm(4, v->index[1], nb->a), nm(1, v->index[2], nb->b));
        case 1023: case 1024:
            return std::snprintf(out, cap, fmt, nm(5, v->index[1], nb->a), nm(1, v->index[2], nb->b));
        case 1027: case 1028:
            return std::snprintf(out, cap, fmt, nm(6, v->index[1], nb->a), nm(1, v->index[2], nb->b));
        // The one group that needs all three slots: the quadratic constraint in index[0], then the
        // two columns of the product.
        case 1017: case 1018:
            return std::snprintf(out, cap, fmt, nm(3, v->index[0], nb->a), nm(1, v->index[1], nb->b),
                                 nm(1, v->index[2], nb->c));
        case 1033: case 1034: case 1035: {
            // The cast to long long matches %lld on platforms where std::int64_t is a different
            // type, such as long.
            const auto* k = static_cast<const mi_kappa_details*>(data);
            return std::snprintf(out, cap, fmt, static_cast<long long>(k->count), k->limit);
        }
        case 1036: {
            const auto* s = static_cast<const mi_single_details*>(data);
            // The kind tells where the coefficient was found: place is the first %s of the text,
            // container the second. Kinds 1 to 3 have no constraint, so their container is a fixed
            // word or the objective's name.
            const char* place = nullptr;
            const char* container = nullptr;
            switch (s->kind) {
                case 1:
                    place = nm(1, s->index[0], nb->a);
                    container = lp->data->objname != nullptr ? lp->data->objname : "objective";
                    break;
                case 2: place = nm(1, s->index[0], nb->a); container = "lower bounds"; break;
                case 3: place = nm(1, s->index[0], nb->a); container = "upper bounds"; break;
                case 4: place = nm(1, s->index[0], nb->a); container = nm(2, s->index[1], nb->b); break;
                case 5: place = "right-hand side"; container = nm(2, s->index[1], nb->b); break;
                case 6: place = "right-hand side"; container = nm(3, s->index[1], nb->b); break;
                case 7: place = nm(1, s->index[0], nb->a); container = nm(3, s->index[1], nb->b); break;
                // A product of two columns. The names go to the first and third buffers and are
                // joined in the fourth, which leaves the second free for the quadratic constraint
                // of kind 8.
                case 8:
                case 11:
                    std::snprintf(nb->d, kWarnBufSize, "%s and %s", nm(1, s->index[0], nb->a),
                                  nm(1, s->index[2], nb->c));
                    place = nb->d;
                    container = s->kind == 8 ? nm(3, s->index[1], nb->b) : "quadratic objective";
                    break;
                case 9: place = "right-hand side"; container = nm(4, s->index[1], nb->b); break;
                case 10: place = nm(1, s->index[0], nb->a); container = nm(4, s->index[1], nb->b); break;
                default: return -1;
            }
            return std::snprintf(out, cap, fmt, place, container, static_cast<int>(s->numerator),
                                 s->denominator);
        }
        case 1037: case 1038: {
            const auto* g = static_cast<const mi_gap_details*>(data);
            // Both codes share one record; the second number is the offset for 1037 and the
            // absolute gap for 1038.
            return std::snprintf(out, cap, fmt, g->rel_gap, code == 1037 ? g->offset : g->abs_gap);
        }
        case 1039: {
            const auto* c = static_cast<const mi_chain_details*>(data);
            return std::snprintf(out, cap, fmt, static_cast<long long>(c->length),
                                 column_text(lp, c->first, nb->a), column_text(lp, c->second, nb->b),
                                 column_text(lp, c->last, nb->c));
        }
        case 1040: case 1041: {
            const auto* b = static_cast<const mi_bigm_details*>(data);
            return std::snprintf(out, cap, fmt, nm(2, b->row, nb->a), nm(1, b->column, nb->b), b->value);
        }
        case 1042: {
            const auto* b = static_cast<const mi_varbound_details*>(data);
            return std::snprintf(out, cap, fmt, nm(2, b->row, nb->a), nm(1, b->binary, nb->b),
                                 nm(1, b->other, nb->c), b->ratio);
        }
        case 1047: {
            const auto* f = static_cast<const mi_fraction_details*>(data);
            // Turns a mixed number into a single fraction: whole 2, numerator 1, denominator 3
            // prints 7/3. A denominator of zero or one counts as 1, so whole 5 with numerator 0
            // prints 5/1.
            const int den = f->denominator > 1 ? f->denominator : 1;
            return std::snprintf(out, cap, fmt, nm(2, f->row, nb->a), f->whole * den + f->numerator, den);
        }
        case 1048: {
            const auto* r = static_cast<const mi_range_details*>(data);
            // The record carries the two extremes and the ratio is formed here: 1e6 and 1e-4 print
            // as 1e+10.
            return std::snprintf(out, cap, fmt, nm(2, r->row, nb->a), r->largest / r->smallest);
        }
        default: return -1;
    }
}

// Returns the counters only while the default printer is the installed callback. The function
// pointer is the proof of the handle's type: with another callback the handle belongs to someone
// else and must not be read or freed as counters.
api_warn_counts* default_counts(const zlmenv* env) {
    const cb_registry* r = env != nullptr ? env->callbacks : nullptr;
    if (r == nullptr || r->analysis.fn != reinterpret_cast<cb_any_fn>(&api_datacheck_warning)) return nullptr;
    return static_cast<api_warn_counts*>(r->analysis.handle);
}

}  // namespace

// ---------------------------------------------------------------- counters

int api_warn_counts_create(zlmenv* env, api_warn_counts** out) {
    *out = nullptr;
    // Zeroed memory matters: the counts start at 0 and the problem pointer is null until
    // api_optimize_enter sets it.
    auto* w = static_cast<api_warn_counts*>(mem_env_calloc(env, 1, sizeof(api_warn_counts)));
    if (w == nullptr) return ZLMERR_NO_MEMORY;
    w->counts = static_cast<std::int32_t*>(mem_env_calloc(env, kWarnKinds, sizeof(std::int32_t)));
    if (w->counts == nullptr) {
        // The outer block is released here, so a failed call leaves nothing allocated and *out
        // stays null.
        mem_free_env(env, &w);
        return ZLMERR_NO_MEMORY;
    }
    *out = w;
    return 0;
}

void api_warn_counts_free(zlmenv* env, api_warn_counts** p) {
    if (p == nullptr || *p == nullptr) return;
    // The array goes first, since its pointer is stored inside the block freed next.
    mem_free_env(env, &(*p)->counts);
    mem_free_env(env, p);
}

int env_datacheck_install(zlmenv* env) {
    api_warn_counts* counts = nullptr;
    // The counters are made before the registry is asked for, so a missing registry must release
    // them. After the installation they are reached through the callback's handle, which is where
    // env_datacheck_free finds them.
    if (int rc = api_warn_counts_create(env, &counts); rc != 0) return rc;
    if (cb_registry_get(env) == nullptr) {
        api_warn_counts_free(env, &counts);
        return ZLMERR_NO_MEMORY;
    }
    lim_set_analysis_callback(env, reinterpret_cast<cb_any_fn>(&api_datacheck_warning), counts);
    return 0;
}

void env_datacheck_free(zlmenv* env) {
    if (env == nullptr) return;
    // Must run before the registry is freed, because the lookup goes through env->callbacks.
    api_warn_counts* counts = default_counts(env);
    if (counts != nullptr) {
        api_warn_counts_free(env, &counts);
        // Clears the slot so that it no longer points at the freed counters.
        env->callbacks->analysis = cb_slot{nullptr, nullptr};
    }
    // The registry was made for the default callback at construction.
    cb_registry_free(env);
}

// ---------------------------------------------------------------- the two steps

int api_analysis_active(const zlmenv* env) {
    // A null environment, no registry or an empty callback slot all give 0. The parameter is read
    // last, when env is known to be non-null.
    const cb_registry* r = env != nullptr ? env->callbacks : nullptr;
    return r != nullptr && r->analysis.fn != nullptr &&
           param_int(env, kParamDataCheck) == kDataCheckAssist;
}

int api_optimize_enter(zlmenv* env, zlmlp* lp) {
    // Holds the deterministic clock until the function returns, so the scan, the flush and the
    // checks all run under it.
    clk_suspend_guard quiet(env);
    // Runs whether or not the analysis is active, and its error ends the step before a check
    // starts.
    if (int rc = api_scan_lp_data(env, lp); rc != 0) return rc;
    if (!api_analysis_active(env)) return 0;
    // From here on the work is done on base, which the resolving call may set to another problem
    // than the one passed in.
    zlmlp* base = lp;
    if (!lp_resolve_fixed(lp, &base)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, base); rc != 0) return rc;
    // The counts restart with each analysed solve, so the limit on repeated warnings applies per
    // solve. The problem is stored because the printer receives no problem argument and needs one
    // to look up names. A user's own callback has no such counters and skips this.
    if (api_warn_counts* w = default_counts(env); w != nullptr) {
        std::memset(w->counts, 0, sizeof(std::int32_t) * kWarnKinds);
        w->problem = base;
    }
    return model_analysis_enter(env, base);
}

// Mirrors the entry step but leaves the counters alone: findings after the solve add to the counts
// begun at entry. Only resolving the problem or the flush can make it fail, as the checks return
// nothing.
int api_optimize_leave(zlmenv* env, zlmlp* lp) {
    clk_suspend_guard quiet(env);
    if (!api_analysis_active(env)) return 0;
    zlmlp* base = lp;
    if (!lp_resolve_fixed(lp, &base)) return ZLMERR_NO_PROBLEM;
    if (int rc = chg_flush(env, base); rc != 0) return rc;
    model_analysis_leave(env, base);
    return 0;
}

// ---------------------------------------------------------------- the printer

const char* api_warning_text(int code) {
    // The text returned is the raw format, with conversions such as %s still in it.
    const int r = warn_row_of(code);
    return r < 0 ? "Unknown modeling issue" : kWarnTable[r].text;
}

int api_datacheck_warning(ZLMCENVptr handle, const zlmdatawarning* warning, void* counters) {
    // The row found serves twice, for the text and for the counter.
    const int row = warn_row_of(warning->code);
    if (row < 0) return ZLMERR_INDEX_RANGE;
    auto* w = static_cast<api_warn_counts*>(counters);
    // A count above the limit means the closing note below has been printed, so the finding is
    // dropped without an error.
    if (w->counts[row] > kWarnLimit) return 0;
    zlmenv* env = api_resolve(handle);
    // Has to come before the formatting, which reads names through the problem's data.
    if (env == nullptr || !lp_is_valid(w->problem)) return 0;
    char format[kWarnBufSize];
    // The first of two formatting passes. The table text goes in as an argument, so its own
    // conversions survive unexpanded for format_warning to fill.
    std::snprintf(format, sizeof format, "ZELMO Warning %5d: %s.\n", warning->code, kWarnTable[row].text);
    char line[kChanMessageSize];
    name_bufs names;
    const int n = format_warning(env, w->problem, warning->code, warning->data, format, line,
                                 sizeof line, &names);
    // A finding that could not be formatted is neither printed nor counted.
    if (n < 0) return 0;
    zlmchannel* ch = env->channel[kChanWarning];
    // The line is passed as an argument, not as the format, because a name in it may contain a
    // percent sign.
    chan_print(env, ch, "%s", line);
    // Warning number kWarnLimit is still printed, followed once by the note. Storing kWarnLimit +
    // 1 then makes the test at the top reject every later one; left at kWarnLimit, the count would
    // let one more through.
    if (++w->counts[row] == kWarnLimit) {
        w->counts[row] = kWarnLimit + 1;
        chan_print(env, ch,
                   "ZELMO Warning %5d: Too many warnings of this type have been detected.  All "
                   "further warnings of this type will be ignored.\n",
                   warning->code);
    }
    return 0;
}

// ---------------------------------------------------------------- names

const char* api_warning_column_name(const zlmlp* lp, std::int64_t index) {
    // The test for names comes first, as the name array is read only when it exists. Null tells
    // callers to print the index instead.
    if (!lp_has_col_names(lp) || index < 0 || index >= lp->data->ncols) return nullptr;
    return lp->data->colname[index];
}

const char* api_warning_object_name(zlmenv* env, zlmlp* lp, int kind, std::int64_t index,
                                    char* buffer) {
    // Every kind but 1 is labelled a constraint. The finer word is in the table text: code 1013
    // prints "at quadratic " and then "constraint 3".
    const char* label = kind == 1 ? "variable" : "constraint";
    const char* name = nullptr;
    // Local storage for a name fetched by owned_name. The name may point into it, so it is copied
    // to buffer before the return, and it must be separate from buffer because snprintf may not
    // read from its own output.
    char scratch[kWarnBufSize];
    if (kind == 1) {
        name = api_warning_column_name(lp, index);
    } else if (kind == 2) {
        if (lp_has_row_names(lp) && index >= 0 && index < lp->data->nrows) name = lp->data->rowname[index];
    } else {
        name = owned_name(env, lp, kind, index, scratch);
    }
    if (name == nullptr) {
        std::snprintf(buffer, kWarnBufSize, "%s %lld", label, static_cast<long long>(index));
    } else if (std::strlen(name) < kLongName) {
        std::snprintf(buffer, kWarnBufSize, "%s '%s'", label, name);
    } else {
        // A cut name may no longer be unique, so the index is printed before it. "constraint 12 "
        // takes 14 bytes, which leaves 238 bytes of name before the limit, the last of them
        // replaced by the periods.
        const int len = std::snprintf(buffer, kWarnBufSize, "%s %lld ", label, static_cast<long long>(index));
        append_cut_name(buffer, static_cast<std::size_t>(len), name);
    }
    return buffer;
}

}  // namespace zelmo
