// Naming threads, so that they can be told apart in ps, top and debuggers.
#pragma once

#include <string>

namespace quellin {

// Names the calling thread; the system keeps at most 15 bytes of it.
void set_current_thread_name(const std::string& name);

}  // namespace quellin
