/*
 * Checks installing and uninstalling against a temporary folder and a fake process runner, so no
 * real systemctl is run. The runner logs each command line and the fake clear step adds its own
 * entry to the same log, which lets one comparison prove both which steps ran and in what order.
 * Tests steer the code by setting exit codes per command line before the call, then compare the
 * log, the unit file and the two message streams.
 */
#include "quellin-service/host/service_install.h"

#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/host/systemd_unit.h"

namespace quellin {
namespace {

// Records every command line and answers with the exit code the test set
// for it (0 when none was set); a code of -1 means it cannot start.
class FakeRunner : public ProcessRunner {
 public:
  // The whole command line, joined with single spaces, is the key into codes, so a code set for a
  // slightly different line has no effect and the command succeeds.
  Result<ExitStatus, IoError> run(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  const RunOptions& options) override {
    std::string line = fmt::format("{} {}", program.string(), fmt::join(args, " "));
    commands.push_back(line);
    // Milliseconds, or -1 when the caller set no limit. Entries match commands by index only until
    // "clear" is logged, which adds a command without a limit.
    limits.push_back(options.time_limit ? options.time_limit->count() : -1);
    int code = codes.count(line) ? codes.at(line) : 0;
    // errno 2 is ENOENT, which gives the "No such file or directory (os error 2)" text the tests
    // expect.
    if (code < 0) return unexpected(IoError::from_errno(2));
    return ExitStatus{code, 0, false};
  }

  std::map<std::string, int> codes;
  std::vector<std::string> commands;
  std::vector<long> limits;
};

// These serve both as keys for exit codes and as expected log entries, so they must equal the
// joined command lines exactly, --quiet included. A change to the arguments in the install code
// has to be repeated here.
constexpr const char* kReload = "/usr/bin/systemctl daemon-reload";
constexpr const char* kEnable = "/usr/bin/systemctl --quiet enable OrvaneQuellinService.service";
constexpr const char* kIsActive = "/usr/bin/systemctl --quiet is-active OrvaneQuellinService.service";
constexpr const char* kStart = "/usr/bin/systemctl start OrvaneQuellinService.service";
constexpr const char* kStop = "/usr/bin/systemctl stop OrvaneQuellinService.service";
constexpr const char* kDisable = "/usr/bin/systemctl --quiet disable OrvaneQuellinService.service";

// Sets up a program file that passes the trust check and a service that is not running. The unit's
// folder is deliberately not created: tests that need it make it themselves, and one test depends
// on its absence.
class ServiceInstallTest : public ::testing::Test {
 protected:
  ServiceInstallTest() {
    // Any code but 0 makes install go on to the start step; without this entry the fake would
    // answer 0 and start would never be logged.
    runner_->codes[kIsActive] = 3;  // inactive
    std::filesystem::create_directories(program_.parent_path());
    for (const auto& program : {program_, other_program_}) {
      EXPECT_TRUE(replace_file(program, "#!/bin/sh\n"));
      std::filesystem::permissions(program, std::filesystem::perms(0755));
    }
    // The trust check covers this top folder as well, so its mode is set explicitly; were it
    // writable by group or others, every install would be refused.
    std::filesystem::permissions(root_.path(), std::filesystem::perms(0755));
  }

  // The checks of the program stop at the test's folder and expect its
  // files to be this account's, so that they hold without root.
  ServiceHost host() { return ServiceHost{runner_, unit_, out_, err_, PathTrust{::geteuid(), root_.path()}}; }

  // Stands in for the clearing of enforcement: it logs "clear" among the systemctl commands, so
  // tests can see that it ran last or not at all, and returns its own copy of the given result.
  std::function<StoreResult<std::size_t>()> clear_giving(StoreResult<std::size_t> result) {
    return [this, result] {
      runner_->commands.push_back("clear");
      return result;
    };
  }

  testing::TempFolder root_;
  std::filesystem::path unit_ = root_ / "etc/systemd/system/OrvaneQuellinService.service";
  std::filesystem::path program_ = root_ / "usr/local/sbin/quellin_service";
  std::filesystem::path other_program_ = root_ / "usr/local/sbin/quellin_service_new";
  std::shared_ptr<FakeRunner> runner_ = std::make_shared<FakeRunner>();
  std::ostringstream out_, err_;
};

TEST_F(ServiceInstallTest, InstallWritesTheUnitEnablesAndStartsIt) {
  ASSERT_TRUE(LinuxFileSystem().create_folders(unit_.parent_path()));
  ASSERT_TRUE(install_service(host(), program_));
  EXPECT_EQ(read_file(unit_).value(), systemd_unit_text(program_));
  EXPECT_EQ(std::filesystem::status(unit_).permissions(), std::filesystem::perms(0644));
  EXPECT_EQ(runner_->commands, (std::vector<std::string>{kReload, kEnable, kIsActive, kStart}));
  EXPECT_EQ(out_.str(), "OrvaneQuellinService installed and started\n");
  EXPECT_EQ(err_.str(), "");
}

// The unit planted beforehand is what turns "installed" into "updated", and the is-active code of
// 0 is what leaves out the start command. The message ends with "and started" all the same.
TEST_F(ServiceInstallTest, InstallingAgainUpdatesAndLeavesARunningServiceRunning) {
  ASSERT_TRUE(LinuxFileSystem().create_folders(unit_.parent_path()));
  ASSERT_TRUE(replace_file(unit_, "[Service]\nExecStart=/old/path run\n"));
  runner_->codes[kIsActive] = 0;
  ASSERT_TRUE(install_service(host(), other_program_));
  EXPECT_EQ(read_file(unit_).value(), systemd_unit_text(other_program_));
  EXPECT_EQ(runner_->commands, (std::vector<std::string>{kReload, kEnable, kIsActive}));
  EXPECT_EQ(out_.str(), "OrvaneQuellinService updated and started\n");
}

// Each case fails one command and expects the log to stop right there, with no success message.
// The unit written by the first case stays for the later ones, which is harmless because they stop
// before the message that would tell an update from a first install.
TEST_F(ServiceInstallTest, InstallEndsAtTheFirstFailingStep) {
  struct Case {
    const char* failing;
    int code;
    std::vector<std::string> ran;
    const char* error;
  };
  // is-active has no case of its own, since a nonzero code from it is an answer and not a failure.
  // The last case uses -1, so the command cannot start at all and the error reads "cannot run"
  // where a nonzero exit reads "failed".
  const Case cases[] = {
      {kReload, 1, {kReload}, "systemctl daemon-reload failed: exit status 1"},
      {kEnable, 1, {kReload, kEnable}, "systemctl --quiet enable OrvaneQuellinService.service failed: exit status 1"},
      {kStart, 1, {kReload, kEnable, kIsActive, kStart},
       "systemctl start OrvaneQuellinService.service failed: exit status 1"},
      {kReload, -1, {kReload}, "cannot run /usr/bin/systemctl: No such file or directory (os error 2)"},
  };
  ASSERT_TRUE(LinuxFileSystem().create_folders(unit_.parent_path()));
  for (const auto& c : cases) {
    runner_->commands.clear();
    // Replaces the whole map, so the previous case's failure is gone; is-active stays at 3 because
    // the start case would otherwise never reach its command.
    runner_->codes = {{kIsActive, 3}, {c.failing, c.code}};
    out_.str("");
    auto installed = install_service(host(), program_);
    ASSERT_FALSE(installed) << c.failing;
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_EQ(runner_->commands, c.ran);
    EXPECT_EQ(out_.str(), "");
  }
}

// Root runs the registered program at every boot: one that another account
// could change, or replace through a folder above it, is refused before
// anything is written or run.
TEST_F(ServiceInstallTest, InstallRefusesAProgramOthersCouldChange) {
  // The unit's folder exists, so a missing unit file later on is due to the refusal and not to a
  // write that could not succeed.
  ASSERT_TRUE(LinuxFileSystem().create_folders(unit_.parent_path()));
  const std::filesystem::path sbin = program_.parent_path();
  struct Case {
    const char* name;
    // Called inside the loop just before the install, so building the table changes nothing on
    // disk and each case meets only its own problem.
    std::function<void()> arrange;
    std::filesystem::path program;
    std::string problem;
    PathTrust trust;
  };
  const auto mode = [](const std::filesystem::path& path, unsigned bits) {
    return [path, bits] { std::filesystem::permissions(path, std::filesystem::perms(bits)); };
  };
  const PathTrust mine{::geteuid(), root_.path()};
  // The modes each open one thing: 0775 gives the group write permission, while 0757 leaves the
  // group at read and execute and gives write to everyone else. The ownership case leaves the file
  // alone and expects an owner one above the current uid, as changing the real owner would need
  // root. The link is refused even though the file it points to would pass, and a missing program
  // is reported as one that cannot be looked at.
  const Case cases[] = {
      {"group may write it", mode(program_, 0775), program_,
       fmt::format("the program {} can be changed by others (mode 0775)", program_.string()), mine},
      {"anyone may write it", mode(program_, 0757), program_,
       fmt::format("the program {} can be changed by others (mode 0757)", program_.string()), mine},
      {"its folder is open", mode(sbin, 0777), program_,
       fmt::format("the folder {} can be changed by others (mode 0777)", sbin.string()), mine},
      {"a folder above is open", mode(root_.path(), 0775), program_,
       fmt::format("the folder {} can be changed by others (mode 0775)", root_.path().string()), mine},
      {"another account owns it", [] {}, program_,
       fmt::format("the program {} is owned by uid {}, not uid {}", program_.string(), ::geteuid(), ::geteuid() + 1),
       PathTrust{::geteuid() + 1, root_.path()}},
      {"a link", [&] { std::filesystem::create_symlink(program_, sbin / "link"); }, sbin / "link",
       fmt::format("the program {} is not a plain file", (sbin / "link").string()), mine},
      {"missing", [] {}, sbin / "missing",
       fmt::format("cannot look at {}: No such file or directory (os error 2)", (sbin / "missing").string()), mine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    ServiceHost refusing = host();
    refusing.program_trust = c.trust;
    auto installed = install_service(refusing, c.program);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), fmt::format("refusing to register {}: {}, and root would run it at every boot. "
                                             "Install the program first (for example `cmake --install "
                                             "build/default`, which puts it in /usr/local/sbin) and run "
                                             "`quellin_service install` from the installed copy",
                                             c.program.string(), c.problem));
    EXPECT_TRUE(runner_->commands.empty());
    EXPECT_FALSE(std::filesystem::exists(unit_));
    // Puts back every mode a case may have changed; otherwise the next case could be refused for
    // the previous one's reason. The link stays, but no other case names it.
    for (const auto& path : {program_, program_.parent_path(), root_.path()}) {
      std::filesystem::permissions(path, std::filesystem::perms(0755));
    }
  }
  // The same program passes once the modes are back, which shows that the refusals came from the
  // cases and not from the fixture.
  ASSERT_TRUE(install_service(host(), program_));
}

// Writing the unit does not create missing folders, and it comes before the first systemctl call,
// so the failure leaves the command log empty.
TEST_F(ServiceInstallTest, AUnitThatCannotBeWrittenIsAnError) {
  // No systemd folder under the root: nothing to install into.
  auto installed = install_service(host(), program_);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "cannot write " + unit_.string() + ": No such file or directory (os error 2)");
  EXPECT_TRUE(runner_->commands.empty());
}

TEST_F(ServiceInstallTest, UninstallStopsDisablesRemovesThenClears) {
  ASSERT_TRUE(LinuxFileSystem().create_folders(unit_.parent_path()));
  // The program path is arbitrary: uninstall only needs the unit file to be readable and never
  // looks at what it names.
  ASSERT_TRUE(replace_file(unit_, systemd_unit_text("/q")));
  runner_->codes[kStop] = 5;  // not loaded or not running: ignored
  ASSERT_TRUE(uninstall_service(host(), clear_giving(std::size_t{0})));
  EXPECT_EQ(runner_->commands, (std::vector<std::string>{kStop, kDisable, kReload, "clear"}));
  EXPECT_EQ(runner_->limits[0], 10000);  // the stop is waited for 10 seconds at most
  EXPECT_FALSE(std::filesystem::exists(unit_));
  EXPECT_EQ(out_.str(), "OrvaneQuellinService removed\nenforcement cleared (0 host entries remain)\n");
  EXPECT_EQ(err_.str(), "");
}

// With no unit file to read, all systemctl steps are skipped, and the count of 3 from the clear
// step appears in the message.
TEST_F(ServiceInstallTest, UninstallOfAnUnregisteredServiceStillClears) {
  ASSERT_TRUE(uninstall_service(host(), clear_giving(std::size_t{3})));
  EXPECT_EQ(runner_->commands, std::vector<std::string>{"clear"});
  EXPECT_EQ(out_.str(),
            "OrvaneQuellinService not registered (No such file or directory (os error 2)); clearing enforcement "
            "anyway\nenforcement cleared (3 host entries remain)\n");
}

// The error goes to the second stream while the call still returns success.
TEST_F(ServiceInstallTest, AClearThatFailsIsAWarningNotAFailure) {
  ASSERT_TRUE(uninstall_service(host(), clear_giving(unexpected(StoreError::io("Permission denied (os error 13)")))));
  EXPECT_EQ(err_.str(), "warning: could not clear enforcement: io error: Permission denied (os error 13)\n");
}

// The stop succeeds and disable fails, so the log ends after two commands: no reload, no "clear",
// and the unit is still there for another try.
TEST_F(ServiceInstallTest, AFailedRemovalEndsTheUninstallBeforeClearing) {
  ASSERT_TRUE(LinuxFileSystem().create_folders(unit_.parent_path()));
  ASSERT_TRUE(replace_file(unit_, systemd_unit_text("/q")));
  runner_->codes[kDisable] = 1;
  auto removed = uninstall_service(host(), clear_giving(std::size_t{0}));
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "systemctl --quiet disable OrvaneQuellinService.service failed: exit status 1");
  EXPECT_EQ(runner_->commands, (std::vector<std::string>{kStop, kDisable}));
  EXPECT_TRUE(std::filesystem::exists(unit_));
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace quellin
