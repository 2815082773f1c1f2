// Private temporary directories under the working directory, and the few
// file-system calls their users need around them.
#pragma once

#include <cstddef>
#include <ctime>

namespace zelmo {

struct zlmenv;

// Creates a new directory of mode 0700 named dir + "/" + prefix + six
// characters chosen by the system, and writes its name into path (size
// bytes). ZLMERR_FAIL_OPEN_WRITE, unprinted and with path untouched, when
// the name cannot fit; when the directory cannot be made, the error is
// printed on the environment's error channel with the template path, path
// is emptied and -ZLMERR_FAIL_OPEN_WRITE (already printed) is returned.
int sys_make_temp_dir(zlmenv* env, const char* dir, const char* prefix, std::size_t size,
                      char* path);

// unlink(2).
int sys_unlink(const char* path);
// unlink(2) of a regular file only: a path naming a device, a pipe, a
// directory or a symbolic link is left as it is (and -1 answered), so that
// clearing away a failed write's output never removes what the caller's
// path named before the write, /dev/full or a link to a file elsewhere.
int sys_unlink_regular(const char* path);
// rmdir(2) of an empty directory; a NULL path does nothing and answers 0.
int sys_rmdir(const char* path);
// Restricts a file to its owner (mode 0600).
int sys_chmod_private(const char* path);
// ctime_r into buf (at least 26 bytes); NULL when the time cannot be shown.
char* sys_ctime(std::time_t t, char* buf);

}  // namespace zelmo
