// Where the tests find the shared models and the project's own sources.
//
// The paths are compiled into one source file only (test_paths.cpp): every
// other test object stays free of absolute paths, so a compiler cache keyed
// on the preprocessed text serves a fresh clone in another folder too. This
// header is force-included into every test source.
#pragma once

const char* zelmo_test_data_dir();
const char* zelmo_source_dir();

#define ZELMO_TEST_DATA zelmo_test_data_dir()
#define ZELMO_SOURCE_DIR zelmo_source_dir()
