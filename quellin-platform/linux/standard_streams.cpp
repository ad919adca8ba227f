#include "quellin-platform/standard_streams.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "quellin-platform/unique_fd.h"

namespace quellin {

Result<std::size_t, IoError> read_standard_input(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return unexpected(IoError::from_errno(errno));
  }
}

Result<void, IoError> write_standard_output(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }

void ignore_broken_pipe_signal() { ::signal(SIGPIPE, SIG_IGN); }

void end_process_now(int code) { ::_exit(code); }

}  // namespace quellin
