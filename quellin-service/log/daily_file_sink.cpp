/*
 * Carries log lines from the calling threads to one file per UTC day. write() formats and queues a
 * line; the writer thread swaps the whole queue out, releases the lock and only then touches the
 * disk, so a slow disk holds up no caller. The queue, the drop count and the stop flag are shared
 * under mutex_, while the open file and the failure flag belong to the writer thread. The
 * destructor raises the stop flag and joins the writer, which empties the queue first.
 */
#include "quellin-service/log/daily_file_sink.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "quellin-platform/append_file.h"
#include "quellin-platform/file_system.h"
#include "quellin-platform/thread_name.h"
#include "quellin-service/log/log_line.h"

namespace quellin::log {
namespace {

std::string day_text(std::chrono::sys_days day) {
  std::chrono::year_month_day date(day);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

std::string day_file_name(std::string_view prefix, std::chrono::sys_days day) {
  return fmt::format("{}.{}", prefix, day_text(day));
}

void report_on_stderr(std::string_view message) {
  std::string line = fmt::format("quellin_service: {}\n", message);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Result<LogFileWrite, IoError> open_log_file(const std::filesystem::path& file) {
  LinuxFileSystem files;
  if (auto made = files.create_folders(file.parent_path()); !made) return unexpected(std::move(made).error());
  // The log names lists and accounts: for root alone, like the data folder.
  auto opened = AppendFile::open(file, 0600);
  if (!opened) return unexpected(std::move(opened).error());
  // std::function needs a copyable target; with the shared pointer, copies of the function append
  // through the same open file.
  auto shared = std::make_shared<AppendFile>(std::move(*opened));
  return LogFileWrite([shared](std::string_view text) { return shared->write(text); });
}

std::string daily_file_name(std::string_view prefix, Instant time) {
  return day_file_name(prefix, std::chrono::floor<std::chrono::days>(time));
}

DailyFileSink::DailyFileSink(DailyFileOptions options) : options_(std::move(options)) {
  if (!options_.report) options_.report = report_on_stderr;
  try {
    writer_ = std::thread([this] {
      set_current_thread_name("log-writer");
      run();
    });
    // Needs no lock: the writer thread does not read it, and callers get the sink only after
    // construction.
    writer_running_ = true;
  } catch (const std::system_error& error) {
    // Without its writer the sink drops every line; the service runs on.
    options_.report(fmt::format("log writer thread failed to start: {}", error.what()));
  }
}

DailyFileSink::~DailyFileSink() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock; otherwise the writer could miss it between testing its condition and
    // going to sleep, and the join would never end.
    stopping_ = true;
  }
  queued_signal_.notify_one();
  if (writer_.joinable()) writer_.join();
}

void DailyFileSink::write(const Event& event) {
  Line line{std::chrono::floor<std::chrono::days>(event.time), format_line(event, false) + '\n'};
  {
    std::lock_guard lock(mutex_);
    // The capacity bounds waiting lines only; a batch already taken by the writer comes on top.
    if (!writer_running_ || queue_.size() >= options_.capacity) {
      ++dropped_;
      return;
    }
    queue_.push_back(std::move(line));
  }
  queued_signal_.notify_one();
}

std::uint64_t DailyFileSink::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void DailyFileSink::run() {
  std::vector<Line> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_signal_.wait(lock, [&] { return !queue_.empty() || stopping_; });
    // An empty queue here means stopping_ is set. Lines still queued at the stop are written
    // first.
    if (queue_.empty()) return;
    batch.swap(queue_);
    lock.unlock();
    write_batch(batch);
    batch.clear();
    lock.lock();
  }
}

// Lines of one day go to their file in one write.
void DailyFileSink::write_batch(const std::vector<Line>& batch) {
  // Groups only neighbouring lines of the same day: days 3, 4, 3 make three writes and open a file
  // each time the day changes.
  for (std::size_t begin = 0; begin < batch.size();) {
    std::size_t end = begin;
    std::string text;
    while (end < batch.size() && batch[end].day == batch[begin].day) text += batch[end++].text;
    auto path = options_.folder / day_file_name(options_.prefix, batch[begin].day);
    // Moved on before the file is touched, so that the continue after a failure goes to the next
    // group.
    begin = end;

    if (path != current_path_ || !current_) {
      current_ = nullptr;
      current_path_ = path;
      auto opened = options_.open(path);
      if (!opened) {
        // These lines are lost; the next batch tries to open the file again.
        note_failure(path, opened.error());
        continue;
      }
      current_ = std::move(*opened);
    }
    if (auto written = current_(text); !written) {
      note_failure(path, written.error());
      // An empty function makes the next group open the file afresh, even under the same path.
      current_ = nullptr;
      continue;
    }
    failing_ = false;
  }
}

void DailyFileSink::note_failure(const std::filesystem::path& file, const IoError& error) {
  if (failing_) return;
  failing_ = true;
  options_.report(fmt::format("cannot write the log file {}: {}; log lines are lost until it can be written",
                              file.string(), error.text));
}

}  // namespace quellin::log
