// Standard input and output as raw byte streams, for a program that another
// program (a browser) talks to through them, and the two process-wide
// settings such a program needs.
#pragma once

#include <cstddef>
#include <string_view>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"

namespace quellin {

// Up to `size` bytes of standard input into `buffer`, waiting for at least
// one; 0 once the input has ended.
Result<std::size_t, IoError> read_standard_input(char* buffer, std::size_t size);

// All of `bytes` to standard output, unbuffered: they have left the process
// when this returns.
Result<void, IoError> write_standard_output(std::string_view bytes);

// Writing to a pipe whose reader has gone then fails with EPIPE instead of
// ending the process with SIGPIPE.
void ignore_broken_pipe_signal();

// Ends the process at once with `code`: no destructors, no exit handlers,
// nothing flushed.
[[noreturn]] void end_process_now(int code);

}  // namespace quellin
