// Entry points of the parameter functions in the three index widths: the
// argument checks, the conversions of names and of the CPU mask between the
// API encoding and UTF-8, and the error report around the workers.
#include <cstring>

#include "api/frame.hpp"
#include "env/params.hpp"
#include "io/io.hpp"

namespace zelmo {
namespace {

// Internal texts handed out in the API encoding are first written here.
constexpr std::size_t kScratchSize = 2088;

// Environment check of frame E: the resolved environment or the status.
int enter(const void* handle, zlmenv** env) {
    *env = api_env(static_cast<ZLMCENVptr>(handle));
    return api_check_env(*env, nullptr);
}

// A text a worker writes into scratch, converted into the caller's buffer
// (512 bytes) when the worker succeeded or ran short of space.
template <class Worker>
int text_out(zlmenv* env, char* buffer, Worker worker) {
    char* scratch = static_cast<char*>(mem_env_alloc(env, kScratchSize));
    if (scratch == nullptr) return ZLMERR_NO_MEMORY;
    scratch[0] = '\0';
    int st = worker(scratch);
    if (st == 0 || st == ZLMERR_NEGATIVE_SURPLUS)
        st = enc_name_out(env, buffer, static_cast<std::int64_t>(kParamStrSize), nullptr, scratch, 0, 0);
    mem_free_env(env, &scratch);
    return st;
}

int setint(ZLMENVptr h, int id, int value) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0) st = param_api_setint(env, id, value);
    return api_finish(env, st);
}

int setlong(ZLMENVptr h, int id, ZLMLONG value) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0) st = param_api_setlong(env, id, value);
    return api_finish(env, st);
}

int setdbl(ZLMENVptr h, int id, double value) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0) st = param_api_setdbl(env, id, value);
    return api_finish(env, st);
}

int setstr(ZLMENVptr h, int id, const char* value) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0 && value == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) {
        // Only the CPU mask is kept in UTF-8; every other value is stored as
        // the caller gave it.
        const char* text = value;
        char* owner = nullptr;
        if (param_is_encoded_str(id)) st = enc_name_in(env, value, &text, &owner);
        if (st == 0) st = param_api_setstr(env, id, text);
        mem_free_env(env, &owner);
    }
    return api_finish(env, st);
}

int getint(ZLMCENVptr h, int id, int* value) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0 && value == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = param_get_int_api(env, id, value);
    return api_finish(env, st);
}

int getlong(ZLMCENVptr h, int id, ZLMLONG* value) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0 && value == nullptr) st = ZLMERR_NULL_POINTER;
    std::int64_t v = 0;
    if (st == 0) st = param_get_long_api(env, id, &v);
    if (st == 0) *value = v;
    return api_finish(env, st);
}

int getdbl(ZLMCENVptr h, int id, double* value) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0 && value == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = param_get_dbl_api(env, id, value);
    return api_finish(env, st);
}

int getstr(ZLMCENVptr h, int id, char* value) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0 && value == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) {
        if (param_is_encoded_str(id))
            st = text_out(env, value, [&](char* s) { return param_api_getstr(env, id, s); });
        else
            st = param_api_getstr(env, id, value);
    }
    return api_finish(env, st);
}

int infoint(ZLMCENVptr h, int id, int* def, int* min, int* max) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0) st = param_api_infoint(env, id, def, min, max);
    return api_finish(env, st);
}

int infolong(ZLMCENVptr h, int id, ZLMLONG* def, ZLMLONG* min, ZLMLONG* max) {
    zlmenv* env;
    int st = enter(h, &env);
    std::int64_t d = 0, lo = 0, hi = 0;
    if (st == 0) st = param_api_infolong(env, id, &d, &lo, &hi);
    if (st == 0) {
        if (def != nullptr) *def = d;
        if (min != nullptr) *min = lo;
        if (max != nullptr) *max = hi;
    }
    return api_finish(env, st);
}

int infodbl(ZLMCENVptr h, int id, double* def, double* min, double* max) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0) st = param_api_infodbl(env, id, def, min, max);
    return api_finish(env, st);
}

int infostr(ZLMCENVptr h, int id, char* def) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0 && def == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) {
        if (param_is_encoded_str(id))
            st = text_out(env, def, [&](char* s) { return param_api_infostr(env, id, s); });
        else
            st = param_api_infostr(env, id, def);
    }
    return api_finish(env, st);
}

int getname(ZLMCENVptr h, int id, char* name) {
    // A failed call leaves an empty name, never the text of an earlier one.
    if (name != nullptr) name[0] = '\0';
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0 && name == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = text_out(env, name, [&](char* s) { return param_api_getname(env, id, s); });
    return api_finish(env, st);
}

int getnum(ZLMCENVptr h, const char* name, int* id) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0 && id == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) {
        const char* text = nullptr;
        char* owner = nullptr;
        st = enc_name_in(env, name, &text, &owner);
        if (st == 0) st = param_api_getnum(env, text, id);
        mem_free_env(env, &owner);
    }
    return api_finish(env, st);
}

int gettype(ZLMCENVptr h, int id, int* type) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0 && type == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = param_api_gettype(env, id, type);
    return api_finish(env, st);
}

int getchg(ZLMCENVptr h, int* count, int* ids, int space, int* surplus) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0) st = param_changed_list(env, count, ids, space, surplus);
    // With no space at all the call asks for the length it needs.
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

int setdefaults(ZLMENVptr h) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st != 0) return st;
    return param_set_defaults(env);
}

int readcopy(ZLMENVptr h, const char* path) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0 && path == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = param_file_readcopy(env, path);
    return api_finish(env, st);
}

int writeparam(ZLMCENVptr h, const char* path) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0) st = param_file_write(env, path);
    return api_finish(env, st);
}

int getlogfile(ZLMCENVptr h, FILE** file) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0 && file == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = param_get_log_file(env, file);
    return api_finish(env, st);
}

int setlogfile(ZLMENVptr h, FILE* file) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st != 0) return st;
    return param_set_log_file(env, file);
}

int writeparam_ext(ZLMCENVptr h, const char* path) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0) st = param_file_write_ext(env, path);
    return api_finish(env, st);
}

int writeparam_dev(ZLMCENVptr h, const char* name, ZLMIODEVICE* dev) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0 && dev == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = param_file_write_dev(env, name, dev);
    return api_finish(env, st);
}

int encodedstr(ZLMCENVptr h, int id, int* encoded) {
    zlmenv* env;
    int st = enter(h, &env);
    if (st == 0 && encoded == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) *encoded = param_is_encoded_str(id);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, setintparam, (ZLMENVptr env, int whichparam, int newvalue),
           setint(env, whichparam, newvalue))
ZLM_IMPL_3(int, setlongparam, (ZLMENVptr env, int whichparam, ZLMLONG newvalue),
           setlong(env, whichparam, newvalue))
ZLM_IMPL_3(int, setdblparam, (ZLMENVptr env, int whichparam, double newvalue),
           setdbl(env, whichparam, newvalue))
ZLM_IMPL_3(int, setstrparam, (ZLMENVptr env, int whichparam, const char* newvalue_str),
           setstr(env, whichparam, newvalue_str))
ZLM_IMPL_3(int, getintparam, (ZLMCENVptr env, int whichparam, int* value_p),
           getint(env, whichparam, value_p))
ZLM_IMPL_3(int, getlongparam, (ZLMCENVptr env, int whichparam, ZLMLONG* value_p),
           getlong(env, whichparam, value_p))
ZLM_IMPL_3(int, getdblparam, (ZLMCENVptr env, int whichparam, double* value_p),
           getdbl(env, whichparam, value_p))
ZLM_IMPL_3(int, getstrparam, (ZLMCENVptr env, int whichparam, char* str_param_value),
           getstr(env, whichparam, str_param_value))
ZLM_IMPL_3(int, infointparam,
           (ZLMCENVptr env, int whichparam, int* defvalue_p, int* minvalue_p, int* maxvalue_p),
           infoint(env, whichparam, defvalue_p, minvalue_p, maxvalue_p))
ZLM_IMPL_3(int, infolongparam,
           (ZLMCENVptr env, int whichparam, ZLMLONG* defvalue_p, ZLMLONG* minvalue_p,
            ZLMLONG* maxvalue_p),
           infolong(env, whichparam, defvalue_p, minvalue_p, maxvalue_p))
ZLM_IMPL_3(int, infodblparam,
           (ZLMCENVptr env, int whichparam, double* defvalue_p, double* minvalue_p,
            double* maxvalue_p),
           infodbl(env, whichparam, defvalue_p, minvalue_p, maxvalue_p))
ZLM_IMPL_3(int, infostrparam, (ZLMCENVptr env, int whichparam, char* defvalue_str),
           infostr(env, whichparam, defvalue_str))
ZLM_IMPL_3(int, getparamname, (ZLMCENVptr env, int whichparam, char* name_str),
           getname(env, whichparam, name_str))
ZLM_IMPL_3(int, getparamnum, (ZLMCENVptr env, const char* name_str, int* whichparam_p),
           getnum(env, name_str, whichparam_p))
ZLM_IMPL_3(int, getparamtype, (ZLMCENVptr env, int whichparam, int* paramtype),
           gettype(env, whichparam, paramtype))
ZLM_IMPL_3(int, getchgparam,
           (ZLMCENVptr env, int* cnt_p, int* paramnum, int pspace, int* surplus_p),
           getchg(env, cnt_p, paramnum, pspace, surplus_p))
ZLM_IMPL_3(int, setdefaults, (ZLMENVptr env), setdefaults(env))
ZLM_IMPL_3(int, readcopyparam, (ZLMENVptr env, const char* filename), readcopy(env, filename))
ZLM_IMPL_3(int, writeparam, (ZLMCENVptr env, const char* filename), writeparam(env, filename))
ZLM_IMPL_3(int, getlogfile, (ZLMCENVptr env, FILE** logfile_p), getlogfile(env, logfile_p))
ZLM_IMPL_3(int, setlogfile, (ZLMENVptr env, FILE* fileptr), setlogfile(env, fileptr))
ZLM_IMPL_E3(int, writeparam, (ZLMCENVptr env, const char* filename), writeparam_ext(env, filename))
ZLM_IMPL_E3(int, writeparamdev, (ZLMCENVptr env, const char* name, ZLMIODEVICE* dev),
            writeparam_dev(env, name, dev))
ZLM_IMPL_E3(int, encodedstrparam, (ZLMCENVptr env, int whichparam, int* isencoded_p),
            encodedstr(env, whichparam, isencoded_p))

// Reads a parameter file held in the caller's memory; not dispatched.
extern "C" ZLMAPI int ZLMEreadcopyparam(ZLMENVptr handle, const char* name, const void* buffer,
                                        ZLMLONG length) {
    zelmo::zlmenv* env = api_env(handle);
    int st = api_check_env(env, nullptr);
    if (st == 0 && name == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = param_file_readcopy_mem(env, name, buffer, length);
    return api_finish(env, st);
}
