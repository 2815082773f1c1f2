// Entry points of the environment, its channels and the error strings.
#include <cstdio>

#include "api/frame.hpp"
#include "env/channel.hpp"
#include "io/io.hpp"

namespace zelmo {
namespace {

zlmchannel* as_channel(ZLMCHANNELptr channel) { return reinterpret_cast<zlmchannel*>(channel); }

int close_env(ZLMENVptr* env_p) {
    zlmenv* env = api_env(*env_p);
    *env_p = nullptr;
    return env_close(&env);
}

const char* version(ZLMCENVptr handle) {
    zlmenv* env = api_env(handle);
    if (api_check_env(env, nullptr) != 0) return nullptr;
    return env->version_text;
}

int version_number(ZLMCENVptr handle, int* out) {
    if (out == nullptr) return ZLMERR_NULL_POINTER;
    return env_version_number(api_env(handle), out);
}

char* error_string(ZLMCENVptr handle, int code, char* buffer) {
    zlmenv* env = api_env(handle);
    if (api_check_env(env, nullptr) != 0 || buffer == nullptr) return nullptr;
    return err_get_error_string(env, code, buffer);
}

int get_channels(ZLMCENVptr handle, ZLMCHANNELptr* results, ZLMCHANNELptr* warning,
                 ZLMCHANNELptr* error, ZLMCHANNELptr* log) {
    zlmenv* env = api_env(handle);
    if (int status = api_check_env(env, nullptr); status != 0) return status;
    return env_get_channels(env, reinterpret_cast<zlmchannel**>(results),
                            reinterpret_cast<zlmchannel**>(warning),
                            reinterpret_cast<zlmchannel**>(error), reinterpret_cast<zlmchannel**>(log));
}

// Channel and destination functions return their status unprinted.
template <class Fn>
int unreported(ZLMCENVptr handle, Fn&& worker) {
    zlmenv* env = api_env(handle);
    if (int status = api_check_env(env, nullptr); status != 0) return status;
    return worker(env);
}

int add_fp_dest(ZLMCENVptr h, ZLMCHANNELptr ch, FILE* fp) {
    return unreported(h, [&](zlmenv* env) { return chan_add_file_dest(env, as_channel(ch), fp); });
}
int del_fp_dest(ZLMCENVptr h, ZLMCHANNELptr ch, FILE* fp) {
    return unreported(h, [&](zlmenv* env) { return chan_del_file_dest(env, as_channel(ch), fp); });
}
int add_func_dest(ZLMCENVptr h, ZLMCHANNELptr ch, void* handle, void (*fn)(void*, const char*)) {
    return unreported(h, [&](zlmenv* env) { return chan_add_func_dest(env, as_channel(ch), handle, fn); });
}
int del_func_dest(ZLMCENVptr h, ZLMCHANNELptr ch, void* handle, void (*fn)(void*, const char*)) {
    return unreported(h, [&](zlmenv* env) { return chan_del_func_dest(env, as_channel(ch), handle, fn); });
}
int flush_channel(ZLMCENVptr h, ZLMCHANNELptr ch) {
    return unreported(h, [&](zlmenv*) { return chan_flush(as_channel(ch)); });
}
int disconnect_channel(ZLMCENVptr h, ZLMCHANNELptr ch) {
    return unreported(h, [&](zlmenv* env) { return chan_disconnect(env, as_channel(ch)); });
}
int flush_std_channels(ZLMCENVptr h) {
    return unreported(h, [&](zlmenv* env) { return env_flush_channels(env); });
}

int msg(ZLMCENVptr handle, ZLMCHANNELptr ch, const char* format, va_list ap) {
    zlmenv* env = api_env(handle);
    if (api_check_env(env, nullptr) != 0 || format == nullptr) return 0;
    return chan_msg(env, as_channel(ch), format, ap);
}

int msgstr(ZLMCENVptr handle, ZLMCHANNELptr ch, const char* text) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, nullptr);
    if (status != 0) {
        api_finish(env, status);
        return 0;
    }
    if (text == nullptr) return 0;
    return chan_msgstr_api(env, as_channel(ch), text);
}

// The status goes back as the channel code leaves it, unreported: a file
// that cannot be opened was named in the message printed there (-1422).
int set_log_file_name(ZLMCENVptr handle, const char* path) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, nullptr);
    if (status == 0) status = chan_set_log_file(env, path);
    return status;
}

int has_vm_config(ZLMCENVptr handle, int* out) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, nullptr);
    if (status == 0 && out == nullptr) status = ZLMERR_NULL_POINTER;
    if (status == 0) status = env_has_vmconfig(env, out);
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, closeZELMO, (ZLMENVptr * env_p), close_env(env_p))
ZLM_IMPL_3(const char*, version, (ZLMCENVptr env), version(env))
ZLM_IMPL_3(int, versionnumber, (ZLMCENVptr env, int* version_p), version_number(env, version_p))
ZLM_IMPL_3(const char*, geterrorstring, (ZLMCENVptr env, int errcode, char* buffer_str),
           error_string(env, errcode, buffer_str))
ZLM_IMPL_3(int, getchannels,
           (ZLMCENVptr env, ZLMCHANNELptr* results_p, ZLMCHANNELptr* warning_p,
            ZLMCHANNELptr* error_p, ZLMCHANNELptr* log_p),
           get_channels(env, results_p, warning_p, error_p, log_p))
ZLM_IMPL_3(int, addfpdest, (ZLMCENVptr env, ZLMCHANNELptr channel, FILE* fileptr),
           add_fp_dest(env, channel, fileptr))
ZLM_IMPL_3(int, delfpdest, (ZLMCENVptr env, ZLMCHANNELptr channel, FILE* fileptr),
           del_fp_dest(env, channel, fileptr))
ZLM_IMPL_3(int, addfuncdest,
           (ZLMCENVptr env, ZLMCHANNELptr channel, void* handle, ZLMX_CALLBACK_MSG* msgfunction),
           add_func_dest(env, channel, handle, msgfunction))
ZLM_IMPL_3(int, delfuncdest,
           (ZLMCENVptr env, ZLMCHANNELptr channel, void* handle, ZLMX_CALLBACK_MSG* msgfunction),
           del_func_dest(env, channel, handle, msgfunction))
ZLM_IMPL_3(int, flushchannel, (ZLMCENVptr env, ZLMCHANNELptr channel), flush_channel(env, channel))
ZLM_IMPL_3(int, disconnectchannel, (ZLMCENVptr env, ZLMCHANNELptr channel),
           disconnect_channel(env, channel))
ZLM_IMPL_3(int, flushstdchannels, (ZLMCENVptr env), flush_std_channels(env))
ZLM_IMPL_3(int, msg, (ZLMCENVptr env, ZLMCHANNELptr channel, const char* format, va_list ap),
           msg(env, channel, format, ap))
ZLM_IMPL_3(int, msgstr, (ZLMCENVptr env, ZLMCHANNELptr channel, const char* text),
           msgstr(env, channel, text))
ZLM_IMPL_E3(int, setlogfilename, (ZLMENVptr env, const char* filename),
            set_log_file_name(env, filename))
ZLM_IMPL_E3(int, hasvmconfig, (ZLMCENVptr env, int* hasvmconfig_p), has_vm_config(env, hasvmconfig_p))

// Entry points that work without the dispatch tables.
#define ZLM_DIRECT_3(ret, name, params, call)                 \
    extern "C" ZLMAPI ret ZLM##name params { return call; }   \
    extern "C" ZLMAPI ret ZLMS##name params { return call; }  \
    extern "C" ZLMAPI ret ZLML##name params { return call; }

namespace {
ZLMENVptr open_env(int* status_p) {
    int status = 0;
    zelmo::zlmenv* env = env_open(&status);
    if (status_p != nullptr) *status_p = status;
    return reinterpret_cast<ZLMENVptr>(env);
}
}  // namespace

ZLM_DIRECT_3(ZLMENVptr, openZELMO, (int* status_p), open_env(status_p))
ZLM_DIRECT_3(int, finalize, (void), env_global_cleanup(0))
// The C library leaves NULL arguments undefined; these answer them as a
// failed call instead.
ZLM_DIRECT_3(FILE*, fopen, (const char* filename, const char* mode),
             filename == nullptr || mode == nullptr ? nullptr : std::fopen(filename, mode))
ZLM_DIRECT_3(int, fclose, (FILE * stream), stream == nullptr ? EOF : std::fclose(stream))
ZLM_DIRECT_3(int, fputs, (const char* s, FILE* stream), s == nullptr || stream == nullptr ? EOF : std::fputs(s, stream))
extern "C" ZLMAPI void ZLMinitialize(void) { env_set_shared_object(); }
extern "C" ZLMAPI void ZLMSinitialize(void) { env_set_shared_object(); }
extern "C" ZLMAPI void ZLMLinitialize(void) { env_set_shared_object(); }

extern "C" ZLMAPI int ZLMEgetThreadNumber(ZLMCENVptr env) {
    auto* e = api_resolve(env);
    return e == nullptr ? -1 : e->thread_number;
}

extern "C" ZLMAPI int ZLMEsetJNI(ZLMENVptr env, void* hooks) {
    if (auto* e = api_resolve(env); e != nullptr) e->host_hooks = hooks;
    return 0;
}

extern "C" ZLMAPI double ZLMEgetbigreal(void) { return 1e75; }

extern "C" ZLMAPI void ZLMPinitsolib(void) { env_set_shared_object(); }
extern "C" ZLMAPI int ZLMPfinitsolib(void) { return env_global_cleanup(0); }
