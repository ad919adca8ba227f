// Giving free memory back to the system after work that took much of it
// (compiling or writing a large policy, making a large reply). Memory that
// a process keeps is not free to keep on every machine: some virtual
// machines charge each wake-up of a process by the pages it has in use, so
// a service that wakes every few seconds pays for what it no longer needs.
#pragma once

#include <malloc.h>

namespace quellin {

inline void give_back_free_memory() { (void)::malloc_trim(0); }

}  // namespace quellin
