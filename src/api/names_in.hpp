// Names handed to an entry point in the API encoding, seen by the workers as
// internal UTF-8: converted once and freed on every path.
#pragma once

#include <cstdint>

#include "env/env.hpp"
#include "io/io.hpp"

namespace zelmo {

struct names_in {
    zlmenv* env;
    name_vector vec{};
    bool made = false;
    ~names_in() {
        if (made) enc_names_free(env, &vec);
    }
    int convert(char const* const* names, std::int64_t count) {
        if (names == nullptr || count <= 0) return 0;
        int rc = enc_names_in(env, names, count, &vec);
        made = rc == 0;
        return rc;
    }
    char** get() const { return made ? const_cast<char**>(vec.names) : nullptr; }
};

}  // namespace zelmo
