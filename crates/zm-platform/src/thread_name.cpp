/*
 * Names the calling thread; the macOS call takes no thread argument because it works on the caller
 * alone.
 */
#include "zm_platform/thread_name.h"

#include <pthread.h>

namespace zm_platform {

void set_current_thread_name(const char* name) {
#ifdef __APPLE__
    pthread_setname_np(name);
#else
    pthread_setname_np(pthread_self(), name);
#endif
}

}  // namespace zm_platform
