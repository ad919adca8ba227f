#include "quellin-platform/process.h"

#include <cerrno>
#include <chrono>
#include <deque>
#include <thread>

#include <gtest/gtest.h>

#include "quellin-platform/file_system.h"
#include "quellin-platform/resolver_cache.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;

TEST(ProcessRunnerTest, ReportsHowTheProgramEnded) {
  LinuxProcessRunner runner;
  struct Case {
    std::vector<std::string> args;
    ExitStatus expected;
    const char* text;
  };
  const Case cases[] = {
      {{"-c", "exit 0"}, {0, 0, false}, "exit status 0"},
      {{"-c", "exit 3"}, {3, 0, false}, "exit status 3"},
      {{"-c", "kill -9 $$"}, {0, 9, false}, "killed by signal 9"},
  };
  for (const auto& c : cases) {
    auto status = runner.run("/bin/sh", c.args);
    ASSERT_TRUE(status) << c.args[1];
    EXPECT_EQ(*status, c.expected) << c.args[1];
    EXPECT_EQ(status->text(), c.text);
    EXPECT_EQ(status->success(), c.expected.code == 0 && c.expected.signal == 0);
  }
}

TEST(ProcessRunnerTest, PassesEachArgumentAsItIsWithoutAShell) {
  testing::TempFolder dir;
  LinuxProcessRunner runner;
  // A shell would split this into two commands; as one argument it names one file.
  auto status = runner.run("/usr/bin/touch", {(dir / "a b; touch $HOME").string()});
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_TRUE(std::filesystem::exists(dir / "a b; touch $HOME"));
}

TEST(ProcessRunnerTest, AProgramThatCannotStartIsAnError) {
  LinuxProcessRunner runner;
  auto missing = runner.run("/nonexistent/program", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  EXPECT_FALSE(runner.run("sh", {"-c", "exit 0"}));  // no search of PATH
}

// Waits until `path` holds a whole line, as a program started in the
// background writes it.
std::string wait_for_line(const std::filesystem::path& path) {
  for (int i = 0; i < 500; ++i) {
    auto text = read_file(path);
    if (text && text->ends_with('\n')) return *text;
    std::this_thread::sleep_for(10ms);
  }
  return {};
}

TEST(StartDetachedTest, StartsTheProgramInItsOwnSessionWithTheArgumentsAsGiven) {
  testing::TempFolder dir;
  const auto script = dir / "record";
  const auto out = dir / "out";
  // Writes its arguments, then whether it leads its own session (field 6 of
  // /proc/self/stat is the session id).
  ASSERT_TRUE(replace_file(script,
                           "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >\"$OUT.tmp\"\n"
                           "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
                           "[ \"$sid\" = \"$$\" ] && echo ' leader' >>\"$OUT.tmp\" || echo ' member' >>\"$OUT.tmp\"\n"
                           "mv \"$OUT.tmp\" \"$OUT\"\n",
                           {.temp_name = {}, .mode = 0700, .keep_mode_and_owner = false}));
  ::setenv("OUT", out.c_str(), 1);
  auto started = start_detached(script, {"--quiet", "a b; $HOME"});
  ::unsetenv("OUT");
  ASSERT_TRUE(started) << started.error().text;
  EXPECT_EQ(wait_for_line(out), "[--quiet][a b; $HOME] leader\n");
}

TEST(StartDetachedTest, AProgramThatCannotStartIsAnError) {
  testing::TempFolder dir;
  ASSERT_TRUE(replace_file(dir / "plain", "#!/bin/sh\n", {.temp_name = {}, .mode = 0600, .keep_mode_and_owner = false}));
  ASSERT_TRUE(replace_file(dir / "bad-interpreter", "#!/nonexistent/sh\n", {.temp_name = {}, .mode = 0700, .keep_mode_and_owner = false}));
  struct Case {
    std::filesystem::path program;
    int code;
  };
  const Case cases[] = {
      {dir / "missing", ENOENT},
      {dir / "plain", EACCES},
      {dir / "bad-interpreter", ENOENT},
  };
  for (const auto& c : cases) {
    auto started = start_detached(c.program, {});
    ASSERT_FALSE(started) << c.program;
    EXPECT_EQ(started.error().code, c.code) << c.program;
  }
  EXPECT_FALSE(start_detached("sh", {}));  // no search of PATH
}

TEST(ProcessRunnerTest, KillsAProgramThatOutrunsItsTimeLimit) {
  LinuxProcessRunner runner;
  auto start = std::chrono::steady_clock::now();
  auto status = runner.run("/bin/sleep", {"30"}, RunOptions{100ms, false});
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->timed_out);
  EXPECT_FALSE(status->success());
  EXPECT_EQ(status->text(), "timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// Answers each call from a list and remembers what was run.
class ScriptedRunner : public ProcessRunner {
 public:
  std::deque<Result<ExitStatus, IoError>> answers;
  std::vector<std::string> calls;

  Result<ExitStatus, IoError> run(const std::filesystem::path& program,
                                  const std::vector<std::string>& args,
                                  const RunOptions& options) override {
    std::string call = program.string();
    for (const auto& arg : args) call += " " + arg;
    calls.push_back(call);
    EXPECT_TRUE(options.time_limit.has_value());
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

TEST(ResolverCacheTest, FallsBackToNscdOnlyWhenResolvectlIsUnavailable) {
  const ExitStatus ok{};
  const ExitStatus failed{1, 0, false};
  struct Case {
    const char* name;
    std::vector<Result<ExitStatus, IoError>> answers;
    size_t calls;
    bool primary_ok;
    std::string primary_failure;
    bool fallback_ok;
  };
  const Case cases[] = {
      {"resolvectl works", {ok}, 1, true, "", false},
      {"resolved not running", {failed, ok}, 2, false, "exit status 1", true},
      {"resolvectl missing", {unexpected(IoError::from_errno(ENOENT)), ok}, 2, false,
       "No such file or directory (os error 2)", true},
      {"nothing works", {failed, unexpected(IoError::from_errno(ENOENT))}, 2, false,
       "exit status 1", false},
  };
  for (const auto& c : cases) {
    ScriptedRunner runner;
    runner.answers.assign(c.answers.begin(), c.answers.end());
    ResolverCacheFlush flush = flush_resolver_cache(runner);
    EXPECT_EQ(flush.primary_ok, c.primary_ok) << c.name;
    EXPECT_EQ(flush.primary_failure, c.primary_failure) << c.name;
    EXPECT_EQ(flush.fallback_ok, c.fallback_ok) << c.name;
    ASSERT_EQ(runner.calls.size(), c.calls) << c.name;
    EXPECT_EQ(runner.calls[0], "/usr/bin/resolvectl flush-caches");
    if (c.calls == 2) {
      EXPECT_EQ(runner.calls[1], "/usr/sbin/nscd --invalidate=hosts");
    }
  }
}

}  // namespace
}  // namespace quellin
