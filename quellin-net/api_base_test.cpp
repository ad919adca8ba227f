// The API server's base address: the environment or the built-in setting.
#include "quellin-net/api_base.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quellin {
namespace {

TEST(ApiBaseTest, TheBaseAddressLosesItsTrailingSlashesOnly) {
  EXPECT_EQ(trim_base("https://api.example//"), "https://api.example");
  EXPECT_EQ(trim_base("http://h/prefix/"), "http://h/prefix");
  EXPECT_EQ(trim_base("/"), "");
  EXPECT_EQ(trim_base(""), "");
}

TEST(ApiBaseTest, TheBaseAddressComesFromTheEnvironmentWhenItIsUnicode) {
  struct Case {
    const char* value;  // nullptr: unset
    std::string base;
  };
  const Case cases[] = {
      {nullptr, std::string(kBuiltInApiBase)},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9/"},
      {"", ""},
      {"http://\xff/", std::string(kBuiltInApiBase)},
  };
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      ::unsetenv("ORVANE_QUELLIN_API_URL");
    } else {
      ::setenv("ORVANE_QUELLIN_API_URL", c.value, 1);
    }
    EXPECT_EQ(api_base_url(), c.base);
  }
  ::unsetenv("ORVANE_QUELLIN_API_URL");
}

}  // namespace
}  // namespace quellin
