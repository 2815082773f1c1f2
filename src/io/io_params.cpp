// The settings this area reads from the environment's parameter table.
// Without a live environment (streams opened before one exists, tests of
// the layer alone) every setting answers a fixed value.
#include "env/env.hpp"
#include "env/params.hpp"
#include "io/io.hpp"

namespace zelmo {

namespace {

constexpr int kParamFileEncoding = 1129;
constexpr int kParamApiEncoding = 1130;
constexpr int kParamDataCheck = 1056;
constexpr int kParamGzipBuffer = 1141;
constexpr int kParamBzip2Buffer = 1142;

bool has_table(const zlmenv* env, int id) {
    return env_is_valid(env) && param_find(id) != nullptr;
}

}  // namespace

const char* io_param_file_encoding(const zlmenv* env) {
    return has_table(env, kParamFileEncoding) ? param_str(env, kParamFileEncoding) : "ISO-8859-1";
}
const char* io_param_api_encoding(const zlmenv* env) {
    return has_table(env, kParamApiEncoding) ? param_str(env, kParamApiEncoding) : "ISO-8859-1";
}
// Without an environment there is no setting to consult, and a writer is
// better off refusing non-finite numbers than writing them unnoticed.
int io_param_data_check(const zlmenv* env) {
    return has_table(env, kParamDataCheck) ? param_int(env, kParamDataCheck) : 1;
}
int io_param_gzip_device_buffer(const zlmenv* env) { return io_param_int(env, kParamGzipBuffer, 4096); }
int io_param_bzip2_device_buffer(const zlmenv* env) { return io_param_int(env, kParamBzip2Buffer, 4096); }
int io_param_int(const zlmenv* env, int id, int dflt) {
    return has_table(env, id) ? param_int(env, id) : dflt;
}
std::int64_t io_param_long(const zlmenv* env, int id, std::int64_t dflt) {
    return has_table(env, id) ? param_long(env, id) : dflt;
}

}  // namespace zelmo
