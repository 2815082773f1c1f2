// Stand-in remote environments: handles with the environment header whose
// own table set holds only the entry points a machine list calls (close,
// the parameter setters, set defaults, the log file name). Each call is
// written to a log as "k:what", k the remote's number.
#pragma once

#include <string>
#include <vector>

#include "api/dispatch.hpp"
#include "api_impl.h"

namespace distmip_test {

// The header must stay the first member: a handle is the address of the whole object, read as an
// env_handle on one side and cast back to fake_remote on the other.
struct fake_remote {
    zelmo::env_handle header;
    int number;
};

// One log shared by all remotes, so it also shows the order of calls between them. Nothing here
// empties it; a test that needs a fresh log clears it through the reference.
inline std::vector<std::string>& fake_log() {
    static std::vector<std::string> log;
    return log;
}

inline int number_of(ZLMENVptr h) { return reinterpret_cast<fake_remote*>(h)->number; }

// The number is read before the delete, since it lives in the object being freed. The handle must
// come from make_fake_remote, which allocates with new.
inline int fake_close(ZLMENVptr* h) {
    fake_log().push_back(std::to_string(number_of(*h)) + ":close");
    delete reinterpret_cast<fake_remote*>(*h);
    *h = nullptr;
    return 0;
}
inline int fake_setint(ZLMENVptr h, int id, int v) {
    fake_log().push_back(std::to_string(number_of(h)) + ":int " + std::to_string(id) + "=" + std::to_string(v));
    return 0;
}
inline int fake_setlong(ZLMENVptr h, int id, ZLMLONG v) {
    fake_log().push_back(std::to_string(number_of(h)) + ":long " + std::to_string(id) + "=" + std::to_string(v));
    return 0;
}
// std::to_string writes six decimals, so 0.5 set on remote 2 for id 7 is logged as "2:dbl
// 7=0.500000".
inline int fake_setdbl(ZLMENVptr h, int id, double v) {
    fake_log().push_back(std::to_string(number_of(h)) + ":dbl " + std::to_string(id) + "=" + std::to_string(v));
    return 0;
}
// v must not be null, as it is appended as a C string.
inline int fake_setstr(ZLMENVptr h, int id, const char* v) {
    fake_log().push_back(std::to_string(number_of(h)) + ":str " + std::to_string(id) + "=" + v);
    return 0;
}
inline int fake_setdefaults(ZLMENVptr h) {
    fake_log().push_back(std::to_string(number_of(h)) + ":defaults");
    return 0;
}
inline int fake_logfile(ZLMENVptr h, const char* name) {
    fake_log().push_back(std::to_string(number_of(h)) + ":logfile " + name);
    return 0;
}

// The slot of an implementation in the library's own table of a feature.
inline int slot_of(int width, int feature, const void* impl) {
    // Tables lie twelve features to a width: width 2, feature 2 is entry 26.
    void* const* table = zelmo::api_builtin_tables[12 * width + feature];
    for (int i = 0; i < 4096; ++i)
        if (table[i] == impl) return i;
    return -1;
}

// The table set shared by every fake remote.
inline void* const* const* fake_table_set() {
    // Static storage starts zeroed and outlives every remote, so slots not filled below stay null.
    static void* lp32[4096];
    static void* lpL[4096];
    static void* extL[4096];
    static void* const* set[36];
    static bool made = false;
    if (!made) {
        constexpr int kExt = 0, kLp = 2;
        // Finding the slot through the library's own function keeps each fake at the index where
        // that function sits, even if the table is reordered.
        lp32[slot_of(0, kLp, reinterpret_cast<void*>(&zlm_impl_ZLMcloseZELMO))] = reinterpret_cast<void*>(&fake_close);
        lp32[slot_of(0, kLp, reinterpret_cast<void*>(&zlm_impl_ZLMsetintparam))] = reinterpret_cast<void*>(&fake_setint);
        lp32[slot_of(0, kLp, reinterpret_cast<void*>(&zlm_impl_ZLMsetlongparam))] =
            reinterpret_cast<void*>(&fake_setlong);
        lp32[slot_of(0, kLp, reinterpret_cast<void*>(&zlm_impl_ZLMsetdblparam))] = reinterpret_cast<void*>(&fake_setdbl);
        lp32[slot_of(0, kLp, reinterpret_cast<void*>(&zlm_impl_ZLMsetstrparam))] = reinterpret_cast<void*>(&fake_setstr);
        // The same fake serves both widths, so the log does not tell which one was called.
        lpL[slot_of(2, kLp, reinterpret_cast<void*>(&zlm_impl_ZLMLsetintparam))] = reinterpret_cast<void*>(&fake_setint);
        lpL[slot_of(2, kLp, reinterpret_cast<void*>(&zlm_impl_ZLMLsetdefaults))] =
            reinterpret_cast<void*>(&fake_setdefaults);
        extL[slot_of(2, kExt, reinterpret_cast<void*>(&zlm_impl_ZLMLEsetlogfilename))] =
            reinterpret_cast<void*>(&fake_logfile);
        // The set is indexed as in slot_of, 24 being 12 * 2 for width 2.
        set[kLp] = lp32;
        set[24 + kLp] = lpL;
        set[24 + kExt] = extL;
        made = true;
    }
    return set;
}

// The caller owns the handle until fake_close deletes it.
inline ZLMENVptr make_fake_remote(int number) {
    auto* r = new fake_remote{};
    r->header.magic = zelmo::kEnvMagic;
    r->header.table_set = fake_table_set();
    r->header.env = nullptr;
    r->header.kind = 0;
    r->number = number;
    return reinterpret_cast<ZLMENVptr>(r);
}

}  // namespace distmip_test
