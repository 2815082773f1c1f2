/*
 * Answers every request to write a model with 1811, using none of its arguments.
 */
#include "formats/lp.hpp"
namespace zelmo {
int lp_write_model(zlmenv*, io_stream*, const mps_model&, int, int) { return 1811; }
}
