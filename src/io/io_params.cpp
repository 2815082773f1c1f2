// The settings this area reads from the environment's parameter table.
//
// They answer the parameters' defaults until the parameter table is wired
// in: file encoding and API encoding "ISO-8859-1", data check on, and 4096
// bytes for the coder buffers of the compressed device writers.
#include "io/io.hpp"

namespace zelmo {

const char* io_param_file_encoding(const zlmenv*) { return "ISO-8859-1"; }
const char* io_param_api_encoding(const zlmenv*) { return "ISO-8859-1"; }
int io_param_data_check(const zlmenv*) { return 1; }
int io_param_gzip_device_buffer(const zlmenv*) { return 4096; }
int io_param_bzip2_device_buffer(const zlmenv*) { return 4096; }

}  // namespace zelmo
