// The exported stubs' side of dispatch: the handle header, slot lookup and
// the report of an empty slot.
#pragma once

#include <cstdint>

#include "zelmo/zelmo.h"

namespace zelmo {

struct zlmenv;

// "ZlMe" and "LoCa", first letter in the most significant byte.
inline constexpr std::uint32_t kEnvMagic = 0x5A6C4D65u;
inline constexpr std::uint32_t kEnvLocal = 0x4C6F4361u;

// Every environment handle starts with this header; for a local environment
// the handle is the environment record itself.
struct env_handle {
    std::uint32_t magic;
    void* const* const* table_set;
    zlmenv* env;
    std::uint32_t kind;
};

// The library's own table set: three widths times twelve features.
extern void* const* const api_builtin_tables[36];

// A stub follows a handle's table set only when the handle carries the
// environment magic word; anything else is answered as a missing
// environment instead of being read as a table.
inline bool api_handle_ok(const void* handle) {
    return handle != nullptr && static_cast<const env_handle*>(handle)->magic == kEnvMagic;
}

// Slot of a feature table for the given width group (0 32-bit, 1 small,
// 2 large); NULL when the table or the slot is missing.
void* api_slot(const void* handle, int width_group, int feature, int slot);

// Prints code's message on the handle's error channel through the handle's
// own 32-bit LP table, so a remote environment reports through its tables.
void api_report_error(const void* handle, int code);

// Error text without an environment (code 1..99999), NULL otherwise.
char* err_string_noenv(int code, char* buffer);

// The environment handle a channel or a problem belongs to; NULL when the
// record fails its self test.
ZLMCENVptr api_channel_env(const void* channel);
ZLMCENVptr api_problem_env(const void* problem);

// F1: the internal environment behind a handle, or NULL when the handle is
// NULL or not a live local environment. Reads nothing past the header.
zlmenv* api_resolve(const void* handle);

}  // namespace zelmo
