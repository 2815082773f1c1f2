// Checks every public function makes of its arguments.
#pragma once

namespace zelmo {

struct zlmenv;

// 1002 for a missing or dead environment, 1806 for a problem of another
// environment, 1804 inside an informational callback, else 0.
int api_check_env(const zlmenv* env, const void* problem);

}  // namespace zelmo
