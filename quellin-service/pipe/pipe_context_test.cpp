#include "quellin-service/pipe/pipe_context.h"

#include <gtest/gtest.h>

namespace quellin::pipe {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ExtensionSeen, CountsAsConnectedForFifteenWholeSecondsAfterTheLastStamp) {
  const SteadyInstant start{seconds(1000)};
  ExtensionSeen seen;
  EXPECT_FALSE(seen.connected_at(start)) << "never stamped";

  seen.stamp(start);
  struct Case {
    milliseconds after;
    bool connected;
  };
  const Case cases[] = {{milliseconds(0), true}, {milliseconds(14'900), true}, {milliseconds(14'999), true},
                        {milliseconds(15'000), false}, {milliseconds(60'000), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(seen.connected_at(start + c.after), c.connected) << c.after.count() << " ms";
  }

  seen.stamp(start + seconds(20));
  EXPECT_TRUE(seen.connected_at(start + seconds(34))) << "a later stamp starts the time again";
}

}  // namespace
}  // namespace quellin::pipe
