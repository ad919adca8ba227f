// Running another program: by absolute path with an argument vector, never
// through a shell, so no argument can change what runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"

namespace quellin {

struct ExitStatus {
  int code = 0;            // the exit code, when the program exited
  int signal = 0;          // the signal that ended it; 0 when it exited
  bool timed_out = false;  // killed because it outran its time limit

  bool success() const { return !timed_out && signal == 0 && code == 0; }
  // "exit status 1", "killed by signal 9", "timed out".
  std::string text() const;

  bool operator==(const ExitStatus&) const = default;
};

struct RunOptions {
  // Past this the program is killed; none: wait as long as it runs.
  std::optional<std::chrono::milliseconds> time_limit;
  // Pass the program's standard output and error through to ours instead of
  // discarding them. Standard input is always empty.
  bool show_output = false;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts `program` (an absolute path) with `args` after the program name,
  // waits for it and reports how it ended. An error means it did not start.
  virtual Result<ExitStatus, IoError> run(const std::filesystem::path& program,
                                          const std::vector<std::string>& args,
                                          const RunOptions& options = {}) = 0;
};

// Starts real processes. The child gets this process's environment, an empty
// signal mask and default signal actions.
class LinuxProcessRunner : public ProcessRunner {
 public:
  Result<ExitStatus, IoError> run(const std::filesystem::path& program,
                                  const std::vector<std::string>& args,
                                  const RunOptions& options = {}) override;
};

// Starts `program` (an absolute path) with `args` in a session of its own,
// with standard input, output and error on /dev/null, and does not wait for
// it: it keeps running when this process ends. An error means it did not
// start (missing, not executable, a bad interpreter line).
Result<void, IoError> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace quellin
