// The dispatcher over a store in a temporary folder, with clocks the test
// sets and wake-ups the test can look at.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quellin-core/json/writer.h"
#include "quellin-service/pipe/dispatch.h"
#include "quellin-service/runtime/notify.h"
#include "quellin-service/store/store_test_fixture.h"

namespace quellin::pipe::testing {

using quellin::testing::at;

// Which wake-ups a request left behind.
struct Wakes {
  bool reevaluate = false;
  bool sync_now = false;

  friend bool operator==(const Wakes&, const Wakes&) = default;
};
inline constexpr Wakes kNoWakes{false, false};
inline constexpr Wakes kBothWakes{true, true};
inline constexpr Wakes kSyncOnly{false, true};

inline std::ostream& operator<<(std::ostream& out, const Wakes& wakes) {
  return out << "{reevaluate=" << wakes.reevaluate << ", sync_now=" << wakes.sync_now << "}";
}

// The compact JSON text of a value, keys in byte order.
inline std::string text(const json::Value& value) {
  auto written = json::write(value);
  EXPECT_TRUE(written);
  return written ? *written : std::string();
}

class DispatchTest : public quellin::testing::StoreTest {
 protected:
  // The fixture's store becomes the context's shared store; its other
  // helpers use a connection of their own.
  DispatchTest() {
    context_->store = std::make_shared<SharedStore>(std::move(store_));
    context_->reevaluate = std::make_shared<Notify>();
    context_->sync_now = std::make_shared<Notify>();
    context_->wall_clock = [this] { return now_; };
    context_->steady_clock = [this] { return steady_; };
  }

  DispatchResult call(Request request) { return dispatch(*context_, std::move(request)); }

  // The reply data of a request that must succeed.
  json::Value ok(Request request) {
    auto outcome = call(std::move(request));
    if (!outcome) {
      ADD_FAILURE() << outcome.error().code << ": " << outcome.error().message;
      return json::Value();
    }
    return std::move(outcome).value();
  }

  // The error of a request that must fail.
  ErrorBody fails(Request request) {
    auto outcome = call(std::move(request));
    if (outcome) {
      ADD_FAILURE() << "succeeded with " << text(*outcome);
      return ErrorBody{};
    }
    return std::move(outcome).error();
  }

  // Takes the wake-ups stored since the last look.
  Wakes take_wakes() { return Wakes{context_->reevaluate->try_take(), context_->sync_now->try_take()}; }

  // "event detail" of every audit entry, oldest first.
  std::vector<std::string> audit() {
    return texts("SELECT event || ' ' || coalesce(detail, '') FROM audit_log ORDER BY seq");
  }

  // Store calls for setting up a test, under the store lock.
  SharedStore::Locked locked() { return context_->store->lock(); }

  std::string new_list(std::string_view name = "Work") {
    auto list = locked()->create_blocklist(name, std::nullopt, std::nullopt);
    EXPECT_TRUE(list);
    return list ? list->id : std::string();
  }

  Session new_session(std::uint32_t minutes, std::vector<std::string> lists, bool strict) {
    auto session = locked()->insert_quick_session(minutes, lists, strict);
    EXPECT_TRUE(session);
    return session ? *session : Session{};
  }

  SteadyInstant steady_{std::chrono::seconds(1000)};
  std::shared_ptr<PipeContext> context_ = std::make_shared<PipeContext>();
};

}  // namespace quellin::pipe::testing
