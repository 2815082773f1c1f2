// The MIP tests reach the shared failing allocators under their own
// namespace.
#pragma once

#include "common/failing_allocator.hpp"

namespace zelmo::miptest {

using test::failing_allocator;
using test::one_failure;

}  // namespace zelmo::miptest
