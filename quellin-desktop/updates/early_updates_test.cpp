// The desktop data folder and the early-updates flag file in it.
#include "quellin-desktop/updates/early_updates.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "quellin-desktop/updates/desktop_data_dir.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin::desktop {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(DesktopDataDirTest, IsInAppDataElseInTheUsersConfigFolderAndPrivate) {
  testing::TempFolder folder;
  const std::string app_data = (folder / "roaming").string();
  const std::string config = (folder / "config").string();
  ScopedVariable xdg("XDG_CONFIG_HOME", config.c_str());
  {
    ScopedVariable set("APPDATA", app_data.c_str());
    EXPECT_EQ(desktop_data_dir(), folder / "roaming" / "OrvaneQuellin");
    EXPECT_EQ(mode_of(folder / "roaming"), 0700u);
    EXPECT_EQ(mode_of(folder / "roaming" / "OrvaneQuellin"), 0700u);
  }
  {
    ScopedVariable unset("APPDATA", nullptr);
    EXPECT_EQ(desktop_data_dir(), folder / "config" / "OrvaneQuellin");
    EXPECT_EQ(mode_of(folder / "config" / "OrvaneQuellin"), 0700u);
  }
  {
    ScopedVariable not_unicode("APPDATA", "/tmp/\xff");
    EXPECT_EQ(desktop_data_dir(), folder / "config" / "OrvaneQuellin");
  }
  {
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
    ScopedVariable unset("APPDATA", nullptr);
    ScopedVariable relative("XDG_CONFIG_HOME", "relative");
    ScopedVariable home("HOME", folder.path().c_str());
    EXPECT_EQ(desktop_data_dir(), folder / ".config" / "OrvaneQuellin");
  }
}

TEST(EarlyUpdatesTest, OnOnlyWhenTheFileHoldsBeta) {
  struct Case {
    const char* content;  // nullptr: no file
    bool on;
  };
  const Case cases[] = {
      {"beta", true},     {"beta\n", true},  {"  beta \r\n", true}, {"BETA", false}, {"beta2", false},
      {"betas", false},   {"", false},       {"stable", false},     {nullptr, false}, {"beta\xff", false},
  };
  for (const Case& c : cases) {
    testing::TempFolder folder;
    if (c.content != nullptr) std::ofstream(folder / "update_channel") << c.content;
    EXPECT_EQ(early_updates_enabled(folder.path()), c.on) << (c.content ? c.content : "(no file)");
  }
}

}  // namespace
}  // namespace quellin::desktop
