// Parameter sets: free-standing lists of settings, built by the parameter
// file reader and the tuning tool, applied to an environment, printed, and
// written as XML elements for the machine configurations of distributed runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Bytes per value, indexed by the same list number as lists[]. The order must agree with the
// kSetInt, kSetLong, kSetDouble and kSetString indices, because both allocation and copying size
// the untyped value arrays from this table.
constexpr std::size_t kValueSize[4] = {sizeof(int), sizeof(std::int64_t), sizeof(double),
                                       sizeof(const char*)};

mem_allocator* alloc_of(zlmenv* env) { return env_alloc_of(env); }

// A counter passed in by the caller takes precedence; the clock that clk_current reports for the
// environment is the fallback. The lookups below have no environment and pass null for it.
detclock* counter_of(const zlmenv* env, detclock* given) {
    return given != nullptr ? given : clk_current(env);
}

// The string list stores pointers into the set's own text buffer, not separate allocations.
// Whatever moves that buffer must therefore rewrite these pointers.
const char** str_values(param_set* set) { return static_cast<const char**>(set->lists[kSetString].values); }
const char* const* str_values(const param_set* set) {
    return static_cast<const char* const*>(set->lists[kSetString].values);
}

// The value arrays are untyped, so nothing checks that T fits the list. Callers must pair int with
// kSetInt, std::int64_t with kSetLong and double with kSetDouble, or entries are read at the wrong
// width.
template <class T>
T* values_of(param_set* set, int list) {
    return static_cast<T*>(set->lists[list].values);
}
template <class T>
const T* values_of(const param_set* set, int list) {
    return static_cast<const T*>(set->lists[list].values);
}

// Makes room for one more entry: twice the capacity plus 20. When only the
// identifiers could grow, the list keeps its old capacity.
int grow_list(zlmenv* env, param_set_list* l, int list) {
    if (l->count < l->capacity) return 0;
    // Computed in 64 bits so that doubling cannot wrap. A capacity of 1 grows to 22, then to 64; a
    // capacity of 1073741814 would need 2147483648, which no longer fits the int field and is
    // refused.
    const std::int64_t want = 2 * static_cast<std::int64_t>(l->capacity) + 20;
    if (want > INT32_MAX) return ZLMERR_NO_MEMORY;
    mem_allocator* a = alloc_of(env);
    auto* ids = static_cast<int*>(mem_realloc(a, l->ids, sizeof(int) * want));
    if (ids == nullptr) return ZLMERR_NO_MEMORY;
    // Stored before the values are resized: the reallocation may have released the old block, so a
    // failure in the next step must not leave the list pointing at it.
    l->ids = ids;
    void* values = mem_realloc(a, l->values, kValueSize[list] * want);
    if (values == nullptr) return ZLMERR_NO_MEMORY;
    l->values = values;
    l->capacity = static_cast<int>(want);
    return 0;
}

// Room for a text of length n (and its NUL) at the end of the buffer; the
// string references move with the buffer.
int grow_text(zlmenv* env, param_set* set, std::int64_t n) {
    // The extra 1 is the terminating NUL. With 4 of 10 bytes used, a text of length 5 just fits (4
    // + 5 + 1 = 10), while one of length 6 makes the buffer grow.
    if (set->text_used + n + 1 <= set->text_capacity) return 0;
    // Since text_used never exceeds the capacity on entry, twice the capacity plus the new text is
    // always enough. From a capacity of 1 with nothing used, a text of length 5 gives 5 + 2 + 1 =
    // 8 bytes.
    const std::int64_t want = n + 2 * set->text_capacity + 1;
    char* old = set->text;
    auto* text = static_cast<char*>(mem_realloc(alloc_of(env), old, static_cast<std::uint64_t>(want)));
    if (text == nullptr) return ZLMERR_NO_MEMORY;
    const char** refs = str_values(set);
    const int count = set->lists[kSetString].count;
    // Each reference keeps its distance from the start of the buffer: a text that began 6 bytes
    // into the old block begins 6 bytes into the new one.
    for (int i = 0; i < count; ++i) refs[i] = text + (refs[i] - old);
    clk_charge_env(env, static_cast<std::uint64_t>(count));
    set->text = text;
    set->text_capacity = want;
    return 0;
}

// Appends without looking for the identifier, so a set may hold duplicates. The count goes up
// last, after both arrays have room and are filled; a failed growth leaves the visible entries
// unchanged.
template <class T>
int add_entry(zlmenv* env, param_set* set, int list, int id, T value) {
    if (set == nullptr) return ZLMERR_NULL_POINTER;
    param_set_list* l = &set->lists[list];
    if (int st = grow_list(env, l, list); st != 0) return st;
    l->ids[l->count] = id;
    values_of<T>(set, list)[l->count] = value;
    ++l->count;
    return 0;
}

// Overwrites the first entry that has this identifier and appends when there is none. Later
// duplicates keep their old values, which agrees with get_entry, where the first match wins.
template <class T>
int put_entry(zlmenv* env, param_set* set, int list, int id, T value) {
    if (set == nullptr) return ZLMERR_NULL_POINTER;
    const param_set_list* l = &set->lists[list];
    for (int i = 0; i < l->count; ++i) {
        if (l->ids[i] == id) {
            // The work charged is the number of entries looked at: a match at index 3 costs 4, and
            // a miss costs the whole list.
            clk_charge_env(env, static_cast<std::uint64_t>(i + 1));
            values_of<T>(set, list)[i] = value;
            return 0;
        }
    }
    clk_charge_env(env, static_cast<std::uint64_t>(l->count));
    return add_entry<T>(env, set, list, id, value);
}

// Returns 1 and fills *value from the first match, or 0 when the identifier is absent or the set
// is null. In the 0 case *value is not touched, so a caller can preset a default.
template <class T>
int get_entry(const param_set* set, int list, int id, T* value, detclock* counter) {
    if (set == nullptr) return 0;
    const param_set_list* l = &set->lists[list];
    for (int i = 0; i < l->count; ++i) {
        if (l->ids[i] == id) {
            clk_charge(counter_of(nullptr, counter), static_cast<std::uint64_t>(i + 1));
            *value = values_of<T>(set, list)[i];
            return 1;
        }
    }
    clk_charge(counter_of(nullptr, counter), static_cast<std::uint64_t>(l->count));
    return 0;
}

// Removes the first match only. If the identifier was added twice, the second entry survives and
// becomes the one get_entry finds.
template <class T>
void remove_entry(param_set* set, int list, int id, detclock* counter) {
    if (set == nullptr) return;
    param_set_list* l = &set->lists[list];
    T* values = values_of<T>(set, list);
    for (int i = 0; i < l->count; ++i) {
        if (l->ids[i] != id) continue;
        // Identifiers and values shift down together, which keeps the two arrays in step and
        // preserves the order of the remaining entries.
        for (int j = i + 1; j < l->count; ++j) {
            l->ids[j - 1] = l->ids[j];
            values[j - 1] = values[j];
        }
        --l->count;
        // The count is already reduced, so the 1 restores the old length. That equals the entries
        // searched plus those moved: removing index 1 of 5 looks at 2 and shifts 3.
        clk_charge(counter_of(nullptr, counter), static_cast<std::uint64_t>(l->count + 1));
        return;
    }
    clk_charge(counter_of(nullptr, counter), static_cast<std::uint64_t>(l->count));
}

// The name a printed setting carries: the old-style name, "" for a hidden
// parameter, the identifier for one the table does not hold.
std::string print_name(int id) {
    const param_descriptor* d = param_find(id);
    if (d == nullptr) return std::to_string(id);
    return param_hidden(d) || d->old_name == nullptr ? std::string() : std::string(d->old_name);
}

}  // namespace

// Markup characters of a value become entities, so that a value read back
// from the XML is the value written and never opens an element of its own.
void xml_escape(std::string& out, const char* text) {
    // Works on one input character at a time and appends to out, so the ampersand of an entity
    // just written is not escaped again. One double quote grows to six characters.
    for (const char* p = text; *p != '\0'; ++p) {
        switch (*p) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += *p; break;
        }
    }
}

// The shortest of 15 or 17 significant digits that reads back as the same
// double: a fixed six decimals would turn a tolerance of 1e-9 into 0.
void exact_double(char* out, std::size_t size, double v) {
    // 0.1 survives with 15 digits and prints as 0.1. The sum 0.1 + 0.2 would print as 0.3, which
    // reads back as a different double, so it is written again as 0.30000000000000004.
    std::snprintf(out, size, "%.15g", v);
    if (std::strtod(out, nullptr) != v) std::snprintf(out, size, "%.17g", v);
}

// ---------------------------------------------------------------- life cycle

param_set* param_set_create(zlmenv* env, int capacity, std::int64_t text_capacity, int* status) {
    // Copies of empty sets arrive here with zeros. Raising both sizes to 1 keeps the requests
    // below from being for zero bytes, so a null result can be taken as a failure.
    if (capacity < 1) capacity = 1;
    if (text_capacity < 1) text_capacity = 1;
    mem_allocator* a = alloc_of(env);
    // Zeroed memory gives empty lists and null pointers from the start. The failure path relies on
    // this: it may free a set whose later arrays were never allocated.
    auto* set = static_cast<param_set*>(mem_calloc(a, 1, sizeof(param_set)));
    bool ok = set != nullptr;
    for (int k = 0; ok && k < 4; ++k) {
        set->lists[k].ids = static_cast<int*>(mem_alloc(a, sizeof(int) * static_cast<std::uint64_t>(capacity)));
        set->lists[k].values = mem_alloc(a, kValueSize[k] * static_cast<std::uint64_t>(capacity));
        set->lists[k].capacity = capacity;
        ok = set->lists[k].ids != nullptr && set->lists[k].values != nullptr;
    }
    if (ok) {
        set->text = static_cast<char*>(mem_alloc(a, static_cast<std::uint64_t>(text_capacity)));
        set->text_capacity = text_capacity;
        ok = set->text != nullptr;
    }
    if (!ok) {
        // Also reached when the set itself could not be allocated; param_set_free returns at once
        // for a null set.
        param_set_free(env, &set);
        if (status != nullptr) *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    if (status != nullptr) *status = 0;
    return set;
}

// Takes the address of the caller's pointer so that it can be nulled; a second call through the
// same pointer then does nothing. The arrays and the text go first, because their pointers live
// inside the set freed last.
void param_set_free(zlmenv* env, param_set** p) {
    if (p == nullptr || *p == nullptr) return;
    mem_allocator* a = alloc_of(env);
    for (param_set_list& l : (*p)->lists) {
        mem_free_and_null(a, &l.ids);
        mem_free_and_null(a, &l.values);
    }
    mem_free_and_null(a, &(*p)->text);
    mem_free_and_null(a, p);
}

// A null source yields a null result with status 0, so callers must look at the status, not the
// pointer, to tell "nothing to copy" from an allocation failure.
param_set* param_set_copy(zlmenv* env, const param_set* src, int* status) {
    if (status != nullptr) *status = 0;
    if (src == nullptr) return nullptr;
    // One capacity serves all four lists, so it must be the largest count. Counts of 3, 0, 7 and 2
    // give every list of the copy room for 7 entries.
    int capacity = 0;
    for (const param_set_list& l : src->lists)
        if (l.count > capacity) capacity = l.count;
    param_set* set = param_set_create(env, capacity, src->text_used, status);
    if (set == nullptr) return nullptr;
    std::uint64_t visited = 0;
    for (int k = 0; k < 4; ++k) {
        const param_set_list& from = src->lists[k];
        param_set_list& to = set->lists[k];
        std::memcpy(to.ids, from.ids, sizeof(int) * static_cast<std::size_t>(from.count));
        std::memcpy(to.values, from.values, kValueSize[k] * static_cast<std::size_t>(from.count));
        to.count = from.count;
        visited += static_cast<std::uint64_t>(from.count);
    }
    if (src->text_used > 0) std::memcpy(set->text, src->text, static_cast<std::size_t>(src->text_used));
    set->text_used = src->text_used;
    // The references copied above still point into the source's text. They are moved to the same
    // offsets in the copy's buffer, which makes the copy independent of the source's lifetime.
    const char** refs = str_values(set);
    for (int i = 0; i < set->lists[kSetString].count; ++i) refs[i] = set->text + (refs[i] - src->text);
    clk_charge_env(env, visited);
    return set;
}

param_set* param_set_from_arrays(zlmenv* env, int int_count, const int* int_ids,
                                 const int* int_values, int dbl_count, const int* dbl_ids,
                                 const double* dbl_values, int str_count, const int* str_ids,
                                 const char* const* str_values_in, int* status) {
    // Negative counts are taken as zero, matching the loops below, which then do not run. The sum
    // is built in 64 bits because three int counts together can exceed the int range.
    const std::int64_t total = static_cast<std::int64_t>(int_count > 0 ? int_count : 0) +
                               (dbl_count > 0 ? dbl_count : 0) + (str_count > 0 ? str_count : 0);
    if (total > INT32_MAX) {
        if (status != nullptr) *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    // Each list gets room for the total, so none of them has to grow while being filled. The text
    // buffer starts at one byte and grows as strings are added.
    param_set* set = param_set_create(env, static_cast<int>(total), 1, status);
    if (set == nullptr) return nullptr;
    int st = 0;
    for (int i = 0; st == 0 && i < int_count; ++i) {
        // The input array holds 32-bit values for both integer kinds. A parameter whose type is
        // long is widened into the 64-bit list; one that fails the type lookup stays in the int
        // list.
        int type = 0;
        if (param_type_by_id(env, int_ids[i], &type) == 0 && type == kParamTypeLong)
            st = param_set_add_long(env, set, int_ids[i], int_values[i]);
        else
            st = param_set_add_int(env, set, int_ids[i], int_values[i]);
    }
    for (int i = 0; st == 0 && i < dbl_count; ++i) st = param_set_add_dbl(env, set, dbl_ids[i], dbl_values[i]);
    for (int i = 0; st == 0 && i < str_count; ++i) st = param_set_add_str(env, set, str_ids[i], str_values_in[i]);
    clk_charge_env(env, static_cast<std::uint64_t>(total));
    // When an entry could not be added, the set is still returned with what was stored up to then,
    // together with the error code. The caller owns it in either case.
    if (status != nullptr) *status = st;
    return set;
}

// ---------------------------------------------------------------- entries

int param_set_add_int(zlmenv* env, param_set* set, int id, int value) {
    return add_entry<int>(env, set, kSetInt, id, value);
}
int param_set_add_long(zlmenv* env, param_set* set, int id, std::int64_t value) {
    return add_entry<std::int64_t>(env, set, kSetLong, id, value);
}
int param_set_add_dbl(zlmenv* env, param_set* set, int id, double value) {
    return add_entry<double>(env, set, kSetDouble, id, value);
}

// Copies the text into the set, so the caller's string need not outlive the call; null is stored
// as an empty text. Both growth steps come before any write, so a failure adds no entry.
int param_set_add_str(zlmenv* env, param_set* set, int id, const char* text) {
    if (set == nullptr) return ZLMERR_NULL_POINTER;
    if (text == nullptr) text = "";
    const std::int64_t n = static_cast<std::int64_t>(std::strlen(text));
    param_set_list* l = &set->lists[kSetString];
    if (int st = grow_list(env, l, kSetString); st != 0) return st;
    // The text may live in this very buffer (a merge of a set into itself).
    const bool inside = text >= set->text && text < set->text + set->text_used;
    // Growing may move the buffer and leave text pointing at the old block. The offset is taken
    // beforehand and turned back into a pointer afterwards.
    const std::int64_t offset = inside ? text - set->text : 0;
    if (int st = grow_text(env, set, n); st != 0) return st;
    if (inside) text = set->text + offset;
    // Texts lie one after another, each with its NUL. In an empty buffer "abc" goes to offset 0
    // and raises text_used to 4, which is where the next text starts.
    char* at = set->text + set->text_used;
    std::memmove(at, text, static_cast<std::size_t>(n) + 1);
    set->text_used += n + 1;
    l->ids[l->count] = id;
    str_values(set)[l->count] = at;
    ++l->count;
    return 0;
}

int param_set_put_int(zlmenv* env, param_set* set, int id, int value) {
    return put_entry<int>(env, set, kSetInt, id, value);
}
int param_set_put_long(zlmenv* env, param_set* set, int id, std::int64_t value) {
    return put_entry<std::int64_t>(env, set, kSetLong, id, value);
}
int param_set_put_dbl(zlmenv* env, param_set* set, int id, double value) {
    return put_entry<double>(env, set, kSetDouble, id, value);
}

// Appends the source's entries behind those of the destination and does not replace equal
// identifiers. A null source is a success even with a null destination. After a failure, the
// entries already appended stay.
int param_set_merge(zlmenv* env, param_set* dst, const param_set* src) {
    if (src == nullptr) return 0;
    if (dst == nullptr) return ZLMERR_BAD_ARGUMENT;
    // Counts as they are now: merging a set into itself appends one copy.
    int counts[4];
    for (int k = 0; k < 4; ++k) counts[k] = src->lists[k].count;
    int st = 0;
    std::uint64_t visited = 0;
    // The source arrays are fetched again on every pass in these loops. When source and
    // destination are the same set, an append can reallocate them, and a pointer kept from an
    // earlier pass would be stale.
    for (int i = 0; st == 0 && i < counts[kSetInt]; ++i, ++visited)
        st = param_set_add_int(env, dst, src->lists[kSetInt].ids[i], values_of<int>(src, kSetInt)[i]);
    for (int i = 0; st == 0 && i < counts[kSetLong]; ++i, ++visited)
        st = param_set_add_long(env, dst, src->lists[kSetLong].ids[i],
                                values_of<std::int64_t>(src, kSetLong)[i]);
    for (int i = 0; st == 0 && i < counts[kSetDouble]; ++i, ++visited)
        st = param_set_add_dbl(env, dst, src->lists[kSetDouble].ids[i],
                               values_of<double>(src, kSetDouble)[i]);
    for (int i = 0; st == 0 && i < counts[kSetString]; ++i, ++visited)
        st = param_set_add_str(env, dst, src->lists[kSetString].ids[i], str_values(src)[i]);
    clk_charge_env(env, visited);
    return st;
}

// Settings go out in list order: ints, longs, doubles, strings, and within a list in the order
// they were added. The first error stops the run and is returned; settings already made are not
// rolled back.
int param_set_apply(zlmenv* env, const param_set* set) {
    if (set == nullptr) return 0;
    int st = 0;
    std::uint64_t visited = 0;
    const param_set_list& li = set->lists[kSetInt];
    for (int i = 0; st == 0 && i < li.count; ++i, ++visited)
        if (li.ids[i] != kParamIdNamesOnly) st = param_set_int(env, li.ids[i], values_of<int>(set, kSetInt)[i]);
    const param_set_list& ll = set->lists[kSetLong];
    for (int i = 0; st == 0 && i < ll.count; ++i, ++visited)
        if (ll.ids[i] != kParamIdNamesOnly)
            st = param_set_long(env, ll.ids[i], values_of<std::int64_t>(set, kSetLong)[i]);
    const param_set_list& ld = set->lists[kSetDouble];
    for (int i = 0; st == 0 && i < ld.count; ++i, ++visited)
        st = param_set_dbl(env, ld.ids[i], values_of<double>(set, kSetDouble)[i]);
    const param_set_list& ls = set->lists[kSetString];
    for (int i = 0; st == 0 && i < ls.count; ++i, ++visited)
        st = param_set_str(env, ls.ids[i], str_values(set)[i]);
    clk_charge_env(env, visited);
    return st;
}

// Follows the same list order and the same stop at the first error as param_set_apply, but charges
// no work to a clock here.
int param_set_apply_handle(ZLMENVptr handle, const param_set* set) {
    if (set == nullptr) return 0;
    // Through the handle's own entry points: a remote environment has no
    // local record to write into, its tables carry the call to the worker.
    // The remote tables fill the 64-bit entries only (as every caller of a
    // remote environment uses them): the 32-bit ones answered 1811 there.
    int st = 0;
    const param_set_list& li = set->lists[kSetInt];
    for (int i = 0; st == 0 && i < li.count; ++i)
        if (li.ids[i] != kParamIdNamesOnly) st = ZLMLsetintparam(handle, li.ids[i], values_of<int>(set, kSetInt)[i]);
    const param_set_list& ll = set->lists[kSetLong];
    for (int i = 0; st == 0 && i < ll.count; ++i)
        if (ll.ids[i] != kParamIdNamesOnly)
            st = ZLMLsetlongparam(handle, ll.ids[i], values_of<std::int64_t>(set, kSetLong)[i]);
    const param_set_list& ld = set->lists[kSetDouble];
    for (int i = 0; st == 0 && i < ld.count; ++i)
        st = ZLMLsetdblparam(handle, ld.ids[i], values_of<double>(set, kSetDouble)[i]);
    const param_set_list& ls = set->lists[kSetString];
    for (int i = 0; st == 0 && i < ls.count; ++i) st = ZLMLsetstrparam(handle, ls.ids[i], str_values(set)[i]);
    return st;
}

// Looks through all four lists, since the caller gives no type. With 3 ints and 2 longs, a match
// on the second long charges 5 visited entries; a miss charges the total count.
int param_set_contains(const param_set* set, int id, detclock* counter) {
    if (set == nullptr) return 0;
    std::uint64_t visited = 0;
    int found = 0;
    for (int k = 0; k < 4 && !found; ++k) {
        const param_set_list& l = set->lists[k];
        for (int i = 0; i < l.count; ++i) {
            ++visited;
            if (l.ids[i] == id) {
                found = 1;
                break;
            }
        }
    }
    clk_charge(counter_of(nullptr, counter), visited);
    return found;
}

// Counts entries, not distinct identifiers: a parameter added twice counts twice.
int param_set_count(const param_set* set) {
    if (set == nullptr) return 0;
    return set->lists[0].count + set->lists[1].count + set->lists[2].count + set->lists[3].count;
}

// The arrays stay allocated at their capacity, so refilling a list up to that size needs no new
// list memory.
void param_set_clear(param_set* set) {
    if (set == nullptr) return;
    for (param_set_list& l : set->lists) l.count = 0;
}

int param_set_get_int(const param_set* set, int id, int* value, detclock* counter) {
    return get_entry<int>(set, kSetInt, id, value, counter);
}
int param_set_get_long(const param_set* set, int id, std::int64_t* value, detclock* counter) {
    return get_entry<std::int64_t>(set, kSetLong, id, value, counter);
}
void param_set_remove_int(param_set* set, int id, detclock* counter) {
    remove_entry<int>(set, kSetInt, id, counter);
}
void param_set_remove_long(param_set* set, int id, detclock* counter) {
    remove_entry<std::int64_t>(set, kSetLong, id, counter);
}

// The result points into the set's own text buffer. It stays valid until adding another string
// moves that buffer or the set is freed. An index outside the list gives null.
const char* param_set_str_at(const param_set* set, int i) {
    if (set == nullptr || i < 0 || i >= set->lists[kSetString].count) return nullptr;
    return str_values(set)[i];
}

// ---------------------------------------------------------------- output

void param_set_print(zlmenv* env, const param_set* set) {
    if (set == nullptr || env == nullptr) return;
    zlmchannel* ch = env->channel[kChanResults];
    if (ch == nullptr) return;
    // The temporary name string lives until the end of the full call expression, so its c_str()
    // remains valid while chan_print formats the line.
    for (int i = 0; i < set->lists[kSetInt].count; ++i)
        chan_print(env, ch, "%s  %d\n", print_name(set->lists[kSetInt].ids[i]).c_str(),
                   values_of<int>(set, kSetInt)[i]);
    for (int i = 0; i < set->lists[kSetLong].count; ++i)
        chan_print(env, ch, "%s  %lld\n", print_name(set->lists[kSetLong].ids[i]).c_str(),
                   static_cast<long long>(values_of<std::int64_t>(set, kSetLong)[i]));
    for (int i = 0; i < set->lists[kSetDouble].count; ++i)
        chan_print(env, ch, "%s  %f\n", print_name(set->lists[kSetDouble].ids[i]).c_str(),
                   values_of<double>(set, kSetDouble)[i]);
    // Texts are written as they are: formatting would cut long values.
    for (int i = 0; i < set->lists[kSetString].count; ++i) {
        std::string line = print_name(set->lists[kSetString].ids[i]) + "  " + str_values(set)[i] + "\n";
        chan_msgstr(env, ch, line.c_str());
    }
}

int param_set_write_xml(zlmenv* env, const param_set* set, zlmchannel* channel,
                        const char* prefix) {
    if (set == nullptr || channel == nullptr) return 0;
    std::string pre;
    // The prefix lands inside a quoted attribute, so it needs the same escaping as a value. It is
    // the same for all elements and is therefore escaped once, ahead of the loops.
    xml_escape(pre, prefix != nullptr ? prefix : "");
    // Large enough for each number format used below: a 64-bit integer takes at most 20 characters
    // and a double with 17 significant digits at most 24, plus the NUL.
    char number[64];
    // Every element is written as one ready text: a value escaped to several
    // times its length must not be cut by a formatting buffer.
    auto write = [&](int id, const char* value, bool threads) {
        // The name is normally the prefix followed by the identifier, so prefix "p" and identifier
        // 12 give p12. The thread count is the exception: it is named "threads", without prefix or
        // number.
        std::string line = "    <param name=\"";
        if (threads) {
            line += "threads";
        } else {
            line += pre;
            line += std::to_string(id);
        }
        line += "\" value=\"";
        xml_escape(line, value);
        line += "\"/>\n";
        return chan_msgstr(env, channel, line.c_str()) > 0;
    };
    const param_set_list& li = set->lists[kSetInt];
    for (int i = 0; i < li.count; ++i) {
        std::snprintf(number, sizeof number, "%d", values_of<int>(set, kSetInt)[i]);
        // Only the int list tests for the thread parameter; entries of the other three lists
        // always get the numbered name. A failed channel write ends the output at that element.
        if (!write(li.ids[i], number, li.ids[i] == kParamIdThreads)) return 0;
    }
    const param_set_list& ll = set->lists[kSetLong];
    for (int i = 0; i < ll.count; ++i) {
        std::snprintf(number, sizeof number, "%lld",
                      static_cast<long long>(values_of<std::int64_t>(set, kSetLong)[i]));
        if (!write(ll.ids[i], number, false)) return 0;
    }
    const param_set_list& ld = set->lists[kSetDouble];
    for (int i = 0; i < ld.count; ++i) {
        // Uses the round-trip form instead of a fixed number of decimals, so whoever parses the
        // element gets the same double that is in the set.
        exact_double(number, sizeof number, values_of<double>(set, kSetDouble)[i]);
        if (!write(ld.ids[i], number, false)) return 0;
    }
    const param_set_list& ls = set->lists[kSetString];
    for (int i = 0; i < ls.count; ++i)
        if (!write(ls.ids[i], str_values(set)[i], false)) return 0;
    return 0;
}

}  // namespace zelmo
