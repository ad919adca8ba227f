// The service's log files: one for each UTC day, named "service.log.2025-03-03",
// in the data folder's logs folder; old files are never removed. A line goes
// to the file of the day in its own time stamp.
//
// Callers never wait for the disk: write() puts the line in a bounded queue
// and returns, and one writer thread of the sink's own empties the queue into
// the files. When the queue is full, the new line is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"
#include "quellin-service/log/log_sink.h"

namespace quellin::log {

inline constexpr std::size_t kLogQueueCapacity = 128000;

// Appends text to one log file; made by a LogFileOpen for each file the
// writer reaches.
using LogFileWrite = std::function<Result<void, IoError>(std::string_view text)>;
using LogFileOpen = std::function<Result<LogFileWrite, IoError>(const std::filesystem::path& file)>;

// Creates the file's folder when missing and appends to the file, creating it.
Result<LogFileWrite, IoError> open_log_file(const std::filesystem::path& file);

struct DailyFileOptions {
  std::filesystem::path folder;
  std::string prefix = "service.log";
  std::size_t capacity = kLogQueueCapacity;
  LogFileOpen open = open_log_file;
  // Told when a file cannot be opened or written (once until writing works
  // again), since the log cannot tell it; by default on standard error,
  // which the service manager keeps in its journal.
  std::function<void(std::string_view message)> report;
};

// "{prefix}.YYYY-MM-DD" for the UTC day of `time`.
std::string daily_file_name(std::string_view prefix, Instant time);

class DailyFileSink : public Sink {
 public:
  explicit DailyFileSink(DailyFileOptions options);
  // Writes every line still queued, then ends the writer thread.
  ~DailyFileSink() override;
  DailyFileSink(const DailyFileSink&) = delete;
  DailyFileSink& operator=(const DailyFileSink&) = delete;

  // Queues the event's line, without colours; drops it when the queue is full.
  void write(const Event& event) override;

  // Lines dropped so far because the queue was full.
  std::uint64_t dropped() const;

 private:
  struct Line {
    std::chrono::sys_days day;
    std::string text;
  };

  void run();
  void write_batch(const std::vector<Line>& batch);
  void note_failure(const std::filesystem::path& file, const IoError& error);

  DailyFileOptions options_;

  mutable std::mutex mutex_;
  std::condition_variable queued_signal_;
  std::vector<Line> queue_;
  bool stopping_ = false;
  bool writer_running_ = false;
  std::uint64_t dropped_ = 0;

  // Used by the writer thread only.
  std::filesystem::path current_path_;
  LogFileWrite current_;
  bool failing_ = false;

  std::thread writer_;
};

}  // namespace quellin::log
