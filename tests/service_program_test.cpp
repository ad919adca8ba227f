// The service program's verbs, its life under systemd and in the console.
#include <algorithm>

#include <gtest/gtest.h>

#include "quellin-service/host/verbs.h"
#include "quellin-service/store/sqlite.h"
#include "tests/service_program_fixture.h"

namespace quellin {
namespace {

constexpr std::uint32_t kNobody = 65534;

TEST_F(ServiceProgramTest, UnknownVerbsAreRefusedWithExitCodeTwo) {
  for (const char* verb : {"RESET", "Run", "Console", "--help", "install2", ""}) {
    auto ran = run({verb, "run"});
    EXPECT_EQ(ran.status, (ExitStatus{2, 0, false})) << verb;
    EXPECT_EQ(ran.err, fmt::format("unknown command: {} (expected install|uninstall|console|reset|run)\n", verb));
    EXPECT_EQ(ran.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "var"));  // nothing done
}

TEST_F(ServiceProgramTest, RunOutsideSystemdFails) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"run"}, {"run", "console"}}) {
    auto ran = run(args);
    EXPECT_EQ(ran.status, (ExitStatus{1, 0, false}));
    EXPECT_EQ(ran.err.rfind("Error: not started by systemd", 0), 0u) << ran.err;
    EXPECT_EQ(ran.err.back(), '\n');
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "var"));
}

TEST_F(ServiceProgramTest, ConsoleEnforcesANewSessionAtTheNextTickAndKeepsItAcrossAStop) {
  auto service = start({"console"});
  ASSERT_TRUE(eventually([&] { return audited("service.start elevated=true"); }, 30s)) << service->output();

  // Nothing tells the service of this session: the 5-second tick finds it.
  const auto session = block({"example.org"});
  const auto inserted = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return contains(hosts_text(), "0.0.0.0 example.org"); }, 15s)) << hosts_text();
  EXPECT_LT(std::chrono::steady_clock::now() - inserted, 10s);
  EXPECT_EQ(hosts_text().rfind(kUserHosts, 0), 0u);  // the user's lines stay first, as they were

  service->interrupt();
  auto status = service->wait(60s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{0, 0, false})) << service->errors();
  EXPECT_TRUE(contains(service->output(),
                       " INFO quellin_service: ctrl-c - shutting down (active sessions keep enforcing on next start)\n"))
      << service->output();
  EXPECT_TRUE(contains(hosts_text(), std::string(kSectionStart)));
  EXPECT_TRUE(contains(hosts_text(), "0.0.0.0 example.org"));
  EXPECT_TRUE(running(session));
  auto events = audit();
  EXPECT_EQ(events.front(), "service.start elevated=true");
  EXPECT_EQ(events.back(), "service.stop ");
  EXPECT_FALSE(std::filesystem::exists(root_ / "run/orvanequellin/orvanequellin.sock"));
}

std::size_t count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// `timeout`, systemd and an impatient user may all signal more than once: a
// stop is asked for once, logged once, and the rest wait unread.
TEST_F(ServiceProgramTest, ConsoleTakesTheFirstStopSignalOnly) {
  auto service = start({"console"});
  ASSERT_TRUE(eventually([&] { return audited("service.start elevated=true"); }, 30s)) << service->output();
  auto shutting_down = [&] { return count(service->output(), kCtrlCMessage); };

  // Holding the database's write lock keeps the stop from finishing (its
  // "service.stop" waits for the lock) while more signals come.
  auto db = sqlite::Database::open(data() / "quellin.db");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->set_busy_timeout(30000));  // the service may be writing just now
  ASSERT_TRUE(db->execute("BEGIN IMMEDIATE"));
  service->terminate();
  ASSERT_TRUE(eventually([&] { return shutting_down() > 0; }, 30s)) << service->output();
  service->terminate();
  service->interrupt();
  EXPECT_TRUE(eventually(
      [&] {
        return shutting_down() > 1 || (service->terminate_pending() && service->interrupt_pending());
      },
      30s));
  ASSERT_TRUE(db->execute("COMMIT"));

  auto status = service->wait(60s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{0, 0, false})) << service->errors();
  EXPECT_EQ(shutting_down(), 1u) << service->output();
  auto events = audit();
  EXPECT_EQ(std::count(events.begin(), events.end(), "service.stop "), 1);
  EXPECT_EQ(events.back(), "service.stop ");
}

TEST_F(ServiceProgramTest, ConsoleWithoutTheRightsToEnforceRunsADryRun) {
  ASSERT_TRUE(LinuxFileSystem().remove_file(hosts()));
  auto service = start({"console"});
  ASSERT_TRUE(eventually([&] { return audited("service.start elevated=false"); }, 30s)) << service->output();
  block({"example.org"});
  ASSERT_TRUE(eventually([&] { return contains(service->output(), "dry-run apply hosts=2"); }, 15s))
      << service->output();
  service->interrupt();
  ASSERT_EQ(service->wait(60s), (ExitStatus{0, 0, false}));
  EXPECT_TRUE(contains(service->output(),
                       " WARN quellin_service: not elevated - running with dry-run enforcer (no real blocking)\n"));
  EXPECT_TRUE(contains(service->output(), " INFO quellin_service::pipe: pipe server listening pipe="));
  EXPECT_FALSE(std::filesystem::exists(hosts()));
}

TEST_F(ServiceProgramTest, ASecondServiceGoesOnWithoutTheSocket) {
  auto first = start({"console"});
  ASSERT_TRUE(eventually([&] { return contains(first->output(), "pipe server listening"); }, 30s));
  auto second = start({"console"});
  ASSERT_TRUE(eventually([&] { return contains(second->output(), "pipe server stopped"); }, 30s));
  EXPECT_TRUE(contains(second->output(), "ERROR quellin_service: pipe server stopped error=")) << second->output();

  // It runs on without its socket until it is stopped.
  EXPECT_FALSE(second->wait(200ms));
  second->interrupt();
  EXPECT_EQ(second->wait(60s), (ExitStatus{0, 0, false}));
  first->interrupt();
  EXPECT_EQ(first->wait(60s), (ExitStatus{0, 0, false}));
}

TEST_F(ServiceProgramTest, ConsoleFailsWhenTheStoreCannotBeOpened) {
  ASSERT_TRUE(LinuxFileSystem().create_folders(data().parent_path()));
  ASSERT_TRUE(replace_file(data(), "a file where the data folder should be"));
  auto ran = run({"console"});
  EXPECT_EQ(ran.status, (ExitStatus{1, 0, false}));
  EXPECT_EQ(ran.err.rfind("Error: io error: ", 0), 0u) << ran.err;
  EXPECT_FALSE(std::filesystem::exists(root_ / "run"));  // no socket server started
}

class RunUnderSystemdTest : public ServiceProgramTest {
 protected:
  std::unique_ptr<ChildProcess> start_run() { return start({"run"}, {{"NOTIFY_SOCKET", notify_path_.string()}}); }

  std::filesystem::path notify_path_ = root_ / "notify";
  testing::NotifyListener listener_{notify_path_};
};

TEST_F(RunUnderSystemdTest, ReportsReadyStopsOnSigtermOrSigintAndLogsToTheDaysFile) {
  for (bool sigterm : {true, false}) {
    auto service = start_run();
    EXPECT_EQ(listener_.receive(30s), "READY=1") << service->errors();
    ASSERT_TRUE(eventually([&] { return audited("service.start elevated=true"); }, 30s));
    sigterm ? service->terminate() : service->interrupt();
    EXPECT_EQ(listener_.receive(60s), "STOPPING=1");
    auto status = service->wait(60s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{0, 0, false})) << service->errors();
    EXPECT_EQ(audit().back(), "service.stop ");
    EXPECT_EQ(service->output(), "");  // the log goes to the file
  }
  // Both runs wrote to the file of the day; today's by the UTC date, or
  // yesterday's when the runs crossed midnight.
  auto now = std::chrono::system_clock::now();
  auto today = read_file(data() / "logs" / log::daily_file_name("service.log", now));
  auto before = read_file(data() / "logs" / log::daily_file_name("service.log", now - 1h));
  std::string text = (today ? *today : "") + (before && !today ? *before : "");
  EXPECT_TRUE(contains(text, " INFO quellin_service::pipe: pipe server listening pipe=")) << text;
  EXPECT_FALSE(contains(text, "\x1b["));
}

TEST_F(RunUnderSystemdTest, AStoreThatCannotBeOpenedEndsTheServiceWithAFailure) {
  ASSERT_TRUE(LinuxFileSystem().create_folders(data()));
  ASSERT_TRUE(replace_file(data() / "quellin.db", "this is not a database"));
  auto service = start_run();
  EXPECT_EQ(listener_.receive(30s), "READY=1");
  EXPECT_EQ(listener_.receive(30s), "STOPPING=1");
  auto status = service->wait(60s);
  ASSERT_TRUE(status);
  // A failure, so that systemd restarts the service.
  EXPECT_EQ(*status, (ExitStatus{1, 0, false}));
  EXPECT_EQ(service->errors().rfind("Error: database error: ", 0), 0u) << service->errors();
  auto log = read_file(data() / "logs" / log::daily_file_name("service.log", std::chrono::system_clock::now()));
  ASSERT_TRUE(log);
  EXPECT_TRUE(contains(*log, "ERROR quellin_service::service: service error error=database error: ")) << *log;
}

TEST_F(ServiceProgramTest, ResetEndsTheSessionsThatAreNotStrictAndUninstallEndsTheRest) {
  // Three domains without sibling domains: each blocked with its www form.
  const auto strict = block({"alpha-quellin.org", "beta-quellin.org", "gamma-quellin.org"}, true);
  const auto normal = block({"delta-quellin.org"});

  auto reset = run({"reset"});
  EXPECT_EQ(reset.status, (ExitStatus{0, 0, false})) << reset.err;
  EXPECT_TRUE(contains(reset.out, "Emergency reset done. 6 host entries remain (strict sessions, if any).\n"))
      << reset.out;
  EXPECT_TRUE(contains(reset.out, " INFO quellin_service::enforcer::system_impl: applied hosts=6")) << reset.out;
  EXPECT_TRUE(running(strict));
  EXPECT_FALSE(running(normal));
  EXPECT_TRUE(contains(hosts_text(), "0.0.0.0 www.gamma-quellin.org"));
  EXPECT_FALSE(contains(hosts_text(), "delta-quellin.org"));

  // No unit under the root: not registered, and enforcement is cleared anyway.
  auto uninstall = run({"uninstall"});
  EXPECT_EQ(uninstall.status, (ExitStatus{0, 0, false})) << uninstall.err;
  EXPECT_EQ(uninstall.out,
            "OrvaneQuellinService not registered (No such file or directory (os error 2)); clearing enforcement "
            "anyway\nenforcement cleared (0 host entries remain)\n");
  EXPECT_FALSE(running(strict));
  EXPECT_EQ(hosts_text(), kUserHosts);
  auto events = audit();
  EXPECT_NE(std::find(events.begin(), events.end(), "emergency.reset "), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "uninstall.clear "), events.end());
}

TEST_F(ServiceProgramTest, AResetWithoutTheRightsChangesNothing) {
  const auto session = block({"example.org"});
  auto expect_refused = [&](const Ran& ran) {
    EXPECT_EQ(ran.status, (ExitStatus{1, 0, false}));
    EXPECT_EQ(ran.err, "Emergency reset must run elevated (right-click > Run as administrator).\n");
    EXPECT_TRUE(running(session));
    EXPECT_EQ(audit(), std::vector<std::string>{});
  };
  if (testing::running_as_root()) {
    // The hosts file is root's, mode 0644: another account may not write it.
    expect_refused(run({"reset"}, kNobody));
  }
  // Without a hosts file there is nothing to enforce with either.
  ASSERT_TRUE(LinuxFileSystem().remove_file(hosts()));
  expect_refused(run({"reset"}));
  EXPECT_FALSE(std::filesystem::exists(hosts()));
}

}  // namespace
}  // namespace quellin
