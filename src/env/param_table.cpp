// The parameter descriptor table, the operations of the four value types,
// the six parameter blocks of an environment and their snapshots.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "io/io.hpp"
#include "runtime/search.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

// A block is raw storage: every value sits at the place its descriptor gives.
struct param_block {
    // The length 8 is nominal. param_blocks_alloc reserves kParamBlockBytes[b] bytes for block b,
    // so copies and allocations must use that count and not sizeof(param_block).
    unsigned char bytes[8];
};

// Owns one separately allocated copy of each block. The copies are whole, so they also carry the
// log-file pointer and the MIP-start flag that sit at the front of two blocks, outside the
// descriptor table.
struct param_snapshot {
    param_block* blocks[kParamBlockCount];
};

namespace {

// Codes a symbolic field may hold; each resolves to the environment's thread
// limit when used, any other value in a symbolic field to 0.
constexpr int kSymbolicLow = 2147483547;
constexpr int kSymbolicHigh = 2147483552;

// Outside the hot paths a polish-after count or time below these counts as
// a criterion the caller set.
constexpr std::int64_t kPolishCountOff = kParamBigInt;
constexpr double kPolishTimeOff = 1e74;
constexpr double kNoTimeLimit = 1e75;

// Declared ahead of the include so that descriptor rows can hold the addresses of these tables.
// The definitions have to wait until the functions they list exist. Without extern a const object
// would need its initialiser here.
extern const param_ops kParamOpsInt;
extern const param_ops kParamOpsLong;
extern const param_ops kParamOpsDouble;
extern const param_ops kParamOpsString;

#include "param_table.inc"

// The upper bound also matters to the identifier index, which stores row numbers as 16-bit signed
// integers and keeps -1 for an identifier without a row.
static_assert(kParamCount == 400 && kParamVisibleCount == 176 && kParamCount < 32767,
              "the searches below cover the whole table");

// Checks nothing: env and d must not be null and the block must already be allocated. The result
// points into the live block, so a later store to the parameter shows through it.
unsigned char* place_of(const zlmenv* env, const param_descriptor* d) {
    return reinterpret_cast<unsigned char*>(env->params[d->block]) + d->place;
}

// Goes through memcpy because a block is plain bytes and a place need not be aligned for T. T has
// to match the descriptor's type code, as a wider T would read into the neighbouring value.
template <class T>
T load(const zlmenv* env, const param_descriptor* d) {
    T v;
    std::memcpy(&v, place_of(env, d), sizeof v);
    return v;
}

template <class T>
void store(zlmenv* env, const param_descriptor* d, T v) {
    std::memcpy(place_of(env, d), &v, sizeof v);
}

// The general template has no body, so a type other than the three below does not build. The
// specialisation picks the union member, and the caller must pick the T that matches the
// descriptor.
template <class T>
const param_limits<T>& limits_of(const param_descriptor* d);
template <>
const param_limits<int>& limits_of<int>(const param_descriptor* d) {
    return d->v.i;
}
template <>
const param_limits<std::int64_t>& limits_of<std::int64_t>(const param_descriptor* d) {
    return d->v.l;
}
template <>
const param_limits<double>& limits_of<double>(const param_descriptor* d) {
    return d->v.d;
}

template <class T>
T resolve(const param_descriptor* d, const zlmenv* env, T value, std::uint32_t flag) {
    // The flag tells which of minimum, maximum or default is symbolic. With a thread limit of 16,
    // a flagged maximum of 2147483550 lies between the two codes and becomes 16, while a flagged
    // 32 becomes 0. Without the flag, 32 stays 32. The result is worked out at each call, so
    // limits follow a change of thread_limit.
    if ((d->flags & flag) == 0) return value;
    if (value >= static_cast<T>(kSymbolicLow) && value <= static_cast<T>(kSymbolicHigh))
        return static_cast<T>(env->thread_limit);
    return T(0);
}

template <class T>
T min_of(const param_descriptor* d, const zlmenv* env) {
    return resolve<T>(d, env, limits_of<T>(d).min, kParamFlagSymbolicMin);
}
template <class T>
T max_of(const param_descriptor* d, const zlmenv* env) {
    return resolve<T>(d, env, limits_of<T>(d).max, kParamFlagSymbolicMax);
}
template <class T>
T default_of(const param_descriptor* d, const zlmenv* env) {
    return resolve<T>(d, env, limits_of<T>(d).def, kParamFlagSymbolicDefault);
}

// ---------------------------------------------------------------- checks

int check_int(const param_descriptor* d, const zlmenv* env, int v) {
    // The range comes first, so a value that breaks both rules reports the range error. The cross
    // rule looks at the stored partner: with crossover stored as -1 a solution type of 2 is
    // refused, and with solution type 2 stored a crossover of -1 is refused. To switch crossover
    // off, the solution type has to go back to 0 first.
    if (v < min_of<int>(d, env)) return ZLMERR_PARAM_TOO_SMALL;
    if (v > max_of<int>(d, env)) return ZLMERR_PARAM_TOO_BIG;
    // A nonzero solution type needs a crossover, and crossover off rules out
    // a nonzero solution type.
    if (d->id == kParamIdSolutionType && v != 0 && param_int(env, kParamIdBarrierCrossover) == -1)
        return ZLMERR_PARAM_INCOMPATIBLE;
    if (d->id == kParamIdBarrierCrossover && v == -1 && param_int(env, kParamIdSolutionType) != 0)
        return ZLMERR_PARAM_INCOMPATIBLE;
    return 0;
}

// With a polish time of 60 stored, a polish-after count of 500 is refused, but 2100000000 or more
// means the criterion is off and passes the cross rule.
int check_long(const param_descriptor* d, const zlmenv* env, std::int64_t v) {
    if (v < min_of<std::int64_t>(d, env)) return ZLMERR_PARAM_TOO_SMALL;
    if (v > max_of<std::int64_t>(d, env)) return ZLMERR_PARAM_TOO_BIG;
    // A polish-after count is a criterion as the gaps and times are: with a
    // polish time set it is refused, as the polish time is refused while it
    // is active. Taken either way round, the pair would make a setting that
    // its own parameter file, applied in its order, could not load.
    if ((d->id == kParamIdPolishAfterNodes || d->id == kParamIdPolishAfterSolutions) && v < kPolishCountOff &&
        param_dbl(env, kParamIdPolishTime) > 0.0)
        return ZLMERR_PARAM_INCOMPATIBLE;
    return 0;
}

// One active criterion is enough. The gaps are off at 0, whereas the counts and times are off at
// very large values, so the comparisons point in different directions. It reads stored values and
// is meant for checking a new polish time, not one of these six parameters.
bool polish_after_active(const zlmenv* env) {
    return param_dbl(env, kParamIdPolishAfterAbsGap) != 0.0 ||
           param_dbl(env, kParamIdPolishAfterGap) != 0.0 ||
           param_long(env, kParamIdPolishAfterNodes) < kPolishCountOff ||
           param_long(env, kParamIdPolishAfterSolutions) < kPolishCountOff ||
           param_dbl(env, kParamIdPolishAfterTime) < kPolishTimeOff ||
           param_dbl(env, kParamIdPolishAfterDetTime) < kPolishTimeOff;
}

int check_double(const param_descriptor* d, const zlmenv* env, double v) {
    // A value that is not a number would pass every comparison below and
    // then poison the algorithms that read it.
    if (std::isnan(v)) return ZLMERR_BAD_ARGUMENT;
    const double lo = min_of<double>(d, env), hi = max_of<double>(d, env);
    // Equal limits mark a parameter without a range. If both were 0 and the comparisons still ran,
    // they would refuse every value except 0.
    if (lo != hi) {
        if (v < lo) return ZLMERR_PARAM_TOO_SMALL;
        if (v > hi) return ZLMERR_PARAM_TOO_BIG;
    }
    // Polishing for a fixed time and polishing after a criterion exclude
    // each other.
    switch (d->id) {
        case kParamIdPolishTime:
            // A polish time of 0 passes whatever else is stored, so switching polishing off cannot
            // be blocked by an active criterion.
            if (v > 0.0 && polish_after_active(env)) return ZLMERR_PARAM_INCOMPATIBLE;
            break;
        case kParamIdPolishAfterAbsGap:
        case kParamIdPolishAfterGap:
            // A gap of 0 switches the criterion off and is accepted even while a polish time is
            // set.
            if (v > 0.0 && param_dbl(env, kParamIdPolishTime) > 0.0) return ZLMERR_PARAM_INCOMPATIBLE;
            break;
        case kParamIdPolishAfterTime:
        case kParamIdPolishAfterDetTime:
            if (v < kNoTimeLimit && param_dbl(env, kParamIdPolishTime) > 0.0)
                return ZLMERR_PARAM_INCOMPATIBLE;
            break;
        // At most one of the two tuning limits is finite.
        case kParamIdTuneTimeLimit:
            // With 1e75 stored for the deterministic limit, 3600 is accepted here. After that a
            // deterministic limit of 500 is refused until this one is back at 1e75 or above.
            if (v < kNoTimeLimit && param_dbl(env, kParamIdTuneDetTimeLimit) < kNoTimeLimit)
                return ZLMERR_PARAM_INCOMPATIBLE;
            break;
        case kParamIdTuneDetTimeLimit:
            if (v < kNoTimeLimit && param_dbl(env, kParamIdTuneTimeLimit) < kNoTimeLimit)
                return ZLMERR_PARAM_INCOMPATIBLE;
            break;
        default: break;
    }
    return 0;
}

// These overloads let num_ops<T>::set reach the check for its type by the type of the value alone.
int check_value(const param_descriptor* d, const zlmenv* env, int v) { return check_int(d, env, v); }
int check_value(const param_descriptor* d, const zlmenv* env, std::int64_t v) {
    return check_long(d, env, v);
}
int check_value(const param_descriptor* d, const zlmenv* env, double v) {
    return check_double(d, env, v);
}

// ---------------------------------------------------------------- numeric operations

template <class T>
struct num_ops {
    // The outputs must point to objects of type T, since the void pointers carry no type. Symbolic
    // limits come out resolved for this environment, not as their codes.
    static int info(const param_descriptor* d, const zlmenv* env, void* def, void* min, void* max) {
        if (def != nullptr) *static_cast<T*>(def) = default_of<T>(d, env);
        if (min != nullptr) *static_cast<T*>(min) = min_of<T>(d, env);
        if (max != nullptr) *static_cast<T*>(max) = max_of<T>(d, env);
        return 0;
    }
    static int get(const param_descriptor* d, const zlmenv* env, void* out) {
        *static_cast<T*>(out) = load<T>(env, d);
        return 0;
    }
    static int set(const param_descriptor* d, zlmenv* env, const void* value) {
        const T v = *static_cast<const T*>(value);
        // The check runs before the store, so a refused value leaves the old one in place. Nothing
        // but the block changes here; the follow-up work for screen output and random seed belongs
        // to param_set_int.
        if (int st = check_value(d, env, v); st != 0) return st;
        store<T>(env, d, v);
        return 0;
    }
    // This and the two functions below skip check_value on purpose of their form: they return no
    // status. A reset therefore works whatever the related parameters hold, and the order in which
    // parameters are reset does not matter to the cross rules.
    static void reset(const param_descriptor* d, zlmenv* env) { store<T>(env, d, default_of<T>(d, env)); }
    static void set_min(const param_descriptor* d, zlmenv* env) { store<T>(env, d, min_of<T>(d, env)); }
    static void set_max(const param_descriptor* d, zlmenv* env) { store<T>(env, d, max_of<T>(d, env)); }
    // The comparison is exact, also for double: a value that differs from the default in its last
    // bit is not the default. A symbolic default is resolved first, so the answer can depend on
    // the thread limit.
    static int is_default(const param_descriptor* d, const zlmenv* env, const void* value) {
        return *static_cast<const T*>(value) == default_of<T>(d, env) ? 1 : 0;
    }
    static int set_if_default(const param_descriptor* d, zlmenv* env, const void* expected,
                              const void* value, int* changed) {
        if (changed != nullptr) *changed = 0;
        // A given expected value replaces the stored one in the test only. With default 0, stored
        // 5 and expected 0, the test passes and the new value overwrites the 5.
        const T current = expected != nullptr ? *static_cast<const T*>(expected) : load<T>(env, d);
        // Returning 0 without a store is not an error, so a caller that needs to know the
        // difference must pass changed.
        if (current != default_of<T>(d, env)) return 0;
        if (int st = set(d, env, value); st != 0) return st;
        if (changed != nullptr) *changed = 1;
        return 0;
    }
};

// ---------------------------------------------------------------- string operations

// Opens a converter for an encoding name; NULL when the name is unknown.
UConverter* open_converter(const char* name) {
    int err = 0;
    UConverter* conv = enc_open_converter(name, &err);
    // A converter that comes with an error code is closed here, so the caller gets either a usable
    // converter that it owns or NULL.
    if (err != 0 && conv != nullptr) {
        enc_close_converter(conv);
        conv = nullptr;
    }
    return conv;
}

// Takes over ownership of conv and closes the previous converter, so conv must not be the one
// already installed. The ASCII flag is renewed in the same step because it describes the installed
// converter.
void install_api_converter(zlmenv* env, UConverter* conv) {
    if (env->converter != nullptr) enc_close_converter(env->converter);
    env->converter = conv;
    env->converter_ascii = enc_converter_is_ascii_compatible(conv);
}

// Keeps the environment's API converter in step with the API-encoding text
// that a reset or a restore is about to store. A name that cannot be opened
// leaves the converter as it is.
void follow_api_encoding(zlmenv* env, const char* next) {
    // The comparison needs the old text, so this must run before the new text is written to the
    // block. Called afterwards, it would find both texts equal and keep the old converter.
    const char* current = reinterpret_cast<const char*>(place_of(env, param_find(kParamIdApiEncoding)));
    if (std::strcmp(current, next) == 0) return;
    if (UConverter* conv = open_converter(next); conv != nullptr) install_api_converter(env, conv);
}

struct str_ops {
    static int info(const param_descriptor* d, const zlmenv*, void* def, void* min, void* max) {
        // The default is written before the limits are looked at, so a caller that asks for all
        // three gets the default along with the error.
        if (def != nullptr) std::strcpy(static_cast<char*>(def), d->v.s);
        return min != nullptr || max != nullptr ? ZLMERR_BAD_ARGUMENT : 0;
    }
    static int get(const param_descriptor* d, const zlmenv* env, void* out) {
        // Copies the text and its NUL only; the rest of the caller's buffer keeps what it held.
        std::memcpy(out, place_of(env, d), std::strlen(reinterpret_cast<const char*>(place_of(env, d))) + 1);
        return 0;
    }
    // Every step that can fail comes before the converter is installed and the text is stored, so
    // an error leaves both as they were. A NULL value is taken as an empty text.
    static int set(const param_descriptor* d, zlmenv* env, const void* value) {
        const char* text = value != nullptr ? static_cast<const char*>(value) : "";
        const char* current = reinterpret_cast<const char*>(place_of(env, d));
        UConverter* replacement = nullptr;
        // An unchanged encoding name is not opened again, which also keeps the present API
        // converter.
        if ((d->id == kParamIdFileEncoding || d->id == kParamIdApiEncoding) &&
            std::strcmp(text, current) != 0) {
            replacement = open_converter(text);
            if (replacement == nullptr) return ZLMERR_BAD_ARGUMENT;
            // The file encoding is only proved to be known.
            if (d->id == kParamIdFileEncoding) {
                enc_close_converter(replacement);
                replacement = nullptr;
            }
        }
        const std::size_t len = std::strlen(text);
        // The slot has 512 bytes including the NUL, so 511 characters fit and 512 are refused. A
        // converter opened above has no owner yet and has to be closed on this exit.
        if (len >= kParamStrSize) {
            if (replacement != nullptr) enc_close_converter(replacement);
            return ZLMERR_STR_PARAM_TOO_LONG;
        }
        if (d->id == kParamIdCpuMask) {
            // The mask is applied before it is stored, so the block does not record a mask that
            // was refused. No converter can be open on this return, because only the two encoding
            // parameters open one.
            if (int st = thr_cpumask_apply(text); st != 0) return st;
        }
        if (replacement != nullptr) install_api_converter(env, replacement);
        // The text may lie in this very slot, as param_str hands out pointers into the block.
        // memmove allows that overlap, memcpy does not.
        std::memmove(place_of(env, d), text, len + 1);
        return 0;
    }
    static void reset(const param_descriptor* d, zlmenv* env) {
        // The converter is switched first, while the slot still holds the old name to compare
        // with. If the default name cannot be opened, the text is reset all the same.
        if (d->id == kParamIdApiEncoding) follow_api_encoding(env, d->v.s);
        std::strcpy(reinterpret_cast<char*>(place_of(env, d)), d->v.s);
    }
    static int is_default(const param_descriptor* d, const zlmenv*, const void* value) {
        // A NULL value counts as not the default. The comparison is by bytes, so a difference in
        // letter case matters.
        return value != nullptr && std::strcmp(static_cast<const char*>(value), d->v.s) == 0 ? 1 : 0;
    }
    static int set_if_default(const param_descriptor* d, zlmenv* env, const void* expected,
                              const void* value, int* changed) {
        if (changed != nullptr) *changed = 0;
        const void* current = expected != nullptr ? expected : place_of(env, d);
        if (!is_default(d, env, current)) return 0;
        if (int st = set(d, env, value); st != 0) return st;
        if (changed != nullptr) *changed = 1;
        return 0;
    }
};

// The entries are positional and must keep the order of param_ops. reset, set_min and set_max have
// the same signature, so the compiler would not notice if they were swapped.
const param_ops kParamOpsInt = {num_ops<int>::info, num_ops<int>::get, num_ops<int>::set,
                                    num_ops<int>::reset, num_ops<int>::set_min,
                                    num_ops<int>::set_max, num_ops<int>::is_default,
                                    num_ops<int>::set_if_default};
const param_ops kParamOpsLong = {
    num_ops<std::int64_t>::info,       num_ops<std::int64_t>::get,
    num_ops<std::int64_t>::set,        num_ops<std::int64_t>::reset,
    num_ops<std::int64_t>::set_min,    num_ops<std::int64_t>::set_max,
    num_ops<std::int64_t>::is_default, num_ops<std::int64_t>::set_if_default};
const param_ops kParamOpsDouble = {
    num_ops<double>::info,    num_ops<double>::get,        num_ops<double>::set,
    num_ops<double>::reset,   num_ops<double>::set_min,    num_ops<double>::set_max,
    num_ops<double>::is_default, num_ops<double>::set_if_default};
// Strings have no limits, so the set_min and set_max entries are null. Code that calls through
// those two pointers has to rule out strings first.
const param_ops kParamOpsString = {str_ops::info,  str_ops::get,        str_ops::set,
                                       str_ops::reset, nullptr,             nullptr,
                                       str_ops::is_default, str_ops::set_if_default};

// The parameters a child environment shares with its parent.
constexpr int kSharedWithChild[] = {1006, 1124, 1109, 1067, 2014, 3026, 3041,
                                    1145, 2189, 2200, 1504, 1505, 1506};
// The tolerances a worker shares with its master.
constexpr int kSharedWithWorker[] = {1083, 1014, 1016, 1013, 2010, 2073, 5002, 5003, 1055,
                                     1049, 1050, 2087, 2170, 2068, 3028, 3032, 3037};
constexpr int kAuxRootThreads = 2139;
constexpr int kAuxTasksAllowed = 2177;

// Copies one value as stored, without checks or side effects.
void copy_value(zlmenv* dst, const zlmenv* src, int id) {
    const param_descriptor* d = param_find(id);
    if (d == nullptr) return;
    std::size_t size = 0;
    // The size must match the stored type exactly. Too large a copy would run over neighbouring
    // values, too small a one would leave part of the old value. The 64-bit integer and the double
    // share the 8-byte case.
    switch (param_type_of(d)) {
        case kParamTypeInt: size = sizeof(int); break;
        case kParamTypeString: size = kParamStrSize; break;
        default: size = 8; break;
    }
    // The value goes over even if dst has a different thread limit and its own range check would
    // refuse it. A copied random seed does not reseed dst here.
    std::memcpy(place_of(dst, d), place_of(src, d), size);
}

}  // namespace

// ---------------------------------------------------------------- look-ups

int param_cmp_id(const void* key, const void* row) {
    // The row argument points to a table element that is itself a pointer, hence the two
    // dereferences. The result comes from comparisons and not from a subtraction, which could
    // overflow for far-apart keys.
    const int k = *static_cast<const int*>(key);
    const int id = (*static_cast<const param_descriptor* const*>(row))->id;
    return k < id ? -1 : (k > id ? 1 : 0);
}

// The row's name must not be NULL. Hidden parameters have no names, so they must stay out of the
// table searched with this comparison; the same holds for the new names below.
int param_cmp_old_name(const void* key, const void* row) {
    return std::strcmp(static_cast<const char*>(key),
                       (*static_cast<const param_descriptor* const*>(row))->old_name);
}

int param_cmp_new_name(const void* key, const void* row) {
    return std::strcmp(static_cast<const char*>(key),
                       (*static_cast<const param_descriptor* const*>(row))->new_name);
}

namespace {

// Parameter ids sit in a few thousand consecutive numbers, and the solvers
// read them in their inner loops (every node LP, every branching round), so
// a look-up goes through a direct index instead of a binary search. Ids
// outside the window fall back to the search and find nothing.
constexpr int kIdIndexFirst = 1000;
// The window runs from 1000 to 5999 and so covers every identifier the public functions accept, at
// two bytes for each number.
constexpr int kIdIndexSpan = 5000;

struct param_id_index {
    std::int16_t row[kIdIndexSpan];
};

// Built by the compiler from the rows themselves: a look-up pays no guard
// of a first-use initialisation, and the index sits in read-only data.
constexpr param_id_index build_id_index() {
    param_id_index index{};
    // Value-initialisation leaves zeros, and 0 is a valid row. Without this fill an unknown
    // identifier would be answered with the first descriptor.
    for (int i = 0; i < kIdIndexSpan; ++i) index.row[i] = -1;
    for (int r = 0; r < kParamCount; ++r) {
        // Identifier 2066 goes to slot 1066. An identifier outside the window gets no slot; if two
        // rows had the same identifier, the later one would win.
        const int slot = kParamRows[r].id - kIdIndexFirst;
        if (slot >= 0 && slot < kIdIndexSpan) index.row[slot] = static_cast<std::int16_t>(r);
    }
    return index;
}

constexpr param_id_index kIdIndex = build_id_index();

inline const param_descriptor* find_by_id(int id) {
    if (id >= kIdIndexFirst && id < kIdIndexFirst + kIdIndexSpan) {
        const int r = kIdIndex.row[id - kIdIndexFirst];
        return r < 0 ? nullptr : &kParamRows[r];
    }
    // Reached only for identifiers below 1000 or above 5999. The search yields the address of a
    // table element, which has to be dereferenced once more to get the descriptor.
    const void* row = sort_bsearch(&id, kParamTable, 0, kParamCount - 1,
                                   sizeof(const param_descriptor*), param_cmp_id);
    return row == nullptr ? nullptr : *static_cast<const param_descriptor* const*>(row);
}

}  // namespace

const param_descriptor* param_find(int id) { return find_by_id(id); }

const param_descriptor* param_find_old_name(const char* name) {
    if (name == nullptr) return nullptr;
    // The index must be sorted in strcmp order. The bounds are the first and last positions, 0 and
    // 175 for the 176 visible parameters.
    const void* row = sort_bsearch(name, kParamOldIndex, 0, kParamVisibleCount - 1,
                                   sizeof(const param_descriptor*), param_cmp_old_name);
    return row == nullptr ? nullptr : *static_cast<const param_descriptor* const*>(row);
}

const param_descriptor* param_find_new_name(const char* name) {
    if (name == nullptr) return nullptr;
    const void* row = sort_bsearch(name, kParamNewIndex, 0, kParamVisibleCount - 1,
                                   sizeof(const param_descriptor*), param_cmp_new_name);
    return row == nullptr ? nullptr : *static_cast<const param_descriptor* const*>(row);
}

// The table is constant and stays the library's, so the caller must not free it.
const param_descriptor* const* param_table_all(int* count) {
    if (count != nullptr) *count = kParamCount;
    return kParamTable;
}

// ---------------------------------------------------------------- blocks

std::size_t param_block_size(int block) {
    return block >= 0 && block < kParamBlockCount ? kParamBlockBytes[block] : 0;
}

int param_blocks_alloc(zlmenv* env) {
    // The order of allocation, not the order of the record's pointers.
    static constexpr int kOrder[kParamBlockCount] = {kParamGeneral, kParamMip, kParamNetwork,
                                                     kParamBarrier, kParamQuadratic, kParamBenders};
    for (int b : kOrder) {
        // The blocks start zeroed, which also covers the leading slots that no descriptor
        // describes.
        env->params[b] = static_cast<param_block*>(mem_calloc(env->allocator, 1, kParamBlockBytes[b]));
        // Blocks obtained before the failure stay in env->params for the caller to release with
        // param_blocks_free. Entries later in the order are not written.
        if (env->params[b] == nullptr) return ZLMERR_NO_MEMORY;
    }
    return 0;
}

int param_blocks_init(zlmenv* env) {
    std::FILE* none = nullptr;
    std::memcpy(env->params[kParamGeneral], &none, sizeof none);
    // The constructor has opened the API converter already; the reset below
    // must not replace it.
    const param_descriptor* api = param_find(kParamIdApiEncoding);
    // With the default name already in the slot, follow_api_encoding finds equal texts when the
    // API encoding is reset and returns without opening another converter.
    std::strcpy(reinterpret_cast<char*>(place_of(env, api)), api->v.s);
    param_reset_all(env, 1);
    return 0;
}

void param_blocks_free(zlmenv* env) {
    static constexpr int kOrder[kParamBlockCount] = {kParamGeneral, kParamMip, kParamNetwork,
                                                     kParamBarrier, kParamQuadratic, kParamBenders};
    for (int b : kOrder) mem_free_and_null(env->allocator, &env->params[b]);
}

void param_blocks_copy_shared(zlmenv* child, const zlmenv* parent) {
    if (child == nullptr || parent == nullptr) return;
    // These values are copied raw, while the two settings below go through param_set_int and are
    // checked for the child.
    for (int id : kSharedWithChild) copy_value(child, parent, id);
    // The child takes over this setting and the next only when the parent has the one value tested
    // for. With any other value in the parent, the child keeps its own.
    if (param_int(parent, kAuxRootThreads) == -1) param_set_int(child, kAuxRootThreads, -1);
    if (param_int(parent, kAuxTasksAllowed) == 0) param_set_int(child, kAuxTasksAllowed, 0);
}

void param_blocks_copy_all(zlmenv* dst, const zlmenv* src) {
    // This has to come before the copy, which overwrites the name that the converter is compared
    // against. The block copy then takes the log-file pointer and the MIP-start flag along too, so
    // both environments name the same stream.
    follow_api_encoding(dst, reinterpret_cast<const char*>(place_of(src, param_find(kParamIdApiEncoding))));
    for (int b = 0; b < kParamBlockCount; ++b)
        std::memcpy(dst->params[b], src->params[b], kParamBlockBytes[b]);
}

void param_blocks_copy_thread(zlmenv* dst, const zlmenv* src) {
    // Everything not in the list keeps the worker's own value.
    for (int id : kSharedWithWorker) copy_value(dst, src, id);
}

// ---------------------------------------------------------------- snapshots

int param_snapshot_create(zlmenv* env, param_snapshot** out) {
    *out = nullptr;
    // Zeroed memory makes all the block pointers null, which the cleanup of a half-built snapshot
    // depends on.
    auto* snap = static_cast<param_snapshot*>(mem_calloc(env->allocator, 1, sizeof(param_snapshot)));
    if (snap == nullptr) return ZLMERR_NO_MEMORY;
    for (int b = 0; b < kParamBlockCount; ++b) {
        snap->blocks[b] = static_cast<param_block*>(mem_alloc(env->allocator, kParamBlockBytes[b]));
        if (snap->blocks[b] == nullptr) {
            // If the allocation for b = 3 fails, blocks 0 to 2 hold copies and the other pointers
            // are null; the free routine walks them all. *out is still NULL, because it is set
            // only after the last copy.
            param_snapshot_free(env, &snap);
            return ZLMERR_NO_MEMORY;
        }
        std::memcpy(snap->blocks[b], env->params[b], kParamBlockBytes[b]);
    }
    *out = snap;
    return 0;
}

// The snapshot is only read, so it can be restored again and the caller still has to free it. A
// log file or MIP-start flag changed since the snapshot goes back to its saved value as well.
void param_snapshot_restore(zlmenv* env, const param_snapshot* snap) {
    if (snap == nullptr) return;
    clk_suspend_guard quiet(env);
    const param_descriptor* api = param_find(kParamIdApiEncoding);
    // Compares the saved name with the present one, so it must stay ahead of the copy loop.
    follow_api_encoding(env, reinterpret_cast<const char*>(snap->blocks[api->block]) + api->place);
    for (int b = 0; b < kParamBlockCount; ++b)
        std::memcpy(env->params[b], snap->blocks[b], kParamBlockBytes[b]);
    // The value is already in the block. Storing it onto itself looks idle, but the setter is what
    // brings the channels, and below the random state, back in line after the raw copy.
    param_set_int(env, kParamIdScreenOutput, param_int(env, kParamIdScreenOutput));
    param_set_int(env, kParamIdRandomSeed, param_int(env, kParamIdRandomSeed));
}

void param_snapshot_free(zlmenv* env, param_snapshot** p) {
    if (p == nullptr || *p == nullptr) return;
    // The blocks go first because they are reachable only through the snapshot. The loop variable
    // is a reference, so the pointers inside the snapshot are the ones passed on. env must use the
    // allocator the snapshot was created with.
    for (auto*& b : (*p)->blocks) mem_free_and_null(env->allocator, &b);
    mem_free_and_null(env->allocator, p);
}

// ---------------------------------------------------------------- unchecked reads

int param_int(const zlmenv* env, int id) {
    const param_descriptor* d = find_by_id(id);
    // A wrong type is not reported: reading the 64-bit parameter 2128 through this function gives
    // 0, which looks like a real value. Use the reader that matches the type.
    if (env == nullptr || d == nullptr || param_type_of(d) != kParamTypeInt) return 0;
    return load<int>(env, d);
}

std::int64_t param_long(const zlmenv* env, int id) {
    const param_descriptor* d = find_by_id(id);
    if (env == nullptr || d == nullptr || param_type_of(d) != kParamTypeLong) return 0;
    return load<std::int64_t>(env, d);
}

double param_dbl(const zlmenv* env, int id) {
    const param_descriptor* d = find_by_id(id);
    if (env == nullptr || d == nullptr || param_type_of(d) != kParamTypeDouble) return 0.0;
    return load<double>(env, d);
}

const char* param_str(const zlmenv* env, int id) {
    const param_descriptor* d = find_by_id(id);
    if (env == nullptr || d == nullptr || param_type_of(d) != kParamTypeString) return "";
    // The pointer leads into the block itself. The text changes with the next store to this
    // parameter and is gone once the blocks are freed, so copy it to keep it.
    return reinterpret_cast<const char*>(place_of(env, d));
}

int param_get_log_file(const zlmenv* env, std::FILE** file) {
    // The stream pointer occupies the first bytes of the general block, and no descriptor's place
    // may overlap them. env is not tested for null here, unlike in the typed reads above.
    std::memcpy(file, env->params[kParamGeneral], sizeof *file);
    return 0;
}

void param_put_log_file(zlmenv* env, std::FILE* file) {
    // Writes the slot only; no channel is redirected and the previous stream is not closed.
    std::memcpy(env->params[kParamGeneral], &file, sizeof file);
}

int param_get_mipstart_write(const zlmenv* env) {
    int value = 0;
    // The flag occupies the first bytes of the MIP block, so the same rule applies: table values
    // must be placed after it.
    std::memcpy(&value, env->params[kParamMip], sizeof value);
    return value;
}

void param_put_mipstart_write(zlmenv* env, int value) { std::memcpy(env->params[kParamMip], &value, sizeof value); }

}  // namespace zelmo
