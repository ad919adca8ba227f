#include "quellin-platform/unique_fd.h"

#include <unistd.h>

namespace quellin {

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  return ::close(std::exchange(fd_, -1));
}

}  // namespace quellin
