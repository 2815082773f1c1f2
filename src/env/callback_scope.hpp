// The callback mutex of a run that works on several threads.
#pragma once

#include <pthread.h>

namespace zelmo {

struct zlmenv;

// For as long as the scope lives the environment has a callback mutex.
// Every environment made from it copies the pointer when it is made, so
// whichever thread of the run reaches a caller's function takes the same
// mutex. A run inside another (a search inside a worker of an outer run)
// keeps the outer one's; a run started from inside a caller's function
// gets one of its own, because the calling thread holds the outer one until
// the function returns and the run's threads would wait for it. Recursive:
// a function may run an optimizer on its own thread whose callbacks take
// the guard once more.
struct env_callback_scope {
    zlmenv* env;
    pthread_mutex_t* saved;
    pthread_mutex_t mutex;
    int owned;   // the scope made the mutex and gave it to env
    int status;  // 0, or ZLMERR_THREAD_FAILED when no mutex could be made
    explicit env_callback_scope(zlmenv* e);
    ~env_callback_scope();
    env_callback_scope(const env_callback_scope&) = delete;
    env_callback_scope& operator=(const env_callback_scope&) = delete;
};

}  // namespace zelmo
