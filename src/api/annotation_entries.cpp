// Entry points of the annotations: create, delete, find, name, count, set
// and read annotation values, and read or write annotation files. The three
// widths share one implementation; only the name getters differ in the
// width of their buffer size and surplus.
#include <cstdint>
#include <type_traits>

#include "api/frame.hpp"
#include "api/surplus_out.hpp"
#include "formats/xml/annotations.hpp"
#include "io/io.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

// Each call turns the handle into an environment, settles which problem it works on, tests its
// arguments in a fixed order and hands over to an anno_ worker; st keeps the first failure, and
// every later step is skipped once it is set. Creating, deleting, finding, setting values and the
// file calls take the problem as given through open_valid, while names, defaults, counts and value
// reads go through open_base. A kind, passed in or derived from the value type, picks the long or
// the double annotations. The exported functions at the end only bind names and types to these
// helpers.
zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

// Environment check, then a valid problem (1009) and, for the calls that
// change the store, a single problem (1023).
int open_valid(zlmenv* env, const void* lp, bool single) {
    // The environment comes first, so a call with both a bad environment and a bad problem reports
    // the environment, and lp is not examined before that test has passed.
    if (int st = api_check_env(env, lp); st != 0) return st;
    if (!lp_is_valid(as_lp(lp))) return ZLMERR_NO_PROBLEM;
    // Deleting and setting values pass single as true; the other callers pass false and accept
    // whatever lp_is_valid accepts.
    if (single && !lp_is_single_problem(as_lp(lp))) return ZLMERR_NOT_ONE_PROBLEM;
    return 0;
}

// Environment check (1804 passes when tolerant), then the base problem of a
// fixed problem answers in its place.
int open_base(zlmenv* env, const void* lp, zlmlp** base, bool tolerant = false) {
    int st = api_check_env(env, lp);
    // Only this one code is forgiven, and only for annotation_count, so that the counts can be
    // asked from inside an informational callback. Any other environment error still ends the
    // call.
    if (tolerant && st == ZLMERR_IN_INFOCALLBACK) st = 0;
    if (st != 0) return st;
    *base = as_lp(lp);
    // The same variable is input and output here: it holds the problem given and is replaced by
    // the base. Callers may use *base only after a return of 0; when the environment check fails
    // it is not written at all.
    return lp_resolve_fixed(*base, base) ? 0 : ZLMERR_NO_PROBLEM;
}

// Any kind other than kAnnoLong counts as double, so callers must pass one of the two constants.
std::int32_t count_of(zlmenv* env, const zlmlp* lp, int kind) {
    return kind == kAnnoLong ? anno_num_long(env, lp) : anno_num_dbl(env, lp);
}

int check_index(zlmenv* env, const zlmlp* lp, int kind, int idx) {
    // Long and double annotations are numbered separately, each from 0. With three long
    // annotations, indices 0 to 2 pass and 3 is refused; with none, every index is refused.
    return idx < 0 || idx >= count_of(env, lp, kind) ? ZLMERR_INDEX_RANGE : 0;
}

template <class T>
int new_annotation(ZLMCENVptr handle, ZLMLPptr lp, const char* name, T defval) {
    // The default value goes to the worker untouched; only the name needs preparing. Nothing is
    // created unless the problem, the name pointer and the encoding step have all succeeded.
    zlmenv* env = api_env(handle);
    int st = open_valid(env, lp, false);
    if (st == 0 && name == nullptr) st = ZLMERR_NULL_POINTER;
    const char* text = nullptr;
    char* owner = nullptr;
    // The worker reads the name through text. If the conversion needed a buffer of its own, owner
    // holds it, and text must not be used once owner has been freed.
    if (st == 0) st = enc_name_in(env, name, &text, &owner);
    if (st == 0) {
        // The type of the default value decides at compile time which kind is created, so only the
        // matching worker has to accept T.
        if constexpr (std::is_same_v<T, double>)
            st = anno_new_dbl(env, as_lp(lp), text, defval);
        else
            st = anno_new_long(env, as_lp(lp), text, defval);
    }
    // This runs on every path, failed ones included; owner is still null unless enc_name_in set
    // it. It has to come after the worker, which may be reading text from that buffer.
    mem_free_env(env, &owner);
    return api_finish(env, st);
}

int del_annotation(ZLMCENVptr handle, ZLMLPptr lp, int idx, int kind) {
    zlmenv* env = api_env(handle);
    int st = open_valid(env, lp, true);
    // The index is tested only after the problem has passed, because the count is read from that
    // problem.
    if (st == 0) st = check_index(env, as_lp(lp), kind, idx);
    if (st == 0) st = kind == kAnnoLong ? anno_del_long(env, as_lp(lp), idx) : anno_del_dbl(env, as_lp(lp), idx);
    return api_finish(env, st);
}

int annotation_index(ZLMCENVptr handle, ZLMCLPptr lp, const char* name, int* index, int kind) {
    zlmenv* env = api_env(handle);
    int st = open_valid(env, lp, false);
    if (st == 0 && name == nullptr) st = ZLMERR_NULL_POINTER;
    const char* text = nullptr;
    char* owner = nullptr;
    // The lookup passes the name through the same conversion as new_annotation, so a name given at
    // creation is searched for in the form in which it was handed to the worker then.
    if (st == 0) st = enc_name_in(env, name, &text, &owner);
    if (st == 0)
        st = kind == kAnnoLong ? anno_find_long(env, as_lp(lp), text, index) : anno_find_dbl(env, as_lp(lp), text, index);
    mem_free_env(env, &owner);
    return api_finish(env, st);
}

// The name getters: the stored UTF-8 name goes straight to the encoder, so
// the surplus of a size query is exact. A 1207 of a size query (space 0)
// is returned without a message.
int annotation_name(ZLMCENVptr handle, ZLMCLPptr lp, int idx, char* buf, std::int64_t space, std::int64_t* surplus,
                    int kind) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_base(env, lp, &base);
    if (st == 0) st = check_index(env, base, kind, idx);
    if (st == 0) {
        // The stored name is fetched only after check_index has accepted idx, since the name
        // workers return a bare pointer and have no status to report a bad index with.
        const char* name = kind == kAnnoLong ? anno_name_long(base, idx) : anno_name_dbl(base, idx);
        // Without a buffer the call only measures.
        st = enc_name_out(env, buf, buf != nullptr ? space : 0, surplus, name, 0, 0);
    }
    // The test is on the caller's space, not on the size given to the encoder. A null buf with
    // space 10 is measured as size 0, but its 1207 still goes through api_finish; only a call that
    // itself passed 0 leaves here quietly.
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

// S is the caller's type for sizes, int or ZLMSIZE. The work is done in 64 bits, and the surplus
// is turned into S only at the end.
template <class S>
int annotation_name_n(ZLMCENVptr handle, ZLMCLPptr lp, int idx, char* buf, S space, S* surplus_p, int kind) {
    // Cleared before any check, so the caller's variable does not keep an old value when the call
    // fails early.
    if (surplus_p != nullptr) *surplus_p = 0;
    std::int64_t surplus = 0;
    int st = annotation_name(handle, lp, idx, buf, space, &surplus, kind);
    // The status returned is the one api_surplus_out gives back, not st itself, because handing
    // the wide surplus over to the caller's type is a step of its own.
    return api_surplus_out(handle, st, surplus, surplus_p);
}

template <class T>
int annotation_defval(ZLMCENVptr handle, ZLMCLPptr lp, int idx, T* out) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    // The kind follows from T, so the index is checked against the same set of annotations that
    // the worker below reads. ZLMLONG is passed to the long worker as std::int64_t, which requires
    // both types to have the same size.
    constexpr int kind = std::is_same_v<T, double> ? kAnnoDouble : kAnnoLong;
    int st = open_base(env, lp, &base);
    if (st == 0) st = check_index(env, base, kind, idx);
    if (st == 0) {
        if constexpr (kind == kAnnoDouble)
            st = anno_get_defval_dbl(env, base, idx, out);
        else
            st = anno_get_defval_long(env, base, idx, reinterpret_cast<std::int64_t*>(out));
    }
    return api_finish(env, st);
}

int annotation_count(ZLMCENVptr handle, ZLMCLPptr lp, int kind) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    // The return value is a count, so an error cannot be returned: it is reported through
    // api_finish and the caller sees 0, the same answer as for a problem without annotations.
    if (int st = open_base(env, lp, &base, true); st != 0) {
        api_finish(env, st);
        return 0;
    }
    // A good count bypasses api_finish, which deals in status codes and would take 3 annotations
    // for error 3.
    return count_of(env, base, kind);
}

template <class T>
int set_annotations(ZLMCENVptr handle, ZLMLPptr lp, int idx, int objtype, int cnt, const int* indices,
                    const T* values) {
    zlmenv* env = api_env(handle);
    constexpr int kind = std::is_same_v<T, double> ? kAnnoDouble : kAnnoLong;
    int st = open_valid(env, lp, true);
    // A cnt of 0 is accepted, but the test below still demands both arrays, even when there is
    // nothing to set.
    if (st == 0 && (objtype < 0 || objtype >= kAnnoObjectTypes || cnt < 0)) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0 && (indices == nullptr || values == nullptr)) st = ZLMERR_NULL_POINTER;
    // idx names the annotation; the entries of indices are the objects that receive values, and
    // they are left to the worker along with cnt.
    if (st == 0) st = check_index(env, as_lp(lp), kind, idx);
    if (st == 0) {
        if constexpr (kind == kAnnoDouble)
            st = anno_set_dbl_values(env, as_lp(lp), idx, objtype, cnt, indices, values);
        else
            st = anno_set_long_values(env, as_lp(lp), idx, objtype, cnt, indices,
                                      reinterpret_cast<const std::int64_t*>(values));
    }
    return api_finish(env, st);
}

template <class T>
int get_annotations(ZLMCENVptr handle, ZLMCLPptr lp, int idx, int objtype, T* values, int begin, int end) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    constexpr int kind = std::is_same_v<T, double> ? kAnnoDouble : kAnnoLong;
    int st = open_base(env, lp, &base);
    // The object type is tested before the output array and the annotation index, which fixes the
    // code returned when several are wrong. begin and end go to the worker as given.
    if (st == 0 && (objtype < 0 || objtype >= kAnnoObjectTypes)) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0 && values == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = check_index(env, base, kind, idx);
    if (st == 0) {
        if constexpr (kind == kAnnoDouble)
            st = anno_get_dbl_values(env, base, idx, objtype, values, begin, end);
        else
            st = anno_get_long_values(env, base, idx, objtype, reinterpret_cast<std::int64_t*>(values), begin, end);
    }
    return api_finish(env, st);
}

// ---------------------------------------------------------------- files

int read_copy_annotations(ZLMCENVptr handle, ZLMLPptr lp, const char* filename) {
    zlmenv* env = api_env(handle);
    int st = open_valid(env, lp, false);
    if (st == 0 && filename == nullptr) st = ZLMERR_NULL_POINTER;
    // The file is read into the problem given: unlike the value getters, this path does not
    // replace a fixed problem by its base.
    if (st == 0) st = anno_readcopy_file(env, as_lp(lp), filename);
    return api_finish(env, st);
}

int read_copy_annotations_mem(ZLMCENVptr handle, ZLMLPptr lp, const char* name, const void* data,
                              ZLMLONG length) {
    zlmenv* env = api_env(handle);
    int st = open_valid(env, lp, false);
    // There is no file name to test here, so only the environment and the problem are checked
    // before the worker takes the buffer.
    if (st == 0) st = anno_readcopy_memory(env, as_lp(lp), name, data, length);
    return api_finish(env, st);
}

int write_annotations(ZLMCENVptr handle, ZLMCLPptr lp, const char* filename, bool benders) {
    zlmenv* env = api_env(handle);
    int st = open_valid(env, lp, false);
    if (st == 0 && filename == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0)
        st = benders ? anno_write_benders_xml(env, as_lp(lp), filename) : anno_write_xml(env, as_lp(lp), filename);
    // Both writers share the checks above, and benders only selects the worker, so a failed check
    // gives the same code for either kind of file.
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, newlongannotation, (ZLMCENVptr env, ZLMLPptr lp, const char* annotationname_str, ZLMLONG defval),
           new_annotation<ZLMLONG>(env, lp, annotationname_str, defval))
ZLM_IMPL_3(int, newdblannotation, (ZLMCENVptr env, ZLMLPptr lp, const char* annotationname_str, double defval),
           new_annotation<double>(env, lp, annotationname_str, defval))
ZLM_IMPL_3(int, dellongannotation, (ZLMCENVptr env, ZLMLPptr lp, int idx), del_annotation(env, lp, idx, kAnnoLong))
ZLM_IMPL_3(int, deldblannotation, (ZLMCENVptr env, ZLMLPptr lp, int idx), del_annotation(env, lp, idx, kAnnoDouble))
ZLM_IMPL_3(int, getlongannotationindex,
           (ZLMCENVptr env, ZLMCLPptr lp, const char* annotationname_str, int* index_p),
           annotation_index(env, lp, annotationname_str, index_p, kAnnoLong))
ZLM_IMPL_3(int, getdblannotationindex,
           (ZLMCENVptr env, ZLMCLPptr lp, const char* annotationname_str, int* index_p),
           annotation_index(env, lp, annotationname_str, index_p, kAnnoDouble))

extern "C" int zlm_impl_ZLMgetlongannotationname(ZLMCENVptr env, ZLMCLPptr lp, int idx, char* buf_str, int bufspace,
                                                 int* surplus_p) {
    // The int versions are written out because the size and surplus types are part of the
    // signature, which the shared macro form below cannot vary by width.
    return annotation_name_n<int>(env, lp, idx, buf_str, bufspace, surplus_p, kAnnoLong);
}
extern "C" int zlm_impl_ZLMgetdblannotationname(ZLMCENVptr env, ZLMCLPptr lp, int idx, char* buf_str, int bufspace,
                                                int* surplus_p) {
    return annotation_name_n<int>(env, lp, idx, buf_str, bufspace, surplus_p, kAnnoDouble);
}
// P is pasted into the function names, so ZLMS yields zlm_impl_ZLMSgetlongannotationname and its
// double counterpart. Both prefixes use ZLMSIZE for the space and the surplus.
#define ZLM_ANNO_NAME_64(P)                                                                                  \
    extern "C" int zlm_impl_##P##getlongannotationname(ZLMCENVptr env, ZLMCLPptr lp, int idx, char* buf_str, \
                                                       ZLMSIZE bufspace, ZLMSIZE* surplus_p) {              \
        return annotation_name_n<ZLMSIZE>(env, lp, idx, buf_str, bufspace, surplus_p, kAnnoLong);            \
    }                                                                                                        \
    extern "C" int zlm_impl_##P##getdblannotationname(ZLMCENVptr env, ZLMCLPptr lp, int idx, char* buf_str,  \
                                                      ZLMSIZE bufspace, ZLMSIZE* surplus_p) {               \
        return annotation_name_n<ZLMSIZE>(env, lp, idx, buf_str, bufspace, surplus_p, kAnnoDouble);          \
    }
ZLM_ANNO_NAME_64(ZLMS)
ZLM_ANNO_NAME_64(ZLML)

ZLM_IMPL_3(int, getlongannotationdefval, (ZLMCENVptr env, ZLMCLPptr lp, int idx, ZLMLONG* defval_p),
           annotation_defval<ZLMLONG>(env, lp, idx, defval_p))
ZLM_IMPL_3(int, getdblannotationdefval, (ZLMCENVptr env, ZLMCLPptr lp, int idx, double* defval_p),
           annotation_defval<double>(env, lp, idx, defval_p))
ZLM_IMPL_3(int, getnumlongannotations, (ZLMCENVptr env, ZLMCLPptr lp), annotation_count(env, lp, kAnnoLong))
ZLM_IMPL_3(int, getnumdblannotations, (ZLMCENVptr env, ZLMCLPptr lp), annotation_count(env, lp, kAnnoDouble))
ZLM_IMPL_3(int, setlongannotations,
           (ZLMCENVptr env, ZLMLPptr lp, int idx, int objtype, int cnt, const int* indices, const ZLMLONG* values),
           set_annotations<ZLMLONG>(env, lp, idx, objtype, cnt, indices, values))
ZLM_IMPL_3(int, setdblannotations,
           (ZLMCENVptr env, ZLMLPptr lp, int idx, int objtype, int cnt, const int* indices, const double* values),
           set_annotations<double>(env, lp, idx, objtype, cnt, indices, values))
ZLM_IMPL_3(int, getlongannotations,
           (ZLMCENVptr env, ZLMCLPptr lp, int idx, int objtype, ZLMLONG* annotation, int begin, int end),
           get_annotations<ZLMLONG>(env, lp, idx, objtype, annotation, begin, end))
ZLM_IMPL_3(int, getdblannotations,
           (ZLMCENVptr env, ZLMCLPptr lp, int idx, int objtype, double* annotation, int begin, int end),
           get_annotations<double>(env, lp, idx, objtype, annotation, begin, end))

ZLM_IMPL_3(int, readcopyannotations, (ZLMCENVptr env, ZLMLPptr lp, const char* filename),
           read_copy_annotations(env, lp, filename))
ZLM_IMPL_E3(int, readcopyannotations,
            (ZLMCENVptr env, ZLMLPptr lp, const char* name, const void* data, ZLMLONG length),
            read_copy_annotations_mem(env, lp, name, data, length))
ZLM_IMPL_3(int, writeannotations, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename),
           write_annotations(env, lp, filename, false))
ZLM_IMPL_3(int, writebendersannotation, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename),
           write_annotations(env, lp, filename, true))
