// Entry points of the MIP data: column types and their counts, problem-type
// changes, and special ordered sets. Each checks its handles and counts,
// widens 32-bit begin arrays, converts names between the API encoding and
// the internal one, calls its worker and reports a nonzero status once.
#include <cstdint>

#include "api/begins_in.hpp"
#include "api/frame.hpp"
#include "api/names_in.hpp"
#include "api/surplus_out.hpp"
#include "io/io.hpp"
#include "mip/mip.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

// The parameter is const void* so that both the const and the non-const problem handle fit. The
// const is cast away here, so the entries taking a ZLMCLPptr also hand their workers a mutable
// zlmlp, which chg_flush needs.
zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

// Environment check, then the problem a query speaks of (a fixed problem
// answers through its fixed copy).
int open_query(zlmenv* env, const void* lp, zlmlp** base, bool tolerant) {
    // Three outcomes are possible: the environment's own status, ZLMERR_NO_PROBLEM, or 0 with
    // *base set. Callers may use *base only after 0.
    int st = api_check_env(env, lp);
    // With tolerant set, a call from inside an informational callback is let through. Every other
    // environment failure still ends the query, and without tolerant this one does too.
    if (tolerant && st == ZLMERR_IN_INFOCALLBACK) st = 0;
    if (st != 0) return st;
    *base = as_lp(lp);
    // The order matters: lp_resolve_fixed may replace *base, and lp_is_valid then judges the
    // problem that will really be read, not the handle passed in.
    return lp_resolve_fixed(*base, base) && lp_is_valid(*base) ? 0 : ZLMERR_NO_PROBLEM;
}

// ---------------------------------------------------------------- column types

int chg_ctype(ZLMCENVptr handle, ZLMLPptr lp, int cnt, const int* indices, const char* types) {
    // Every step runs only while st is 0, so the first failure is the one api_finish reports. The
    // other entries here follow the same chain.
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, as_lp(lp));
    // Only the count is judged here. A cnt of 0 passes, and indices and types go to the worker
    // untested.
    if (st == 0 && cnt < 0) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0) st = mip_chg_ctype(env, as_lp(lp), cnt, indices, types);
    return api_finish(env, st);
}

// There is no count to pass, so a null types is refused here whatever the size of the problem.
int copy_ctype(ZLMCENVptr handle, ZLMLPptr lp, const char* types) {
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, as_lp(lp));
    if (st == 0 && types == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = mip_copy_ctype(env, as_lp(lp), types);
    return api_finish(env, st);
}

// Opened without tolerance, so a call from an informational callback fails here, whereas num_of
// accepts one.
int get_ctype(ZLMCENVptr handle, ZLMCLPptr lp, char* types, int begin, int end) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base, false);
    if (st == 0) st = lp_check_mip(base);
    // A null types is refused only when the range holds something. With begin 0 and end -1 it gets
    // past this test, and the worker judges the empty range.
    if (st == 0 && types == nullptr && end >= begin) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = mip_get_ctype(env, base, types, begin, end);
    return api_finish(env, st);
}

// Shared by the four column counts, with count as the worker. The result has no room for a status:
// a failed opening returns 0 and does not go through api_finish, so a caller cannot tell it from a
// true count of 0.
int num_of(ZLMCENVptr handle, ZLMCLPptr lp, int (*count)(zlmenv*, zlmlp*)) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    if (open_query(env, lp, &base, true) != 0) return 0;
    return count(env, base);
}

int chg_prob_type(ZLMCENVptr handle, ZLMLPptr lp, int type) {
    zlmenv* env = api_env(handle);
    // The environment and the problem are checked in two steps, and the handle is used as given,
    // without the lp_resolve_fixed step of the queries. The type itself is left to the worker to
    // judge.
    int st = api_check_env(env, lp);
    if (st == 0 && !lp_is_valid(as_lp(lp))) st = ZLMERR_NO_PROBLEM;
    if (st == 0) st = mip_chg_prob_type(env, as_lp(lp), type, nullptr);
    return api_finish(env, st);
}

// ---------------------------------------------------------------- special ordered sets

template <class Nz>
int add_or_copy_sos(ZLMCENVptr handle, ZLMLPptr lp, int numsos, Nz numsosnz, const char* types, const Nz* begins,
                    const int* indices, const double* weights, char const* const* names, bool copy) {
    // Nz is deduced from numsosnz and begins together, so both must have the same width: int for
    // the 32-bit entries, ZLMCNT for the large one. The copy flag changes nothing but the worker
    // called at the end.
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, as_lp(lp));
    // Both converters are declared outside the status tests so that they live to the end of the
    // function. What beg.use and nm.get() hand out must still exist while the worker reads it.
    begins_in beg{env};
    names_in nm{env};
    // Must come before the conversions, which take numsos as the length of the begins and names
    // arrays.
    if (st == 0 && (numsos < 0 || numsosnz < 0)) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0) st = beg.convert(begins, numsos);
    if (st == 0) st = nm.convert(names, numsos);
    if (st == 0)
        st = copy ? mip_copy_sos(env, as_lp(lp), numsos, numsosnz, types, beg.use, indices, weights, nm.get())
                  : mip_add_sos(env, as_lp(lp), numsos, numsosnz, types, beg.use, indices, weights, nm.get());
    return api_finish(env, st);
}

// fname: the member of the width called, which the range line names.
int del_sos(ZLMCENVptr handle, ZLMLPptr lp, int begin, int end, const char* fname) {
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, as_lp(lp));
    // The flush comes before the count, so that the range is tested against the number of sets the
    // worker will find.
    if (st == 0) st = chg_flush(env, as_lp(lp));
    if (st == 0) {
        const int n = mip_sos_count(env, as_lp(lp));
        // An empty range is an error for a deletion: begin 2 with end 1 gives ZLMERR_INDEX_RANGE
        // even where api_check_range accepts it. get_sos_wide has no such extra test.
        if (!api_check_range(env, fname, begin, end, 0, n) || end < begin) st = ZLMERR_INDEX_RANGE;
    }
    if (st == 0) st = mip_del_sos(env, as_lp(lp), begin, end);
    return api_finish(env, st);
}

int del_set_sos(ZLMCENVptr handle, ZLMLPptr lp, int* marks) {
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, as_lp(lp));
    // The worker receives marks without a length, so the array has to match the sets of the
    // problem. Only its presence can be tested here.
    if (st == 0 && marks == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = mip_del_set_sos(env, as_lp(lp), marks);
    return api_finish(env, st);
}

int num_sos(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    // The flush is part of the condition because the count is read straight afterwards. A failure
    // of either step gives 0, unreported, as in num_of.
    if (open_query(env, lp, &base, true) != 0 || chg_flush(env, base) != 0) return 0;
    return mip_sos_count(env, base);
}

// The sets of a range into 64-bit begins; the 32-bit widths narrow the
// begins, the total and the surplus afterwards (1810 beyond the int range).
// The range is tested here, under the member of the width called, before
// the worker tests it again.
int get_sos_wide(ZLMCENVptr handle, ZLMCLPptr lp, std::int64_t* total, char* types, std::int64_t* begins,
                 int* indices, double* weights, std::int64_t space, std::int64_t* surplus, int begin, int end,
                 const char* fname) {
    // Cleared before any check, so that a call failing early leaves 0 in the caller's surplus and
    // not an old value.
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base, true);
    if (st == 0) st = lp_check_mip(base);
    // The surplus is a required output, and its absence is an error even when the space would be
    // enough. A null total, types, begins, indices or weights is left to the worker.
    if (st == 0 && surplus == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = chg_flush(env, base);
    if (st == 0 && !api_check_range(env, fname, begin, end, 0, mip_sos_count(env, base))) st = ZLMERR_INDEX_RANGE;
    if (st == 0) st = mip_get_sos(env, base, total, types, begins, indices, weights, space, surplus, begin, end);
    // A space of 0 is a size query: the negative surplus is the answer wanted, so the status goes
    // back without api_finish. With any other space the same status is reported.
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

int get_sos_narrow(ZLMCENVptr handle, ZLMCLPptr lp, int* total, char* types, int* begins, int* indices,
                   double* weights, int space, int* surplus, int begin, int end, const char* fname) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    // The subtraction is done in 64 bits because the length may not fit an int: begin 0 and end
    // 2147483647 give 2147483648. An ordinary range of 2 to 4 gives 3.
    const std::int64_t n = end >= begin ? static_cast<std::int64_t>(end) - begin + 1 : 0;
    std::int64_t* wide = nullptr;
    // Scratch begins are needed only if the caller wants begins and the range is not empty.
    // Otherwise wide stays null and get_sos_wide receives null begins.
    if (begins != nullptr && n > 0) {
        wide = mem_env_alloc_array<std::int64_t>(env, n);
        if (wide == nullptr) return api_finish(env, ZLMERR_NO_MEMORY);
    }
    std::int64_t total64 = 0, surplus64 = 0;
    // Null outputs are passed on as null, so that get_sos_wide applies its own rule on a missing
    // surplus. The others go to local 64-bit values, and the caller's ints are written only after
    // narrowing.
    int st = get_sos_wide(handle, lp, total != nullptr ? &total64 : nullptr, types, wide, indices, weights, space,
                          surplus != nullptr ? &surplus64 : nullptr, begin, end, fname);
    // The figures are also handed over after a negative surplus, since a size query needs them.
    // After any other failure the surplus stays 0 and the total and begins are not written.
    if (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS) {
        int narrow = 0;
        // Surplus, total and begins are narrowed in this order, and the first that does not fit
        // stops the rest. Its status replaces st and is reported here; get_sos_wide has already
        // dealt with its own status, so st is otherwise returned as it is.
        if (surplus != nullptr) narrow = mem_narrow_value(surplus64, surplus);
        if (narrow == 0 && total != nullptr) narrow = mem_narrow_value(total64, total);
        if (narrow == 0 && wide != nullptr) narrow = mem_narrow_index_array(env, &wide, begins, n);
        if (narrow != 0) st = api_finish(env, narrow);
    }
    mem_free_env(env, &wide);
    return st;
}

// Neither x nor out is tested here, and the range goes to the worker as given.
int get_sos_infeas(ZLMCENVptr handle, ZLMCLPptr lp, const double* x, double* out, int begin, int end) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base, false);
    if (st == 0) st = lp_check_mip(base);
    if (st == 0) st = mip_get_sos_infeas(env, base, x, out, begin, end);
    return api_finish(env, st);
}

int get_sos_index(ZLMCENVptr handle, ZLMCLPptr lp, const char* lname, int* index) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base, true);
    if (st == 0) st = lp_check_mip(base);
    // The flush precedes the name test and the lookup, so both see the pending changes applied.
    if (st == 0) st = chg_flush(env, base);
    // Tested before the pointers: on a problem without set names a null lname still yields
    // ZLMERR_NO_NAMES.
    if (st == 0 && !mip_sos_has_names(base)) st = ZLMERR_NO_NAMES;
    if (st == 0 && (lname == nullptr || index == nullptr)) st = ZLMERR_NULL_POINTER;
    const char* name = nullptr;
    char* owner = nullptr;
    if (st == 0) st = enc_name_in(env, lname, &name, &owner);
    if (st == 0) st = mip_get_sos_index(env, base, name, index);
    // The converted name may rest on owner, so the release waits until the lookup is over. It runs
    // on the failure paths too, where owner may still be null.
    mem_free_env(env, &owner);
    // A name no set bears is an answer, not an error.
    if (st == ZLMERR_NAME_NOT_FOUND) return st;
    return api_finish(env, st);
}

// Names of a range: the worker fills an internal UTF-8 store (four bytes a
// character and some room per name), which goes out in the API encoding.
int get_sos_names(ZLMCENVptr handle, ZLMCLPptr lp, char** name, char* store, std::int64_t space,
                  std::int64_t* surplus, int begin, int end) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_query(env, lp, &base, true);
    if (st != 0) return api_finish(env, st);
    const std::int64_t n = end >= begin ? static_cast<std::int64_t>(end) - begin + 1 : 0;
    std::int64_t inner = 0;
    // A negative space is caught first and never multiplied. The internal size is four times the
    // space plus 40 for each name: a space of 100 and three names give 400 + 120 = 520. An
    // overflow is answered as lack of memory.
    if (space < 0 || __builtin_mul_overflow(space, std::int64_t{4}, &inner) ||
        __builtin_add_overflow(inner, 40 * n, &inner))
        return api_finish(env, space < 0 ? ZLMERR_BAD_ARGUMENT : ZLMERR_NO_MEMORY);
    // A size query must offer the worker no room either. Without this line, a space of 0 and three
    // names would still give it 120 bytes.
    if (space == 0) inner = 0;
    // At least one element is requested from each allocation, so that a null pointer means failure
    // and not merely an empty range.
    char** iptr = mem_env_alloc_array<char*>(env, n > 0 ? n : 1);
    char* istore = mem_env_alloc_array<char>(env, inner > 0 ? inner : 1);
    if (iptr == nullptr || istore == nullptr) st = ZLMERR_NO_MEMORY;
    std::int64_t isurplus = 0;
    // The caller's missing store is passed on as null although istore exists, so the worker sees
    // the same request. The surplus it returns counts internal bytes, not the caller's.
    if (st == 0) st = mip_get_sos_name(env, base, iptr, store != nullptr ? istore : nullptr, inner, &isurplus, begin, end);
    // The conversion also runs after a shortage, because only enc_names_out can turn isurplus into
    // a surplus in the API encoding. Its status replaces the worker's, and from here on decides
    // the result.
    if (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS)
        st = enc_names_out(env, name, store, space, surplus, iptr, n, istore, inner, isurplus);
    mem_free_env(env, &iptr);
    mem_free_env(env, &istore);
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

// S is the width's type for space and surplus. The surplus is taken in 64 bits and goes to the
// caller through api_surplus_out, together with the status. A null surplus_p reaches get_sos_names
// as null, not as the local variable.
template <class S>
int get_sos_names_n(ZLMCENVptr handle, ZLMCLPptr lp, char** name, char* store, S space, S* surplus_p, int begin,
                    int end) {
    if (surplus_p != nullptr) *surplus_p = 0;
    std::int64_t surplus = 0;
    int st = get_sos_names(handle, lp, name, store, space, surplus_p != nullptr ? &surplus : nullptr, begin, end);
    return api_surplus_out(handle, st, surplus, surplus_p);
}

int chg_sos_name(ZLMCENVptr handle, ZLMLPptr lp, int cnt, const int* indices, char** names) {
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, as_lp(lp));
    if (st == 0 && cnt < 0) st = ZLMERR_BAD_ARGUMENT;
    // Null arrays are accepted when cnt is 0. Such a call still checks the handles and flushes the
    // pending changes, but the worker is not called.
    if (st == 0 && cnt > 0 && (indices == nullptr || names == nullptr)) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = chg_flush(env, as_lp(lp));
    names_in nm{env};
    if (st == 0) st = nm.convert(names, cnt);
    if (st == 0 && cnt > 0) st = mip_chg_sos_name(env, as_lp(lp), cnt, indices, nm.get());
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

// Generates the three widths of an entry whose nonzero type differs. The same call text is pasted
// into all three bodies, so params32 and paramsL must use the same parameter names, and overload
// deduction picks Nz from their types. The parameter lists are passed in parentheses, which keeps
// their commas from splitting the macro arguments.
#define ZLM_IMPL_NZ(ret, name, params32, paramsL, call)         \
    extern "C" ret zlm_impl_ZLM##name params32 { return call; }  \
    extern "C" ret zlm_impl_ZLMS##name params32 { return call; } \
    extern "C" ret zlm_impl_ZLML##name paramsL { return call; }

// ---------------------------------------------------------------- column and problem types

ZLM_IMPL_3(int, chgctype, (ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* indices, const char* xctype),
           chg_ctype(env, lp, cnt, indices, xctype))
ZLM_IMPL_3(int, copyctype, (ZLMCENVptr env, ZLMLPptr lp, const char* xctype), copy_ctype(env, lp, xctype))
ZLM_IMPL_3(int, getctype, (ZLMCENVptr env, ZLMCLPptr lp, char* xctype, int begin, int end),
           get_ctype(env, lp, xctype, begin, end))
ZLM_IMPL_3(int, getnumint, (ZLMCENVptr env, ZLMCLPptr lp), num_of(env, lp, mip_num_int))
ZLM_IMPL_3(int, getnumbin, (ZLMCENVptr env, ZLMCLPptr lp), num_of(env, lp, mip_num_bin))
ZLM_IMPL_3(int, getnumsemicont, (ZLMCENVptr env, ZLMCLPptr lp), num_of(env, lp, mip_num_semicont))
ZLM_IMPL_3(int, getnumsemiint, (ZLMCENVptr env, ZLMCLPptr lp), num_of(env, lp, mip_num_semiint))
ZLM_IMPL_3(int, chgprobtype, (ZLMCENVptr env, ZLMLPptr lp, int type), chg_prob_type(env, lp, type))

// ---------------------------------------------------------------- special ordered sets

ZLM_IMPL_NZ(int, addsos,
            (ZLMCENVptr env, ZLMLPptr lp, int numsos, int numsosnz, const char* sostype, const int* sosbeg,
             const int* sosind, const double* soswt, char const* const* sosname),
            (ZLMCENVptr env, ZLMLPptr lp, int numsos, ZLMCNT numsosnz, const char* sostype, const ZLMCNT* sosbeg,
             const int* sosind, const double* soswt, char const* const* sosname),
            add_or_copy_sos(env, lp, numsos, numsosnz, sostype, sosbeg, sosind, soswt, sosname, false))
ZLM_IMPL_NZ(int, copysos,
            (ZLMCENVptr env, ZLMLPptr lp, int numsos, int numsosnz, const char* sostype, const int* sosbeg,
             const int* sosind, const double* soswt, char const* const* sosname),
            (ZLMCENVptr env, ZLMLPptr lp, int numsos, ZLMCNT numsosnz, const char* sostype, const ZLMCNT* sosbeg,
             const int* sosind, const double* soswt, char const* const* sosname),
            add_or_copy_sos(env, lp, numsos, numsosnz, sostype, sosbeg, sosind, soswt, sosname, true))
extern "C" int zlm_impl_ZLMdelsos(ZLMCENVptr env, ZLMLPptr lp, int begin, int end) {
    // The three widths are written out because each passes its own name for the range message;
    // otherwise they are alike.
    return del_sos(env, lp, begin, end, "ZLMdelsos");
}
extern "C" int zlm_impl_ZLMSdelsos(ZLMCENVptr env, ZLMLPptr lp, int begin, int end) {
    return del_sos(env, lp, begin, end, "ZLMSdelsos");
}
extern "C" int zlm_impl_ZLMLdelsos(ZLMCENVptr env, ZLMLPptr lp, int begin, int end) {
    return del_sos(env, lp, begin, end, "ZLMLdelsos");
}
ZLM_IMPL_3(int, delsetsos, (ZLMCENVptr env, ZLMLPptr lp, int* delset), del_set_sos(env, lp, delset))
ZLM_IMPL_3(int, getnumsos, (ZLMCENVptr env, ZLMCLPptr lp), num_sos(env, lp))
ZLM_IMPL_3(int, getsosinfeas, (ZLMCENVptr env, ZLMCLPptr lp, const double* x, double* infeasout, int begin, int end),
           get_sos_infeas(env, lp, x, infeasout, begin, end))
ZLM_IMPL_3(int, getsosindex, (ZLMCENVptr env, ZLMCLPptr lp, const char* lname_str, int* index_p),
           get_sos_index(env, lp, lname_str, index_p))
ZLM_IMPL_E3(int, chgsosname, (ZLMCENVptr env, ZLMLPptr lp, int cnt, const int* indices, char** names),
            chg_sos_name(env, lp, cnt, indices, names))

extern "C" int zlm_impl_ZLMgetsos(ZLMCENVptr env, ZLMCLPptr lp, int* numsosnz_p, char* sostype, int* sosbeg,
                                  int* sosind, double* soswt, int sosspace, int* surplus_p, int begin, int end) {
    return get_sos_narrow(env, lp, numsosnz_p, sostype, sosbeg, sosind, soswt, sosspace, surplus_p, begin, end,
                          "ZLMgetsos");
}
extern "C" int zlm_impl_ZLMSgetsos(ZLMCENVptr env, ZLMCLPptr lp, int* numsosnz_p, char* sostype, int* sosbeg,
                                   int* sosind, double* soswt, int sosspace, int* surplus_p, int begin, int end) {
    return get_sos_narrow(env, lp, numsosnz_p, sostype, sosbeg, sosind, soswt, sosspace, surplus_p, begin, end,
                          "ZLMSgetsos");
}
extern "C" int zlm_impl_ZLMLgetsos(ZLMCENVptr env, ZLMCLPptr lp, ZLMCNT* numsosnz_p, char* sostype,
                                   ZLMCNT* sosbeg, int* sosind, double* soswt, ZLMCNT sosspace, ZLMCNT* surplus_p,
                                   int begin, int end) {
    // The ZLMCNT outputs are written in place through std::int64_t pointers, with no copy or
    // narrowing. This holds only as long as both types are 64 bits wide.
    return get_sos_wide(env, lp, reinterpret_cast<std::int64_t*>(numsosnz_p), sostype,
                        reinterpret_cast<std::int64_t*>(sosbeg), sosind, soswt, sosspace,
                        reinterpret_cast<std::int64_t*>(surplus_p), begin, end, "ZLMLgetsos");
}

extern "C" int zlm_impl_ZLMgetsosname(ZLMCENVptr env, ZLMCLPptr lp, char** name, char* namestore, int storespace,
                                      int* surplus_p, int begin, int end) {
    // The int width is the one where a surplus may need narrowing; the two others pass ZLMSIZE.
    return get_sos_names_n<int>(env, lp, name, namestore, storespace, surplus_p, begin, end);
}
extern "C" int zlm_impl_ZLMSgetsosname(ZLMCENVptr env, ZLMCLPptr lp, char** name, char* namestore,
                                       ZLMSIZE storespace, ZLMSIZE* surplus_p, int begin, int end) {
    return get_sos_names_n<ZLMSIZE>(env, lp, name, namestore, storespace, surplus_p, begin, end);
}
extern "C" int zlm_impl_ZLMLgetsosname(ZLMCENVptr env, ZLMCLPptr lp, char** name, char* namestore,
                                       ZLMSIZE storespace, ZLMSIZE* surplus_p, int begin, int end) {
    return get_sos_names_n<ZLMSIZE>(env, lp, name, namestore, storespace, surplus_p, begin, end);
}
