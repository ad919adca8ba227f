#include "quellin-service/runtime/clear_all.h"

#include <gtest/gtest.h>

#include "quellin-platform/file_system.h"
#include "quellin-service/store/store_test_fixture.h"

namespace quellin {
namespace {

using testing::at;

// A normal and a strict session running, one ended already; a tick that
// counts the sessions still running at its own look.
class ClearAllTest : public testing::StoreTest {
 protected:
  ClearAllTest() {
    normal_ = store_.insert_quick_session(25, {"list"}, false)->id;
    strict_ = store_.insert_quick_session(50, {"list"}, true)->id;
    ended_ = store_.insert_quick_session(25, {"list"}, false)->id;
    EXPECT_TRUE(store_.end_session(ended_, EndReason::Completed));
    now_ = at("2025-03-03T08:10:00Z");
  }

  ClearParts parts() {
    ClearParts parts;
    parts.open_store = [this] { return Store::open_in(folder_.path(), [this] { return now_; }); };
    parts.build_engine = [this](std::shared_ptr<SharedStore> store) -> Tick {
      return [this, store] {
        ++ticks_;
        return store->lock()->active_sessions(now_)->size();
      };
    };
    parts.now = [this] { return now_; };
    return parts;
  }

  std::vector<std::string> ends() {
    return texts("SELECT id || ' ' || coalesce(end_reason, '-') FROM sessions ORDER BY rowid");
  }

  std::string normal_, strict_, ended_;
  int ticks_ = 0;
};

TEST_F(ClearAllTest, ResetEndsOnlyTheSessionsThatAreNotStrict) {
  auto remaining = clear_all(ClearMode::Reset, parts());
  ASSERT_TRUE(remaining);
  EXPECT_EQ(*remaining, 1u);
  EXPECT_EQ(ticks_, 1);
  EXPECT_EQ(ends(), (std::vector<std::string>{normal_ + " stopped", strict_ + " -", ended_ + " completed"}));
  EXPECT_EQ(texts("SELECT event || '/' || detail FROM audit_log"), std::vector<std::string>{"emergency.reset/"});
}

TEST_F(ClearAllTest, UninstallEndsEverySession) {
  auto remaining = clear_all(ClearMode::Uninstall, parts());
  ASSERT_TRUE(remaining);
  EXPECT_EQ(*remaining, 0u);
  EXPECT_EQ(ends(), (std::vector<std::string>{normal_ + " stopped", strict_ + " stopped", ended_ + " completed"}));
  EXPECT_EQ(texts("SELECT event || '/' || detail FROM audit_log"), std::vector<std::string>{"uninstall.clear/"});
}

TEST_F(ClearAllTest, AStoreThatCannotOpenIsTheError) {
  ClearParts broken = parts();
  broken.open_store = [this] { return Store::open_in(folder_ / "quellin.db" / "inside a file"); };
  auto remaining = clear_all(ClearMode::Reset, broken);
  ASSERT_FALSE(remaining);
  EXPECT_EQ(remaining.error().kind(), StoreError::Kind::Io);
  EXPECT_EQ(ticks_, 0);
}

}  // namespace
}  // namespace quellin
