#include "quellin-platform/thread_name.h"

#include <pthread.h>

namespace quellin {

void set_current_thread_name(const std::string& name) {
  // A name is only a help for people; failing to set it changes nothing else.
  (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace quellin
