/*
 * Runs the sink against real files in a temporary folder and, where timing matters, with open and
 * report functions of the test's own. Events carry fixed time stamps, so file names and contents
 * do not depend on the clock. Each test that writes ends the sink's life before it compares what
 * was written, since the destructor drains the queue and joins the writer. To catch the writer
 * midway, tests wait on a condition variable it signals instead of sleeping.
 */
#include "quellin-service/log/daily_file_sink.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quellin-core/time_text.h"
#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/log/log_line.h"

namespace quellin::log {
namespace {

// The text must be valid RFC 3339, as the result is dereferenced without a check.
Instant at(std::string_view text) { return *parse_rfc3339(text); }

Event event_at(Instant time, std::string message) {
  return Event{time, Level::Info, "quellin_service", std::move(message), {}};
}

std::string line_of(const Event& event) { return format_line(event, false) + "\n"; }

DailyFileOptions in_folder(const std::filesystem::path& folder) {
  DailyFileOptions options;
  options.folder = folder;
  return options;
}

TEST(DailyFileNameTest, FollowsTheUtcDate) {
  struct Case {
    const char* time;
    const char* name;
  };
  // The last row lies before 1970: floor takes one second before the epoch to the day before,
  // where rounding towards zero would give 1970-01-01.
  const Case cases[] = {
      {"2025-03-03T00:00:00Z", "service.log.2025-03-03"},
      {"2025-03-03T23:59:59.999999999Z", "service.log.2025-03-03"},
      {"2025-03-04T00:00:00Z", "service.log.2025-03-04"},
      {"2025-03-04T01:30:00+02:00", "service.log.2025-03-03"},  // 23:30 UTC
      {"2024-02-29T12:00:00Z", "service.log.2024-02-29"},
      {"1969-12-31T23:59:59Z", "service.log.1969-12-31"},
  };
  for (const auto& c : cases) EXPECT_EQ(daily_file_name("service.log", at(c.time)), c.name) << c.time;
}

TEST(DailyFileSinkTest, EachLineGoesToTheFileOfItsUtcDay) {
  testing::TempFolder dir;
  auto folder = dir / "data" / "logs";  // missing: made on the first write
  Event late = event_at(at("2025-03-03T23:59:59.9Z"), "late");
  Event early = event_at(at("2025-03-04T00:00:00.1Z"), "after midnight");
  Event late_too = event_at(at("2025-03-03T23:59:59.95Z"), "written after, stamped before");
  {
    DailyFileSink sink(in_folder(folder));
    sink.write(late);
    sink.write(early);
    // Queued last but stamped on the earlier day, so it must be appended to the first file after
    // the writer has met the second day.
    sink.write(late_too);
  }
  EXPECT_EQ(read_file(folder / "service.log.2025-03-03").value(), line_of(late) + line_of(late_too));
  EXPECT_EQ(read_file(folder / "service.log.2025-03-04").value(), line_of(early));
  EXPECT_EQ(LinuxFileSystem().list_folder(folder).value(),
            (std::vector<std::string>{"service.log.2025-03-03", "service.log.2025-03-04"}));
  // A new day's file is root's alone from its first line.
  EXPECT_EQ(std::filesystem::status(folder / "service.log.2025-03-04").permissions(), std::filesystem::perms(0600));
}

TEST(DailyFileSinkTest, AppendsToTheDaysFileAcrossRestarts) {
  testing::TempFolder dir;
  Event first = event_at(at("2025-03-03T09:00:00Z"), "first run");
  Event second = event_at(at("2025-03-03T10:00:00Z"), "second run");
  { DailyFileSink(in_folder(dir.path())).write(first); }
  { DailyFileSink(in_folder(dir.path())).write(second); }
  // Each sink above is a temporary that ends with its statement, so the first has written its line
  // before the second starts.
  EXPECT_EQ(read_file(dir / "service.log.2025-03-03").value(), line_of(first) + line_of(second));
}

// A file whose first write waits until the test opens the gate.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
  std::string written;

  // The functions keep a pointer to the gate, so the gate must outlive the sink that uses them.
  LogFileOpen opener() {
    return [this](const std::filesystem::path&) -> Result<LogFileWrite, IoError> {
      return LogFileWrite([this](std::string_view text) -> Result<void, IoError> {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        // Waiting gives up the mutex, which lets the test take it and open the gate. The gate then
        // stays open, so later writes pass straight through.
        changed.wait(lock, [&] { return open; });
        written += text;
        return {};
      });
    };
  }
};

TEST(DailyFileSinkTest, AFullQueueDropsNewLinesWithoutWaiting) {
  Gate gate;
  std::vector<Event> events;
  for (int i = 0; i < 6; ++i) events.push_back(event_at(at("2025-03-03T09:00:00Z"), "line " + std::to_string(i)));
  {
    DailyFileOptions options = in_folder("/unused");
    options.capacity = 3;
    options.open = gate.opener();
    DailyFileSink sink(options);
    sink.write(events[0]);
    {
      // The writer holds line 0 and is stuck in its write.
      std::unique_lock lock(gate.mutex);
      gate.changed.wait(lock, [&] { return gate.entered; });
    }
    // With the writer stuck, these return at once: three fit, two are dropped.
    for (int i = 1; i < 6; ++i) sink.write(events[i]);
    EXPECT_EQ(sink.dropped(), 2u);
    {
      std::lock_guard lock(gate.mutex);
      // Must happen before the block ends, or the sink's destructor would wait for the stuck
      // writer for ever.
      gate.open = true;
    }
    gate.changed.notify_all();
  }
  EXPECT_EQ(gate.written, line_of(events[0]) + line_of(events[1]) + line_of(events[2]) + line_of(events[3]));
}

TEST(DailyFileSinkTest, TheDefaultQueueHolds128000Lines) {
  EXPECT_EQ(DailyFileOptions{}.capacity, 128000u);
}

TEST(DailyFileSinkTest, ALogFolderThatCannotBeMadeLosesLinesButNotTheService) {
  testing::TempFolder dir;
  // A plain file in the folder's place makes creating the folder fail until the test removes it.
  ASSERT_TRUE(replace_file(dir / "logs", "a file where the folder should be"));
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> reports;
  int opens = 0;
  auto wait_for_opens = [&](int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return opens >= n; });
  };
  Event lost = event_at(at("2025-03-03T09:00:00Z"), "lost");
  Event kept = event_at(at("2025-03-03T09:00:01Z"), "kept");
  {
    DailyFileOptions options = in_folder(dir / "logs");
    options.open = [&](const std::filesystem::path& file) {
      // The count goes up only after the attempt is over, so once wait_for_opens returns, that
      // attempt can no longer profit from the file's removal.
      auto opened = open_log_file(file);
      std::lock_guard lock(mutex);
      ++opens;
      changed.notify_all();
      return opened;
    };
    options.report = [&](std::string_view message) {
      std::lock_guard lock(mutex);
      reports.emplace_back(message);
    };
    DailyFileSink sink(options);
    sink.write(lost);
    // Keeps the two lost lines in separate batches. Queued together they would share one open, and
    // the wait for a second would not end.
    wait_for_opens(1);
    sink.write(lost);  // tried again, but told only once
    wait_for_opens(2);
    ASSERT_TRUE(LinuxFileSystem().remove_file(dir / "logs"));
    sink.write(kept);
  }
  // Read without the mutex, as the writer thread has been joined by now.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find((dir / "logs" / "service.log.2025-03-03").string()), std::string::npos);
  EXPECT_NE(reports[0].find("(os error 20)"), std::string::npos);  // not a directory
  EXPECT_EQ(read_file(dir / "logs" / "service.log.2025-03-03").value(), line_of(kept));
}

}  // namespace
}  // namespace quellin::log
