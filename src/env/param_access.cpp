// Access to parameter values by identifier and by name, the whole-table walks
// (reset, changed list) and the workers of the public parameter functions.
#include <climits>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "io/io.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The descriptor of id when it has the given type, else NULL.
const param_descriptor* typed(int id, int type) {
    // A parameter of another type gets the same NULL as an unknown id, so the callers answer
    // ZLMERR_BAD_PARAM_NUM for both; param_api_setint and param_get_int_api rely on this to retry
    // an id as 64-bit.
    const param_descriptor* d = param_find(id);
    return d != nullptr && param_type_of(d) == type ? d : nullptr;
}

// Bounds the ids the public workers accept. The internal accessors skip this test, so they can
// reach any parameter in the table.
bool public_id(int id) { return id >= kParamIdFirst && id <= kParamIdLast; }

// Clamps instead of truncating, so a 64-bit value that does not fit keeps its sign and size order:
// 5000000000 becomes 2147483647, not its low 32 bits.
int narrow(std::int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The channels whose standard-output destination follows the screen output;
// the log channel never writes to the screen by itself.
void apply_screen_output(zlmenv* env) {
    // Reads the stored value, so this has to run after the parameter has been written, never
    // before.
    const bool on = param_int(env, kParamIdScreenOutput) != 0;
    for (int ch : {kChanResults, kChanWarning, kChanError}) {
        if (env->channel[ch] == nullptr) continue;
        if (on)
            chan_stdout_on(env->channel[ch]);
        else
            chan_stdout_off(env->channel[ch]);
    }
}

// Restarts the generator state as well as the seed, so storing the same seed again also rewinds
// the random sequence to its beginning.
void reseed(zlmenv* env) {
    const std::int64_t seed = param_int(env, kParamIdRandomSeed);
    env->random_seed = seed;
    env->random_state = seed;
}

// Brings state kept outside the parameter blocks into line with a value just stored. A path that
// writes through the descriptor's operations directly does not come through here and must refresh
// that state itself, as param_reset_all does.
void after_store(zlmenv* env, int id) {
    if (id == kParamIdScreenOutput) apply_screen_output(env);
    if (id == kParamIdRandomSeed) reseed(env);
}

// The setters ask this after the store, so a call that changes the announce parameter itself is
// judged by its new value: switching it on is reported, switching it off is silent.
bool announcing(const zlmenv* env) { return param_int(env, kParamIdAnnounce) != 0; }

template <class... Args>
void announce(zlmenv* env, const char* format, Args... args) {
    if (env->channel[kChanResults] != nullptr)
        chan_print(env, env->channel[kChanResults], format, args...);
}

// Parameters the tuning tool's partial reset leaves alone.
constexpr int kKeptOnReset[] = {kParamIdScreenOutput, 1039, 1110, 1111, 1112, 1113,
                                1119, kParamIdRandomSeed, 1127, 1139};

// Walk of the changed-parameter lists.
int changed_walk(const zlmenv* env, int* count, int* ids, int space, int* surplus, bool hidden_too) {
    // Both totals are required, but ids may be null when space is 0. That is the way to ask for
    // the size: with 5 changed parameters the call gives count 0 and surplus -5.
    if (count == nullptr || surplus == nullptr) return ZLMERR_NULL_POINTER;
    if (ids == nullptr && space > 0) return ZLMERR_NULL_POINTER;
    int n = 0;
    int stored = 0;
    const param_descriptor* const* all = param_table_all(nullptr);
    // One raw buffer serves every type, so it is aligned for 64-bit integers and doubles and long
    // enough for a string value.
    alignas(8) char value[kParamStrSize];
    for (; *all != nullptr; ++all) {
        const param_descriptor* d = *all;
        // The names-only switch is left out of both lists, even when its value differs from the
        // default.
        if (d->id == kParamIdNamesOnly) continue;
        if (!hidden_too && param_hidden(d)) continue;
        d->ops->get(d, env, value);
        if (d->ops->is_default(d, env, value)) continue;
        // Counting goes on after the array is full, so that surplus can tell how much room was
        // lacking. With space 2 and 5 changed parameters, two ids are stored, count is 2 and
        // surplus is -3.
        if (stored < space) ids[stored++] = d->id;
        ++n;
    }
    *count = stored;
    *surplus = space - n;
    // The ids that did fit are valid even when this error is returned.
    return *surplus < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

// The value written into the parameter's place, bypassing its range check.
template <typename T>
void store_unchecked(zlmenv* env, int id, int type, T value) {
    // The type test matters here because the copy below takes its length from T: without it an
    // 8-byte value could be written over a 4-byte place and its neighbour. An unknown id or a
    // wrong type is ignored silently.
    const param_descriptor* d = typed(id, type);
    if (d == nullptr) return;
    std::memcpy(reinterpret_cast<unsigned char*>(env->params[d->block]) + d->place, &value, sizeof value);
}

}  // namespace

// ---------------------------------------------------------------- typed access

int param_info_int(const zlmenv* env, int id, int* def, int* min, int* max) {
    // The operations take value pointers of any type through one signature, so the compiler cannot
    // catch a mismatch. The lookup through typed() is what guarantees that the pointers fit the
    // parameter, here and in the accessors that follow.
    const param_descriptor* d = typed(id, kParamTypeInt);
    return d == nullptr ? ZLMERR_BAD_PARAM_NUM : d->ops->info(d, env, def, min, max);
}
int param_info_long(const zlmenv* env, int id, std::int64_t* def, std::int64_t* min,
                    std::int64_t* max) {
    const param_descriptor* d = typed(id, kParamTypeLong);
    return d == nullptr ? ZLMERR_BAD_PARAM_NUM : d->ops->info(d, env, def, min, max);
}
int param_info_dbl(const zlmenv* env, int id, double* def, double* min, double* max) {
    const param_descriptor* d = typed(id, kParamTypeDouble);
    return d == nullptr ? ZLMERR_BAD_PARAM_NUM : d->ops->info(d, env, def, min, max);
}
int param_info_str(const zlmenv* env, int id, char* def) {
    const param_descriptor* d = typed(id, kParamTypeString);
    // A string has a default but no range, hence the two null pointers.
    return d == nullptr ? ZLMERR_BAD_PARAM_NUM : d->ops->info(d, env, def, nullptr, nullptr);
}

int param_get_int(const zlmenv* env, int id, int* value) {
    const param_descriptor* d = typed(id, kParamTypeInt);
    return d == nullptr ? ZLMERR_BAD_PARAM_NUM : d->ops->get(d, env, value);
}
int param_get_long(const zlmenv* env, int id, std::int64_t* value) {
    const param_descriptor* d = typed(id, kParamTypeLong);
    return d == nullptr ? ZLMERR_BAD_PARAM_NUM : d->ops->get(d, env, value);
}
int param_get_dbl(const zlmenv* env, int id, double* value) {
    const param_descriptor* d = typed(id, kParamTypeDouble);
    return d == nullptr ? ZLMERR_BAD_PARAM_NUM : d->ops->get(d, env, value);
}
int param_get_str(const zlmenv* env, int id, char* value) {
    const param_descriptor* d = typed(id, kParamTypeString);
    return d == nullptr ? ZLMERR_BAD_PARAM_NUM : d->ops->get(d, env, value);
}

int param_set_int(zlmenv* env, int id, int value) {
    const param_descriptor* d = typed(id, kParamTypeInt);
    if (d == nullptr) return ZLMERR_BAD_PARAM_NUM;
    int st = d->ops->set(d, env, &value);
    // Only a successful store may touch the channels or the random state; a refused value leaves
    // them as they were.
    if (st == 0) after_store(env, id);
    return st;
}
// The unchecked stores do not run after_store either, so the channels and the random state do not
// follow a value written this way.
void param_store_int_unchecked(zlmenv* env, int id, int value) { store_unchecked(env, id, kParamTypeInt, value); }
void param_store_long_unchecked(zlmenv* env, int id, std::int64_t value) {
    store_unchecked(env, id, kParamTypeLong, value);
}
int param_set_long(zlmenv* env, int id, std::int64_t value) {
    const param_descriptor* d = typed(id, kParamTypeLong);
    if (d == nullptr) return ZLMERR_BAD_PARAM_NUM;
    int st = d->ops->set(d, env, &value);
    if (st == 0) after_store(env, id);
    return st;
}
int param_set_dbl(zlmenv* env, int id, double value) {
    const param_descriptor* d = typed(id, kParamTypeDouble);
    // No after_store is needed for doubles and strings, because the two parameters it follows are
    // read as integers.
    return d == nullptr ? ZLMERR_BAD_PARAM_NUM : d->ops->set(d, env, &value);
}
int param_set_str(zlmenv* env, int id, const char* value) {
    const param_descriptor* d = typed(id, kParamTypeString);
    return d == nullptr ? ZLMERR_BAD_PARAM_NUM : d->ops->set(d, env, value);
}

int param_is_default_int(const zlmenv* env, int id, int value) {
    const param_descriptor* d = typed(id, kParamTypeInt);
    // An unknown id or another type answers 0, the same as a value that is not the default.
    return d == nullptr ? 0 : d->ops->is_default(d, env, &value);
}
int param_is_default_long(const zlmenv* env, int id, std::int64_t value) {
    const param_descriptor* d = typed(id, kParamTypeLong);
    return d == nullptr ? 0 : d->ops->is_default(d, env, &value);
}
int param_is_default_dbl(const zlmenv* env, int id, double value) {
    const param_descriptor* d = typed(id, kParamTypeDouble);
    return d == nullptr ? 0 : d->ops->is_default(d, env, &value);
}
int param_is_default_str(const zlmenv* env, int id, const char* value) {
    const param_descriptor* d = typed(id, kParamTypeString);
    return d == nullptr ? 0 : d->ops->is_default(d, env, value);
}

int param_set_int_if_default(zlmenv* env, int id, const int* expected, int value, int* changed) {
    const param_descriptor* d = typed(id, kParamTypeInt);
    // Unlike the plain setters, an id that is unknown or of another type is no error here: nothing
    // is stored, 0 is returned and *changed is not written.
    if (d == nullptr) return 0;
    // The outcome is caught in a local because changed may be null, while after_store still has to
    // know whether a store took place.
    int local = 0;
    int st = d->ops->set_if_default(d, env, expected, &value, &local);
    if (changed != nullptr) *changed = local;
    if (local) after_store(env, id);
    return st;
}
int param_set_long_if_default(zlmenv* env, int id, const std::int64_t* expected,
                              std::int64_t value, int* changed) {
    const param_descriptor* d = typed(id, kParamTypeLong);
    if (d == nullptr) return 0;
    return d->ops->set_if_default(d, env, expected, &value, changed);
}
int param_set_dbl_if_default(zlmenv* env, int id, const double* expected, double value,
                             int* changed) {
    const param_descriptor* d = typed(id, kParamTypeDouble);
    if (d == nullptr) return 0;
    return d->ops->set_if_default(d, env, expected, &value, changed);
}
int param_set_str_if_default(zlmenv* env, int id, const char* expected, const char* value,
                             int* changed) {
    const param_descriptor* d = typed(id, kParamTypeString);
    if (d == nullptr) return 0;
    return d->ops->set_if_default(d, env, expected, value, changed);
}

// ---------------------------------------------------------------- by name, by identifier

int param_id_by_name(const zlmenv*, const char* name, int* id) {
    if (name == nullptr) return ZLMERR_BAD_PARAM_NAME;
    // The prefix, nine characters long, decides which of the two name tables is searched; a name
    // is not tried in the other one when the first fails.
    const param_descriptor* d = std::strncmp(name, "ZLMPARAM_", 9) == 0 ? param_find_new_name(name)
                                                                         : param_find_old_name(name);
    // Hidden parameters are reported as unknown names, so they can be reached by identifier only.
    // *id is written on success alone.
    if (d == nullptr || param_hidden(d)) return ZLMERR_BAD_PARAM_NAME;
    *id = d->id;
    return 0;
}

int param_name_by_id(const zlmenv*, int id, char* buffer) {
    const param_descriptor* d = param_find(id);
    if (d == nullptr) return ZLMERR_BAD_PARAM_NUM;
    // A hidden parameter, or one without an old-style name, gives an empty string and still
    // succeeds; only an unknown id is an error.
    const char* name = param_hidden(d) || d->old_name == nullptr ? "" : d->old_name;
    // The copy has no length limit, so the caller's buffer must have room for the longest
    // old-style name and its terminator.
    std::strcpy(buffer, name);
    return 0;
}

int param_type_by_id(const zlmenv*, int id, int* type) {
    const param_descriptor* d = param_find(id);
    if (d == nullptr) return ZLMERR_BAD_PARAM_NUM;
    *type = param_type_of(d);
    return 0;
}

int param_is_hidden(int id, int* hidden) {
    const param_descriptor* d = param_find(id);
    if (d == nullptr) return ZLMERR_BAD_PARAM_NUM;
    *hidden = param_hidden(d) ? 1 : 0;
    return 0;
}

int param_set_to_max(zlmenv* env, int id) {
    const param_descriptor* d = param_find(id);
    // A parameter whose type has no set_max operation is answered like an unknown id.
    if (d == nullptr || d->ops->set_max == nullptr) return ZLMERR_BAD_PARAM_NUM;
    d->ops->set_max(d, env);
    return 0;
}

int param_set_to_min(zlmenv* env, int id) {
    const param_descriptor* d = param_find(id);
    if (d == nullptr || d->ops->set_min == nullptr) return ZLMERR_BAD_PARAM_NUM;
    d->ops->set_min(d, env);
    return 0;
}

int param_block_is_default(const zlmenv* env, int id) {
    const param_descriptor* d = param_find(id);
    if (d == nullptr) return 0;
    // Works for a parameter of any type: the value travels as raw bytes from the get operation to
    // the comparison, and its type never has to be known here.
    alignas(8) char value[kParamStrSize];
    d->ops->get(d, env, value);
    return d->ops->is_default(d, env, value);
}

int param_is_encoded_str(int id) { return id == kParamIdCpuMask ? 1 : 0; }

int param_is_path_str(int id) {
    return id == 1064 || id == 2143 || id == 1106 || id == 1116 || id == 4011 ? 1 : 0;
}

// ---------------------------------------------------------------- whole-table walks

int param_is_kept_on_reset(int id) {
    for (int k : kKeptOnReset)
        if (k == id) return 1;
    return 0;
}

// With all nonzero every parameter returns to its default; with 0 those in kKeptOnReset keep their
// values.
void param_reset_all(zlmenv* env, int all) {
    for (const param_descriptor* const* p = param_table_all(nullptr); *p != nullptr; ++p) {
        if (!all && param_is_kept_on_reset((*p)->id)) continue;
        (*p)->ops->reset(*p, env);
    }
    // Cleared in both modes, whatever was kept in the walk above.
    param_put_mipstart_write(env, 0);
    // The reset operations bypass after_store, so its two effects are repeated once at the end. In
    // a partial reset the seed value is kept, yet the random state still starts again from it.
    apply_screen_output(env);
    reseed(env);
}

int param_reset_for_tuning(zlmenv* env) {
    // Only this entry checks the environment; param_set_defaults and param_reset_all take it as
    // given.
    if (int st = api_check_env(env, nullptr); st != 0) return st;
    param_reset_all(env, 0);
    return 0;
}

int param_set_defaults(zlmenv* env) {
    param_reset_all(env, 1);
    return 0;
}

int param_changed_list(const zlmenv* env, int* count, int* ids, int space, int* surplus) {
    return changed_walk(env, count, ids, space, surplus, false);
}

int param_changed_list_prm(const zlmenv* env, int* count, int* ids, int space, int* surplus) {
    return changed_walk(env, count, ids, space, surplus, true);
}

// ---------------------------------------------------------------- public workers

int param_api_setint(zlmenv* env, int id, int value) {
    if (!public_id(id)) return ZLMERR_BAD_PARAM_NUM;
    int st = param_set_int(env, id, value);
    // Reached when the id is unknown or not an int. A value refused for its range has another
    // status and is not tried again, and a double or string parameter fails the second attempt
    // with the same code.
    if (st == ZLMERR_BAD_PARAM_NUM) {
        // An int given for a 64-bit parameter: the int "no limit" stands for
        // the 64-bit one.
        std::int64_t wide = value;
        // Widening the int limit as it stands would turn "no limit" into a real bound of that
        // size, so both ends are mapped to the 64-bit limits.
        if (value >= kParamBigInt) wide = kParamLongMax;
        if (value <= -kParamBigInt) wide = -kParamLongMax;
        st = param_set_long(env, id, wide);
    }
    // The message shows the int the caller passed, not the widened value.
    if (st == 0 && announcing(env)) announce(env, "Parameter %d set to %d.\n", id, value);
    return st;
}

int param_api_setlong(zlmenv* env, int id, std::int64_t value) {
    if (!public_id(id)) return ZLMERR_BAD_PARAM_NUM;
    const param_descriptor* d = param_find(id);
    if (d == nullptr) return ZLMERR_BAD_PARAM_NUM;
    int st;
    switch (param_type_of(d)) {
        case kParamTypeInt:
            // Tested before the cast, which would otherwise wrap: 4294967297 would arrive as 1 and
            // could pass the parameter's own range check.
            if (value < INT_MIN) return ZLMERR_PARAM_TOO_SMALL;
            if (value > INT_MAX) return ZLMERR_PARAM_TOO_BIG;
            st = param_set_int(env, id, static_cast<int>(value));
            break;
        case kParamTypeLong: st = param_set_long(env, id, value); break;
        default: return ZLMERR_BAD_PARAM_NUM;
    }
    if (st == 0 && announcing(env))
        announce(env, "Parameter %d set to %lld.\n", id, static_cast<long long>(value));
    return st;
}

int param_api_setdbl(zlmenv* env, int id, double value) {
    if (!public_id(id)) return ZLMERR_BAD_PARAM_NUM;
    int st = param_set_dbl(env, id, value);
    if (st == 0 && announcing(env)) announce(env, "Parameter %d set to %g.\n", id, value);
    return st;
}

int param_api_setstr(zlmenv* env, int id, const char* value) {
    if (!public_id(id)) return ZLMERR_BAD_PARAM_NUM;
    int st = param_set_str(env, id, value);
    if (st != 0 || !announcing(env)) return st;
    // For this parameter the message shows the stored text instead of the argument, and no
    // conversion is done.
    if (param_is_encoded_str(id)) {
        announce(env, "Parameter %d set to \"%s\".\n", id, param_str(env, id));
        return 0;
    }
    // Other values are stored as the caller gave them, in the API encoding;
    // the message is UTF-8.
    const char* text = nullptr;
    // Starts as null so that the release below is the same on all paths. It has to come after the
    // message, since text may point into this buffer.
    char* owner = nullptr;
    st = enc_name_in(env, value != nullptr ? value : "", &text, &owner);
    if (st == 0) announce(env, "Parameter %d set to \"%s\".\n", id, text);
    mem_free_and_null(env_alloc_of(env), &owner);
    return st;
}

int param_get_int_api(zlmenv* env, int id, int* value) {
    if (!public_id(id)) return ZLMERR_BAD_PARAM_NUM;
    int st = param_get_int(env, id, value);
    // Success and errors other than a wrong type or id end here; the 64-bit attempt is only for
    // parameters that are not int.
    if (st != ZLMERR_BAD_PARAM_NUM) return st;
    std::int64_t wide = 0;
    st = param_get_long(env, id, &wide);
    if (st == 0) *value = narrow(wide);
    return st;
}

int param_get_long_api(zlmenv* env, int id, std::int64_t* value) {
    if (!public_id(id)) return ZLMERR_BAD_PARAM_NUM;
    int narrow_value = 0;
    // An int parameter always fits the wider result, so no clamping is needed in this direction.
    // Any failure falls through to the 64-bit read, whose status is the one returned.
    if (param_get_int(env, id, &narrow_value) == 0) {
        *value = narrow_value;
        return 0;
    }
    return param_get_long(env, id, value);
}

int param_get_dbl_api(zlmenv* env, int id, double* value) {
    if (!public_id(id)) return ZLMERR_BAD_PARAM_NUM;
    return param_get_dbl(env, id, value);
}

int param_api_getstr(zlmenv* env, int id, char* value) {
    if (!public_id(id)) return ZLMERR_BAD_PARAM_NUM;
    return param_get_str(env, id, value);
}

int param_api_infoint(zlmenv* env, int id, int* def, int* min, int* max) {
    if (!public_id(id)) return ZLMERR_BAD_PARAM_NUM;
    int st = param_info_int(env, id, def, min, max);
    if (st != ZLMERR_BAD_PARAM_NUM) return st;
    // The 64-bit triple is fetched into locals and each part clamped separately, which lets the
    // caller pass null for the parts it does not want.
    std::int64_t d = 0, lo = 0, hi = 0;
    st = param_info_long(env, id, &d, &lo, &hi);
    if (st != 0) return st;
    if (def != nullptr) *def = narrow(d);
    if (min != nullptr) *min = narrow(lo);
    if (max != nullptr) *max = narrow(hi);
    return 0;
}

int param_api_infolong(zlmenv* env, int id, std::int64_t* def, std::int64_t* min,
                       std::int64_t* max) {
    if (!public_id(id)) return ZLMERR_BAD_PARAM_NUM;
    int d = 0, lo = 0, hi = 0;
    if (param_info_int(env, id, &d, &lo, &hi) == 0) {
        if (def != nullptr) *def = d;
        if (min != nullptr) *min = lo;
        if (max != nullptr) *max = hi;
        return 0;
    }
    return param_info_long(env, id, def, min, max);
}

int param_api_infodbl(zlmenv* env, int id, double* def, double* min, double* max) {
    if (!public_id(id)) return ZLMERR_BAD_PARAM_NUM;
    return param_info_dbl(env, id, def, min, max);
}

int param_api_infostr(zlmenv* env, int id, char* def) {
    if (!public_id(id)) return ZLMERR_BAD_PARAM_NUM;
    return param_info_str(env, id, def);
}

int param_api_getname(zlmenv* env, int id, char* buffer) {
    if (!public_id(id)) {
        // The buffer is made an empty string before the error is returned, so a caller that prints
        // it regardless finds a terminated text.
        buffer[0] = '\0';
        return ZLMERR_BAD_PARAM_NUM;
    }
    return param_name_by_id(env, id, buffer);
}

int param_api_getnum(zlmenv* env, const char* name, int* id) {
    // A missing name gets its own status here; param_id_by_name would call it a bad name.
    if (name == nullptr) return ZLMERR_NULL_POINTER;
    return param_id_by_name(env, name, id);
}

int param_api_gettype(zlmenv* env, int id, int* type) { return param_type_by_id(env, id, type); }

// ---------------------------------------------------------------- log file

int param_set_log_file(zlmenv* env, std::FILE* file) {
    static constexpr int kOrder[4] = {kChanResults, kChanWarning, kChanError, kChanLog};
    std::FILE* current = nullptr;
    param_get_log_file(env, &current);
    // The old file is taken off all four channels before the new one is added, so a file set twice
    // is not attached twice and each message reaches it once.
    if (current != nullptr) {
        for (int ch : kOrder) chan_del_file_dest(env, env->channel[ch], current);
        param_put_log_file(env, nullptr);
    }
    if (file == nullptr) return 0;
    param_put_log_file(env, file);
    for (int i = 0; i < 4; ++i) {
        int st = chan_add_file_dest(env, env->channel[kOrder[i]], file);
        if (st != 0) {
            // Undoes only the channels already served: if the third addition fails, the first two
            // are removed. The environment is then left with no log file, since the earlier one
            // was detached above.
            for (int j = 0; j < i; ++j) chan_del_file_dest(env, env->channel[kOrder[j]], file);
            param_put_log_file(env, nullptr);
            return st;
        }
    }
    return 0;
}

param_saved param_remember(const zlmenv* env, int id) {
    param_saved p;
    p.id = id;
    const param_descriptor* desc = param_find(id);
    // Type 0 marks an unknown id. For it, and for a string parameter, no value is saved and
    // param_put_back does nothing.
    p.type = desc != nullptr ? param_type_of(desc) : 0;
    if (p.type == kParamTypeDouble)
        p.d = param_dbl(env, id);
    else if (p.type == kParamTypeLong)
        p.l = param_long(env, id);
    else if (p.type == kParamTypeInt)
        p.l = param_int(env, id);
    return p;
}

// Restores through the ordinary setters, so the range check and after_store run again; putting
// back the random seed therefore also restarts the random state. An int was kept in the 64-bit
// member, so the cast back loses nothing.
void param_put_back(zlmenv* env, const param_saved& p) {
    if (p.type == kParamTypeDouble)
        (void)param_set_dbl(env, p.id, p.d);
    else if (p.type == kParamTypeLong)
        (void)param_set_long(env, p.id, p.l);
    else if (p.type == kParamTypeInt)
        (void)param_set_int(env, p.id, static_cast<int>(p.l));
}

}  // namespace zelmo
