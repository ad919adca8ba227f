#include "quellin-service/host/systemd_unit.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace quellin {
namespace {

TEST(SystemdUnitTest, TheUnitStartsAtBootNotifiesAndRestartsAfterEveryFailure) {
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
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
}

TEST(SystemdUnitTest, APathCannotChangeTheCommandLine) {
  struct Case {
    const char* word;
    const char* quoted;
  };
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
  EXPECT_EQ(systemd_unit_path(), "/tmp/root/etc/systemd/system/OrvaneQuellinService.service");
  ::unsetenv("ORVANE_QUELLIN_ROOT");
  EXPECT_EQ(systemd_unit_path(), "/etc/systemd/system/OrvaneQuellinService.service");
}

}  // namespace
}  // namespace quellin
