// Entry points of the I/O devices, the serializers, the string terminator
// width and the problem-file readers and writers.
#include <cstdio>

#include "api/frame.hpp"
#include "io/device_ops.hpp"
#include "io/io.hpp"
#include "io/problem_file.hpp"
#include "io/serializer.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

int get_nul_bytes(ZLMCENVptr handle, int* out) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, nullptr);
    if (status == 0 && out == nullptr) status = ZLMERR_NULL_POINTER;
    if (status == 0) status = enc_nul_bytes(env, out);
    return api_finish(env, status);
}

int read_copy_prob(ZLMCENVptr handle, ZLMLPptr lp, const char* filename, const char* filetype) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, lp);
    if (status == 0 && filename == nullptr) status = ZLMERR_NULL_POINTER;
    if (status == 0) status = io_readcopyprob(env, as_lp(lp), filename, filetype);
    return api_finish(env, status);
}

int read_copy_prob_mem(ZLMCENVptr handle, ZLMLPptr lp, const char* name, const void* data,
                       ZLMLONG length, const char* filetype) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, lp);
    if (status == 0) status = io_readcopyprob_mem(env, as_lp(lp), name, data, length, filetype);
    return api_finish(env, status);
}

int write_prob(ZLMCENVptr handle, ZLMCLPptr lp, const char* filename, const char* filetype) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, lp);
    if (status == 0) status = io_writeprob(env, as_lp(lp), filename, filetype);
    return api_finish(env, status);
}

int sav_write(ZLMCENVptr handle, ZLMCLPptr lp, const char* filename) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, lp);
    if (status == 0 && filename == nullptr) status = ZLMERR_NO_FILENAME;
    if (status == 0)
        status = sav_write_problem_file(env, as_lp(lp), filename);
    return api_finish(env, status);
}

int write_prob_dev(ZLMCENVptr handle, ZLMCLPptr lp, const char* name, ZLMIODEVICE* dev,
                   const char* filetype) {
    zlmenv* env = api_env(handle);
    int status = api_check_env(env, lp);
    // The device form writes one problem only: a fixed problem is refused.
    if (status == 0 && lp_is_valid(as_lp(lp)) && !lp_is_single_problem(as_lp(lp)))
        status = ZLMERR_NOT_ONE_PROBLEM;
    if (status == 0) status = io_writeprob_dev(env, as_lp(lp), name, dev, filetype);
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_E3(int, getnulbytes, (ZLMCENVptr env, int* nulbytes_p), get_nul_bytes(env, nulbytes_p))
ZLM_IMPL_3(int, readcopyprob, (ZLMCENVptr env, ZLMLPptr lp, const char* filename, const char* filetype),
           read_copy_prob(env, lp, filename, filetype))
ZLM_IMPL_E3(int, readcopyprob,
            (ZLMCENVptr env, ZLMLPptr lp, const char* name, const void* data, ZLMLONG length,
             const char* filetype),
            read_copy_prob_mem(env, lp, name, data, length, filetype))
ZLM_IMPL_3(int, writeprob, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename, const char* filetype),
           write_prob(env, lp, filename, filetype))
ZLM_IMPL_3(int, savwrite, (ZLMCENVptr env, ZLMCLPptr lp, const char* filename), sav_write(env, lp, filename))
ZLM_IMPL_E3(int, writeprobdev,
            (ZLMCENVptr env, ZLMCLPptr lp, const char* name, ZLMIODEVICE* dev, const char* filetype),
            write_prob_dev(env, lp, name, dev, filetype))

// ---- direct entries: no environment, the default allocator

#define ZLM_DIRECT_3(ret, name, params, call)                 \
    extern "C" ZLMAPI ret ZLM##name params { return call; }   \
    extern "C" ZLMAPI ret ZLMS##name params { return call; }  \
    extern "C" ZLMAPI ret ZLML##name params { return call; }
#define ZLM_DIRECT_E3(ret, name, params, call)                 \
    extern "C" ZLMAPI ret ZLME##name params { return call; }   \
    extern "C" ZLMAPI ret ZLMSE##name params { return call; }  \
    extern "C" ZLMAPI ret ZLMLE##name params { return call; }

ZLM_DIRECT_3(int, serializercreate, (ZLMSERIALIZERptr * ser_p), ser_create(ser_p))
ZLM_DIRECT_3(void, serializerdestroy, (ZLMSERIALIZERptr ser), ser_destroy(ser))
ZLM_DIRECT_3(ZLMLONG, serializerlength, (struct zlmserializer const* ser),
             ser_length(const_cast<zlmserializer*>(ser)))
ZLM_DIRECT_3(const void*, serializerpayload, (struct zlmserializer const* ser),
             ser_payload(const_cast<zlmserializer*>(ser)))
ZLM_DIRECT_3(int, deserializercreate, (ZLMDESERIALIZERptr * deser_p, ZLMLONG size, const void* buffer),
             deser_create(deser_p, size, buffer))
ZLM_DIRECT_3(void, deserializerdestroy, (ZLMDESERIALIZERptr deser), deser_destroy(deser))
ZLM_DIRECT_3(ZLMLONG, deserializerleft, (struct zlmdeserializer const* deser),
             deser_left(const_cast<zlmdeserializer*>(deser)))

ZLM_DIRECT_E3(int, iodeviceOpenStream, (FILE * fp, int mode, ZLMIODEVICE** devp),
              iodev_open_stream(fp, mode, devp))
ZLM_DIRECT_E3(int, iodeviceOpenFile, (const char* path, int mode, ZLMIODEVICE** devp),
              iodev_open_file(path, mode, devp))
ZLM_DIRECT_E3(int, iodeviceOpenMemory, (void* data, size_t length, int mode, ZLMIODEVICE** devp),
              iodev_open_memory(data, length, mode, devp))
ZLM_DIRECT_E3(size_t, iodeviceMemoryLength, (ZLMIODEVICE * dev), iodev_memory_length(dev))
ZLM_DIRECT_E3(void*, iodeviceMemoryData, (ZLMIODEVICE * dev), iodev_memory_data(dev))
ZLM_DIRECT_E3(int, iodeviceClose, (ZLMIODEVICE * *devp), iodev_close(devp))
