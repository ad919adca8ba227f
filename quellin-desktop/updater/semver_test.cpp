#include "quellin-desktop/updater/semver.h"

#include <gtest/gtest.h>

namespace quellin {
namespace {

int order(const char* a, const char* b) {
  const auto x = parse_semver(a);
  const auto y = parse_semver(b);
  if (!x || !y) ADD_FAILURE() << a << " or " << b << " not read";
  return x && y ? compare_semver(*x, *y) : 2;
}

TEST(SemVerTest, ReadsTheThreeParts) {
  const auto version = parse_semver("10.20.30-rc.1+linux.x86-64");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 10u);
  EXPECT_EQ(version->minor, 20u);
  EXPECT_EQ(version->patch, 30u);
  EXPECT_EQ(version->pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(version->build, "linux.x86-64");
}

TEST(SemVerTest, RefusesWhatIsNotAVersion) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-",
                           "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", "1.2.3+", "1.2.3+a..b", " 1.2.3", "1.2.3 ",
                           "1.-2.3", "1.2.x", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
  EXPECT_TRUE(parse_semver("1.2.3-0a"));  // not numeric, so a leading zero is allowed
}

TEST(SemVerTest, OrdersByPrecedence) {
  // Each is older than the next (the precedence example of semver.org and more).
  const char* ascending[] = {"0.1.2",        "0.1.10",       "0.2.0",       "1.0.0-alpha",   "1.0.0-alpha.1",
                             "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",        "1.0.1",        "1.10.0",      "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_EQ(order(ascending[i], ascending[i + 1]), -1) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(order(ascending[i + 1], ascending[i]), 1) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(order("1.2.3", "1.2.3"), 0);
  EXPECT_EQ(order("1.2.3+build.1", "1.2.3+build.2"), 0);  // build parts do not count
}

}  // namespace
}  // namespace quellin
