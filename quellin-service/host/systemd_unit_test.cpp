/*
 * Compares the unit text word for word, has systemd's own verifier read it where that is
 * installed, and checks the quoting and the unit's path. The tests share no fixture. The last one
 * changes the process's environment, and leaves the root variable unset for whatever runs after
 * it.
 */
#include "quellin-service/host/systemd_unit.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/child_process.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin {
namespace {

TEST(SystemdUnitTest, TheUnitStartsAtBootNotifiesAndRestartsAfterEveryFailureInASandbox) {
  // The program path holds a space, which shows that it goes through systemd_quote while "run"
  // stays outside the quotes as an argument of its own. The whole text is compared, so a setting
  // that is added, dropped or moved has to change here too.
  EXPECT_EQ(systemd_unit_text("/opt/orvane quellin/bin/quellin_service"),
            "# Written by `quellin_service install`; `quellin_service uninstall` removes it.\n"
            "[Unit]\n"
            "Description=Orvane Quellin Service\n"
            "StartLimitIntervalSec=0\n"
            "\n"
            "[Service]\n"
            "Type=notify\n"
            "ExecStart=\"/opt/orvane quellin/bin/quellin_service\" run\n"
            "Restart=on-failure\n"
            "RestartSec=5\n"
            "StateDirectory=orvanequellin\n"
            "StateDirectoryMode=0700\n"
            "ProtectSystem=full\n"
            "ReadWritePaths=/etc\n"
            "PrivateTmp=yes\n"
            "PrivateDevices=yes\n"
            "ProtectHome=yes\n"
            "ProtectKernelTunables=yes\n"
            "ProtectKernelModules=yes\n"
            "ProtectKernelLogs=yes\n"
            "ProtectControlGroups=yes\n"
            "ProtectClock=yes\n"
            "ProtectHostname=yes\n"
            "NoNewPrivileges=yes\n"
            "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
            "RestrictNamespaces=yes\n"
            "RestrictRealtime=yes\n"
            "RestrictSUIDSGID=yes\n"
            "LockPersonality=yes\n"
            "MemoryDenyWriteExecute=yes\n"
            "SystemCallArchitectures=native\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
}

// systemd ignores, with no more than a warning, a setting it does not know:
// its own check must find nothing to say about the unit.
TEST(SystemdUnitTest, SystemdsOwnCheckFindsNothingToSay) {
  const std::filesystem::path analyze = "/usr/bin/systemd-analyze";
  if (!std::filesystem::exists(analyze)) GTEST_SKIP() << "no " << analyze;
  testing::TempFolder folder;
  const std::filesystem::path unit = folder / std::string(kServiceUnit);
  // The file keeps the real unit name because systemd takes the unit's type from the suffix. The
  // program is /bin/sh because the verifier also complains about a command that does not exist.
  ASSERT_TRUE(replace_file(unit, systemd_unit_text("/bin/sh")));
  testing::ChildOptions options;
  options.args = {"verify", unit.string()};
  options.output_folder = folder.path();
  testing::ChildProcess verify(analyze, options);
  ASSERT_TRUE(verify.started());
  auto status = verify.wait(std::chrono::seconds(60));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (ExitStatus{0, 0, false})) << verify.errors();
  // The exit status alone would not do: a mere warning must fail the test as well.
  EXPECT_EQ(verify.errors(), "");
}

TEST(SystemdUnitTest, APathCannotChangeTheCommandLine) {
  struct Case {
    const char* word;
    const char* quoted;
  };
  // In the line-break row the input holds a real newline, while the raw string expects a backslash
  // and an n. In the last row, 0xc3 and 0xa9 are neither below 0x20 nor 0x7f once taken as
  // unsigned, so UTF-8 passes unchanged.
  const Case cases[] = {
      {"/usr/bin/quellin_service", R"("/usr/bin/quellin_service")"},
      {"/a b/c", R"("/a b/c")"},
      {R"(/a"b)", R"("/a\"b")"},                         // cannot end the quotes
      {R"(/a\)", R"("/a\\")"},                           // cannot escape the closing quote
      {"/100%h/$HOME/${X}", R"("/100%%h/$$HOME/$${X}")"},  // no specifier, no variable
      {"/a\nExecStartPre=/bin/evil", R"("/a\nExecStartPre=/bin/evil")"},  // cannot add a line
      {"/a\tb\x01\x7f", R"("/a\tb\x01\x7f")"},
      {"/caf\xc3\xa9", "\"/caf\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(systemd_quote(c.word), c.quoted) << c.word;
}

TEST(SystemdUnitTest, TheUnitLiesInSystemdsFolderUnderTheRoot) {
  ::setenv("ORVANE_QUELLIN_ROOT", "/tmp/root", 1);
  // EXPECT rather than ASSERT, so that the variable is unset below even when this comparison
  // fails.
  EXPECT_EQ(systemd_unit_path(), "/tmp/root/etc/systemd/system/OrvaneQuellinService.service");
  ::unsetenv("ORVANE_QUELLIN_ROOT");
  EXPECT_EQ(systemd_unit_path(), "/etc/systemd/system/OrvaneQuellinService.service");
}

}  // namespace
}  // namespace quellin
