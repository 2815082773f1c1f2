#include "api/dispatch.hpp"

#include "env/env.hpp"

namespace zelmo {

extern const int api_lp32_slot_geterrorstring;
extern const int api_lp32_slot_getchannels;
extern const int api_lp32_slot_msgstr;

namespace {
constexpr int kFeatureLp = 2;
}

void* api_slot(const void* handle, int width_group, int feature, int slot) {
    auto* h = static_cast<const env_handle*>(handle);
    void* const* const* set = h->table_set;
    if (set == nullptr || slot < 0) return nullptr;
    void* const* table = set[12 * width_group + feature];
    if (table == nullptr) return nullptr;
    return table[slot];
}

void api_report_error(const void* handle, int code) {
    if (handle == nullptr) return;
    using errstr_fn = char* (*)(ZLMCENVptr, int, char*);
    using getch_fn = int (*)(ZLMCENVptr, ZLMCHANNELptr*, ZLMCHANNELptr*, ZLMCHANNELptr*,
                             ZLMCHANNELptr*);
    using msgstr_fn = int (*)(ZLMCENVptr, ZLMCHANNELptr, const char*);
    auto errstr = reinterpret_cast<errstr_fn>(api_slot(handle, 0, kFeatureLp, api_lp32_slot_geterrorstring));
    auto getch = reinterpret_cast<getch_fn>(api_slot(handle, 0, kFeatureLp, api_lp32_slot_getchannels));
    auto msgstr = reinterpret_cast<msgstr_fn>(api_slot(handle, 0, kFeatureLp, api_lp32_slot_msgstr));
    if (errstr == nullptr || getch == nullptr || msgstr == nullptr) return;
    auto env = static_cast<ZLMCENVptr>(handle);
    char buffer[1024];
    if (errstr(env, code, buffer) == nullptr) return;
    ZLMCHANNELptr error = nullptr;
    if (getch(env, nullptr, nullptr, &error, nullptr) != 0 || error == nullptr) return;
    msgstr(env, error, buffer);
}

zlmenv* api_resolve(const void* handle) {
    if (handle == nullptr) return nullptr;
    auto* h = static_cast<const env_handle*>(handle);
    if (h->magic != kEnvMagic || h->kind != kEnvLocal) return nullptr;
    return h->env;
}

ZLMCENVptr api_channel_env(const void* channel) {
    if (channel == nullptr) return nullptr;
    return reinterpret_cast<ZLMCENVptr>(static_cast<const zlmchannel*>(channel)->owner);
}

ZLMCENVptr api_problem_env(const void* problem) {
    if (problem == nullptr) return nullptr;
    auto* words = static_cast<void* const*>(problem);
    if (words[0] != problem) return nullptr;
    return static_cast<ZLMCENVptr>(words[1]);
}

}  // namespace zelmo
