/*
 * Hands out two directory paths that macros supply at compile time.
 */
#include "test_paths.hpp"

const char* zelmo_test_data_dir() { return ZELMO_TEST_DATA_PATH; }
const char* zelmo_source_dir() { return ZELMO_SOURCE_DIR_PATH; }
