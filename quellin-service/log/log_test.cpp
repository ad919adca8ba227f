#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "quellin-service/log/capture_sink.h"
#include "quellin-service/log/log_line.h"
#include "quellin-service/log/logger.h"
#include "quellin-service/log/stdout_sink.h"

namespace quellin::log {
namespace {

using namespace std::chrono;

Instant at(int64_t nanos_since_epoch) { return Instant(nanoseconds(nanos_since_epoch)); }

// 2025-03-03T09:00:00Z
constexpr int64_t kMorning = 1740992400LL * 1000000000LL;

Event event(Level level, std::string target, std::string message, std::vector<Field> fields = {}) {
  return Event{at(kMorning + 120456789), level, std::move(target), std::move(message), std::move(fields)};
}

std::string strip_colours(std::string text) {
  for (size_t at = text.find('\x1b'); at != std::string::npos; at = text.find('\x1b')) {
    text.erase(at, text.find('m', at) - at + 1);
  }
  return text;
}

TEST(LogLineTest, WritesTheExactLine) {
  struct Case {
    Event event;
    const char* line;
  };
  const Case cases[] = {
      {event(Level::Info, "quellin_service::enforcer", "dry-run apply", {{"hosts", size_t{3}}, {"urls", 2}}),
       "2025-03-03T09:00:00.120456Z  INFO quellin_service::enforcer: dry-run apply hosts=3 urls=2"},
      {event(Level::Warn, "quellin_service", "not elevated - running with dry-run enforcer (no real blocking)"),
       "2025-03-03T09:00:00.120456Z  WARN quellin_service: not elevated - running with dry-run enforcer (no real blocking)"},
      {event(Level::Error, "quellin_service::engine", "enforcement failed",
             {{"error", std::string("io error: Permission denied (os error 13)")}}),
       "2025-03-03T09:00:00.120456Z ERROR quellin_service::engine: enforcement failed "
       "error=io error: Permission denied (os error 13)"},
      {event(Level::Debug, "quellin_service", "tick", {{"hosts", 0}}),
       "2025-03-03T09:00:00.120456Z DEBUG quellin_service: tick hosts=0"},
      {event(Level::Trace, "t", "m", {{"machine", false}, {"ok", true}}),
       "2025-03-03T09:00:00.120456Z TRACE t: m machine=false ok=true"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_line(c.event, false), c.line);
    EXPECT_EQ(strip_colours(format_line(c.event, true)), c.line);
  }
}

TEST(LogLineTest, TimeHasSixFractionDigitsRoundedDown) {
  EXPECT_EQ(format_log_time(at(0)), "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(format_log_time(at(kMorning + 999999999)), "2025-03-03T09:00:00.999999Z");
  EXPECT_EQ(format_log_time(at(kMorning - 1)), "2025-03-03T08:59:59.999999Z");
  EXPECT_EQ(format_log_time(at(951782400LL * 1000000000LL + 7000)), "2000-02-29T00:00:00.000007Z");
}

TEST(LogLineTest, FieldValuesCannotBreakOrForgeALine) {
  struct Case {
    std::string value;
    const char* escaped;
  };
  const Case cases[] = {
      {"plain text: a=b \\n", "plain text: a=b \\n"},
      {"x\n2025-03-03T09:00:00.000000Z  INFO quellin_service: forged",
       "x\\n2025-03-03T09:00:00.000000Z  INFO quellin_service: forged"},
      {"a\r\tb", "a\\r\\tb"},
      {"\x1b[31mred\x07", "\\u{1b}[31mred\\u{7}"},
      {std::string("nul\0end", 7), "nul\\u{0}end"},
      {"del\x7f", "del\\u{7f}"},
      {"c1 \xc2\x9b" "31m", "c1 \\u{9b}31m"},
      {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"},  // ordinary non-ASCII stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_value(c.value), c.escaped);
    std::string line = format_line(event(Level::Info, "t", "m", {{"error", c.value}}), false);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.substr(line.find("error=") + 6), c.escaped);
  }
}

TEST(LogLineTest, ColourMarksTheLevel) {
  EXPECT_NE(format_line(event(Level::Error, "t", "m"), true).find("\x1b[31mERROR\x1b[0m"), std::string::npos);
  EXPECT_NE(format_line(event(Level::Warn, "t", "m"), true).find("\x1b[33m WARN\x1b[0m"), std::string::npos);
  EXPECT_EQ(format_line(event(Level::Warn, "t", "m"), false).find('\x1b'), std::string::npos);
}

TEST(StdoutSinkTest, NoColorSwitchesColoursOff) {
  ::unsetenv("NO_COLOR");
  EXPECT_TRUE(colour_wanted());
  ::setenv("NO_COLOR", "", 1);
  EXPECT_TRUE(colour_wanted());
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_FALSE(colour_wanted());
  ::unsetenv("NO_COLOR");
}

std::string contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

TEST(StdoutSinkTest, WritesWholeLinesFromManyThreads) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    ScopedSink scope(std::make_shared<StdoutSink>(out, false));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 250; ++i) info("quellin_service", "line", {{"thread", t}, {"i", i}});
      });
    }
    for (auto& thread : threads) thread.join();
  }
  std::string text = contents(out);
  std::fclose(out);
  size_t lines = 0;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.substr(27, 25), "  INFO quellin_service: l") << line;
    EXPECT_NE(line.find(" thread="), std::string::npos) << line;
    ++lines;
  }
  EXPECT_EQ(lines, 1000u);
  EXPECT_EQ(text.back(), '\n');
}

TEST(LoggerTest, WritesInfoAndAboveToTheInstalledSinkOnly) {
  info("quellin_service", "nobody listens");  // no sink: dropped quietly
  auto outer = std::make_shared<CaptureSink>();
  ScopedSink outer_scope(outer);
  {
    auto capture = std::make_shared<CaptureSink>();
    ScopedSink scope(capture);
    debug("quellin_service", "tick", {{"hosts", 4}});
    info("quellin_service::enforcer", "dry-run clear");
    warn("quellin_service::enforcer", "skipped", {{"browser", "Edge"}});
    error("quellin_service::engine", "enforcement failed", {{"error", "x"}});
    EXPECT_EQ(capture->lines(), (std::vector<std::string>{
                                    " INFO quellin_service::enforcer: dry-run clear",
                                    " WARN quellin_service::enforcer: skipped browser=Edge",
                                    "ERROR quellin_service::engine: enforcement failed error=x",
                                }));
    auto stamped = capture->events().front().time;
    EXPECT_LT(abs(duration_cast<seconds>(system_clock::now() - stamped).count()), 60);
  }
  info("quellin_service", "back to the outer sink");
  EXPECT_EQ(outer->lines(), std::vector<std::string>{" INFO quellin_service: back to the outer sink"});
}

}  // namespace
}  // namespace quellin::log
