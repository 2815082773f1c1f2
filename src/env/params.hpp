// Parameters of an environment: the descriptor table, the six parameter
// blocks, typed access by identifier, the workers of the public parameter
// functions, parameter files and parameter sets.
//
// Every parameter is described once, in a constant table generated from
// src/env/params/parameters.tsv; its value lives at a fixed place in one of
// the environment's six blocks. All reads and writes go through the table and
// the operations of the value's type, so range checks, cross-parameter rules
// and defaults exist in one place only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zelmo/zelmo.h"

struct zlmiodevice;

namespace zelmo {

struct zlmenv;
struct zlmchannel;
struct io_stream;
struct detclock;

// ---------------------------------------------------------------- constants

// Identifiers the public functions accept; anything else is 1013 without a
// look-up.
inline constexpr int kParamIdFirst = 1001;
inline constexpr int kParamIdLast = 5999;

// Type codes, as ZLMgetparamtype answers them.
inline constexpr int kParamTypeInt = 1;
inline constexpr int kParamTypeDouble = 2;
inline constexpr int kParamTypeString = 3;
inline constexpr int kParamTypeLong = 4;

inline constexpr std::uint32_t kParamTypeMask = 0x0F;
inline constexpr std::uint32_t kParamFlagHidden = 0x10;
inline constexpr std::uint32_t kParamFlagSymbolicMin = 0x20;
inline constexpr std::uint32_t kParamFlagSymbolicMax = 0x40;
inline constexpr std::uint32_t kParamFlagSymbolicDefault = 0x80;

// A string value and its terminating NUL fit this slot.
inline constexpr std::size_t kParamStrSize = 512;
// The largest 64-bit limit used throughout (not the largest 64-bit value).
inline constexpr std::int64_t kParamLongMax = 9223372036800000000LL;
// int values at or beyond this magnitude stand for "no limit".
inline constexpr int kParamBigInt = 2100000000;

// Parameters the library names.
inline constexpr int kParamIdScreenOutput = 1035;
inline constexpr int kParamIdNamesOnly = 1053;  // hidden: files name parameters by name only
inline constexpr int kParamIdAnnounce = 1075;   // hidden: announce every public setting
inline constexpr int kParamIdTuneTimeLimit = 1112;
inline constexpr int kParamIdRandomSeed = 1124;
inline constexpr int kParamIdFileEncoding = 1129;
inline constexpr int kParamIdApiEncoding = 1130;
inline constexpr int kParamIdTuneDetTimeLimit = 1139;
inline constexpr int kParamIdCpuMask = 1144;
inline constexpr int kParamIdSolutionType = 1147;
inline constexpr int kParamIdThreads = 1067;
inline constexpr int kParamIdMipCallbackReducedLp = 2055;
inline constexpr int kParamIdPolishTime = 2066;
inline constexpr int kParamIdPolishAfterAbsGap = 2126;
inline constexpr int kParamIdPolishAfterGap = 2127;
inline constexpr int kParamIdPolishAfterNodes = 2128;
inline constexpr int kParamIdPolishAfterSolutions = 2129;
inline constexpr int kParamIdPolishAfterTime = 2130;
inline constexpr int kParamIdPolishAfterDetTime = 2151;
inline constexpr int kParamIdBarrierCrossover = 3018;

// ---------------------------------------------------------------- descriptors

struct param_descriptor;

// The eight operations of one value type. Values travel as pointers to the
// type (int, std::int64_t, double); for strings the "value" is the text
// itself and the get/info outputs are caller buffers of kParamStrSize bytes.
struct param_ops {
    // Default, minimum and maximum into the outputs that are not NULL. The
    // string table answers the default only (1003 when a limit is asked for).
    int (*info)(const param_descriptor* d, const zlmenv* env, void* def, void* min, void* max);
    int (*get)(const param_descriptor* d, const zlmenv* env, void* out);
    // Checked store: 0, or an error code with the value unchanged.
    int (*set)(const param_descriptor* d, zlmenv* env, const void* value);
    void (*reset)(const param_descriptor* d, zlmenv* env);
    void (*set_min)(const param_descriptor* d, zlmenv* env);
    void (*set_max)(const param_descriptor* d, zlmenv* env);
    int (*is_default)(const param_descriptor* d, const zlmenv* env, const void* value);
    int (*set_if_default)(const param_descriptor* d, zlmenv* env, const void* expected,
                          const void* value, int* changed);
};

template <class T>
struct param_limits {
    T min;
    T max;
    T def;
};

union param_values {
    param_limits<int> i;
    param_limits<std::int64_t> l;
    // A double whose minimum equals its maximum has no range.
    param_limits<double> d;
    const char* s;
};

struct param_descriptor {
    int id;
    std::uint32_t flags;  // type code | kParamFlag*
    int block;            // index into zlmenv::params
    std::uint32_t place;  // byte offset of the value inside its block
    const char* old_name;  // NULL for a hidden parameter
    const char* new_name;  // NULL for a hidden parameter
    const param_ops* ops;
    param_values v;
};

inline int param_type_of(const param_descriptor* d) {
    return static_cast<int>(d->flags & kParamTypeMask);
}
inline bool param_hidden(const param_descriptor* d) { return (d->flags & kParamFlagHidden) != 0; }

// The descriptor of an identifier, NULL when the table does not hold it.
const param_descriptor* param_find(int id);
// Visible parameters by name (byte order, as strcmp); NULL when not found.
const param_descriptor* param_find_old_name(const char* name);
const param_descriptor* param_find_new_name(const char* name);
// All descriptors in identifier order, NULL-terminated.
const param_descriptor* const* param_table_all(int* count);

// Binary-search comparisons: the key against a reference to a descriptor.
int param_cmp_id(const void* key, const void* row);
int param_cmp_old_name(const void* key, const void* row);
int param_cmp_new_name(const void* key, const void* row);

// ---------------------------------------------------------------- blocks

// Allocates the six blocks (general, MIP, network, barrier, quadratic,
// Benders, in this order); 1001 when one cannot be allocated.
int param_blocks_alloc(zlmenv* env);
// Clears the log-file slot and resets every parameter to its default (which
// also seeds the random state and applies the screen-output setting).
int param_blocks_init(zlmenv* env);
void param_blocks_free(zlmenv* env);
// Copies the parameters a child environment shares with its parent.
void param_blocks_copy_shared(zlmenv* child, const zlmenv* parent);
// Copies all six blocks of src over dst's, whole.
void param_blocks_copy_all(zlmenv* dst, const zlmenv* src);
// Copies the numerical tolerances a worker must share with its master.
void param_blocks_copy_thread(zlmenv* dst, const zlmenv* src);
// Size in bytes of a block (by record index).
std::size_t param_block_size(int block);

// Copies of the six blocks, saved and restored around temporary changes.
struct param_snapshot;
int param_snapshot_create(zlmenv* env, param_snapshot** out);
// Copies the blocks back, then sets the screen output and the random seed
// through the setter so that the channels and the random state follow.
void param_snapshot_restore(zlmenv* env, const param_snapshot* snapshot);
void param_snapshot_free(zlmenv* env, param_snapshot** p);

// ---------------------------------------------------------------- typed access

// Unchecked reads of a parameter (visible or hidden); an unknown identifier
// or another type reads as 0 / "".
int param_int(const zlmenv* env, int id);
std::int64_t param_long(const zlmenv* env, int id);
double param_dbl(const zlmenv* env, int id);
const char* param_str(const zlmenv* env, int id);

// Typed accessors by identifier: 1013 for an unknown identifier or another
// type. Info outputs may be NULL. String get/info write into a caller buffer
// of at least kParamStrSize bytes.
int param_info_int(const zlmenv* env, int id, int* def, int* min, int* max);
int param_info_long(const zlmenv* env, int id, std::int64_t* def, std::int64_t* min,
                    std::int64_t* max);
int param_info_dbl(const zlmenv* env, int id, double* def, double* min, double* max);
int param_info_str(const zlmenv* env, int id, char* def);
int param_get_int(const zlmenv* env, int id, int* value);
int param_get_long(const zlmenv* env, int id, std::int64_t* value);
int param_get_dbl(const zlmenv* env, int id, double* value);
int param_get_str(const zlmenv* env, int id, char* value);
// Checked stores. After a successful int or 64-bit store, the screen output
// switches the standard output of the results, warning and error channels,
// and the random seed resets the random state.
int param_set_int(zlmenv* env, int id, int value);
// Stores an int as it stands, past the parameter's range: for internal
// values outside the public range (a hidden pricing variant, a seed plus a
// worker index).
void param_store_int_unchecked(zlmenv* env, int id, int value);
// The same for a 64-bit parameter (a negative pass count that asks for the
// automatic rules with a count of its own).
void param_store_long_unchecked(zlmenv* env, int id, std::int64_t value);
int param_set_long(zlmenv* env, int id, std::int64_t value);
int param_set_dbl(zlmenv* env, int id, double value);
int param_set_str(zlmenv* env, int id, const char* value);
// A parameter's value remembered by identifier, of whatever type, and put
// back through the checked store: the pattern of a routine that changes
// settings for its own run and restores them on every exit. An unknown
// identifier or a string parameter remembers nothing and restores nothing.
struct param_saved {
    int id = 0;
    int type = 0;
    std::int64_t l = 0;
    double d = 0.0;
};
param_saved param_remember(const zlmenv* env, int id);
void param_put_back(zlmenv* env, const param_saved& p);
// 1 when value equals the default; 0 otherwise and for unknown identifiers.
int param_is_default_int(const zlmenv* env, int id, int value);
int param_is_default_long(const zlmenv* env, int id, std::int64_t value);
int param_is_default_dbl(const zlmenv* env, int id, double value);
int param_is_default_str(const zlmenv* env, int id, const char* value);
// Stores value only while the current value (or *expected when given) is the
// default; *changed (when given) tells whether it did. 0 for unknown
// identifiers.
int param_set_int_if_default(zlmenv* env, int id, const int* expected, int value, int* changed);

// Keeps an integer parameter's value over a run and puts it back on every
// exit.
struct param_keeper {
    zlmenv* env;
    int id;
    int saved;
    param_keeper(zlmenv* e, int i) : env(e), id(i), saved(param_int(e, i)) {}
    ~param_keeper() { (void)param_set_int(env, id, saved); }
    param_keeper(const param_keeper&) = delete;
    param_keeper& operator=(const param_keeper&) = delete;
};
int param_set_long_if_default(zlmenv* env, int id, const std::int64_t* expected,
                              std::int64_t value, int* changed);
int param_set_dbl_if_default(zlmenv* env, int id, const double* expected, double value,
                             int* changed);
int param_set_str_if_default(zlmenv* env, int id, const char* expected, const char* value,
                             int* changed);

// 1028 for a name that is unknown or hidden. Names beginning "ZLMPARAM_"
// are new-style names, all others old-style names.
int param_id_by_name(const zlmenv* env, const char* name, int* id);
// The old-style name into buffer (kParamStrSize bytes); "" for a hidden one.
int param_name_by_id(const zlmenv* env, int id, char* buffer);
int param_type_by_id(const zlmenv* env, int id, int* type);
int param_is_hidden(int id, int* hidden);
// Store the (resolved) maximum or minimum without checks; 1013 for unknown
// identifiers and strings.
int param_set_to_max(zlmenv* env, int id);
int param_set_to_min(zlmenv* env, int id);
// 1 when the parameter, read through env, equals its default.
int param_block_is_default(const zlmenv* env, int id);
// Resets every parameter to its default; with all clear, the tuning tool's
// kept parameters keep their values. Then applies the screen output and
// reseeds the random state.
void param_reset_all(zlmenv* env, int all);
int param_is_kept_on_reset(int id);
// Reset between tuning trials: all parameters but the kept ones.
int param_reset_for_tuning(zlmenv* env);
// The visible parameters (1053 excepted) whose values differ from their
// defaults, in identifier order: up to space identifiers stored, *count the
// number stored, *surplus space minus the number changed; 1207 when that is
// negative. The _prm form lists hidden parameters too (for parameter files).
int param_changed_list(const zlmenv* env, int* count, int* ids, int space, int* surplus);
int param_changed_list_prm(const zlmenv* env, int* count, int* ids, int space, int* surplus);
// 1 for the CPU mask, whose text crosses the API in the API encoding.
int param_is_encoded_str(int id);
// 1 for the string parameters that hold paths.
int param_is_path_str(int id);

// ---------------------------------------------------------------- public workers

// The workers behind the public parameter functions (identifier range
// checks, the int/64-bit fallbacks and the announcements of hidden
// parameter 1075). None prints an error.
int param_api_setint(zlmenv* env, int id, int value);
int param_api_setlong(zlmenv* env, int id, std::int64_t value);
int param_api_setdbl(zlmenv* env, int id, double value);
// value: the caller's text (for the CPU mask already converted to UTF-8).
int param_api_setstr(zlmenv* env, int id, const char* value);
int param_get_int_api(zlmenv* env, int id, int* value);
int param_get_long_api(zlmenv* env, int id, std::int64_t* value);
int param_get_dbl_api(zlmenv* env, int id, double* value);
int param_api_getstr(zlmenv* env, int id, char* value);
int param_api_infoint(zlmenv* env, int id, int* def, int* min, int* max);
int param_api_infolong(zlmenv* env, int id, std::int64_t* def, std::int64_t* min,
                       std::int64_t* max);
int param_api_infodbl(zlmenv* env, int id, double* def, double* min, double* max);
int param_api_infostr(zlmenv* env, int id, char* def);
int param_api_getname(zlmenv* env, int id, char* buffer);
int param_api_getnum(zlmenv* env, const char* name, int* id);
int param_api_gettype(zlmenv* env, int id, int* type);
int param_set_defaults(zlmenv* env);
// Moves the caller's log file on the results, warning, error and log
// channels; NULL removes it. The file stays the caller's.
int param_set_log_file(zlmenv* env, std::FILE* file);
int param_get_log_file(const zlmenv* env, std::FILE** file);
// The log-file slot of the general block, written as it is.
void param_put_log_file(zlmenv* env, std::FILE* file);
// The flag in the MIP block's first slot, outside the parameter table:
// while nonzero, SAV files written from a problem carry its MIP starts. The
// distributed master sets it while it writes the model for its workers; a
// reset of the parameters clears it.
int param_get_mipstart_write(const zlmenv* env);
void param_put_mipstart_write(zlmenv* env, int value);

// ---------------------------------------------------------------- parameter sets

// A free-standing list of settings, per value type, in the order added.
struct param_set_list {
    int count;
    int capacity;
    int* ids;
    void* values;  // int, std::int64_t, double, or const char* into the text buffer
};

struct param_set {
    param_set_list lists[4];  // int, int64, double, string
    char* text;
    std::int64_t text_used;
    std::int64_t text_capacity;
};

inline constexpr int kSetInt = 0;
inline constexpr int kSetLong = 1;
inline constexpr int kSetDouble = 2;
inline constexpr int kSetString = 3;

param_set* param_set_create(zlmenv* env, int capacity, std::int64_t text_capacity, int* status);
void param_set_free(zlmenv* env, param_set** set);
param_set* param_set_copy(zlmenv* env, const param_set* source, int* status);
param_set* param_set_from_arrays(zlmenv* env, int int_count, const int* int_ids,
                                 const int* int_values, int dbl_count, const int* dbl_ids,
                                 const double* dbl_values, int str_count, const int* str_ids,
                                 const char* const* str_values, int* status);
int param_set_add_int(zlmenv* env, param_set* set, int id, int value);
int param_set_add_long(zlmenv* env, param_set* set, int id, std::int64_t value);
int param_set_add_dbl(zlmenv* env, param_set* set, int id, double value);
int param_set_add_str(zlmenv* env, param_set* set, int id, const char* text);
int param_set_put_int(zlmenv* env, param_set* set, int id, int value);
int param_set_put_long(zlmenv* env, param_set* set, int id, std::int64_t value);
int param_set_put_dbl(zlmenv* env, param_set* set, int id, double value);
int param_set_merge(zlmenv* env, param_set* dst, const param_set* src);
// Sets every entry through the typed setter (1053 never), list by list;
// the first failure ends the walk and is returned.
int param_set_apply(zlmenv* env, const param_set* set);
// The same through a public handle's entry points (ZLMsetintparam and its
// kin), so that it serves a remote environment as well as a local one.
int param_set_apply_handle(ZLMENVptr handle, const param_set* set);
int param_set_contains(const param_set* set, int id, detclock* counter);
int param_set_count(const param_set* set);
void param_set_clear(param_set* set);
int param_set_get_int(const param_set* set, int id, int* value, detclock* counter);
int param_set_get_long(const param_set* set, int id, std::int64_t* value, detclock* counter);
void param_set_remove_int(param_set* set, int id, detclock* counter);
void param_set_remove_long(param_set* set, int id, detclock* counter);
// One line per entry on the results channel: old-style name, two blanks,
// the value.
void param_set_print(zlmenv* env, const param_set* set);
// One <param name="prefix+id" value="..."/> element per entry; string
// values have &, <, > and " escaped. Always 0.
int param_set_write_xml(zlmenv* env, const param_set* set, zlmchannel* channel,
                        const char* prefix);
const char* param_set_str_at(const param_set* set, int i);
// The writers' shared forms: & < > " and ' as entities, and a double in the
// shortest of 15 or 17 digits that reads back as the same value.
void xml_escape(std::string& out, const char* text);
void exact_double(char* out, std::size_t size, double v);

// ---------------------------------------------------------------- parameter files

// Writes the parameters that differ from their defaults. 1421 without a
// name; -1422 (printed) when the file cannot be opened.
int param_file_write(zlmenv* env, const char* path);
// The same with the screen output and the MIP callback reduced-LP switch
// at their defaults while writing.
int param_file_write_ext(zlmenv* env, const char* path);
// To a caller's device; path chooses the compression and names the file.
int param_file_write_dev(zlmenv* env, const char* path, zlmiodevice* dev);
// Writes the settings of a set (in list order) as a parameter file.
int param_set_write_file(zlmenv* env, const param_set* set, const char* path);
// Reads an open stream into a new parameter set (NULL on failure).
int param_file_read(zlmenv* env, const char* name, io_stream* stream, param_set** out);
// Opens a parameter file (retrying with ".prm") and reads it into a set.
int param_file_open_read(zlmenv* env, const char* path, param_set** out);
// Replaces the settings by the defaults plus the file's; all or nothing.
int param_file_readcopy(zlmenv* env, const char* path);
// The same from a memory buffer; name appears in messages only.
int param_file_readcopy_mem(zlmenv* env, const char* name, const void* buffer,
                            std::int64_t length);

}  // namespace zelmo
