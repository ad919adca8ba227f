// A shared store in a fresh temporary folder on a clock the test sets, with
// helpers to plant lists and sessions and to read back the applied state and
// the audit log, and a capture of the log.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quellin-core/policy.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/log/capture_sink.h"
#include "quellin-service/log/logger.h"
#include "quellin-service/store/shared_store.h"
#include "quellin-service/store/sqlite.h"
#include "quellin-service/store/store_test_fixture.h"

namespace quellin::testing {

class EngineStoreTest : public ::testing::Test {
 protected:
  using Lines = std::vector<std::string>;

  Clock clock() {
    return [this] { return now_; };
  }

  // A list holding the typed patterns; returns its id.
  std::string add_list(std::initializer_list<std::string_view> patterns) {
    auto store = store_->lock();
    auto list = store->create_blocklist(fmt::format("list {}", ++lists_), std::nullopt, std::nullopt);
    if (!list) std::abort();
    for (auto pattern : patterns) {
      if (!store->add_item(list->id, pattern, std::nullopt)) std::abort();
    }
    return list->id;
  }

  void start_session(const std::string& list_id, std::uint32_t minutes = 25) {
    if (!store_->lock()->insert_quick_session(minutes, {list_id}, false)) std::abort();
  }

  std::optional<std::string> state(std::string_view key) {
    auto value = store_->lock()->get_state(key);
    if (!value) std::abort();
    return *value;
  }

  void set_state(std::string_view key, std::string_view value) {
    if (!store_->lock()->set_state(key, value)) std::abort();
  }

  // "event detail" of every audit line, oldest first.
  Lines audits() {
    auto tail = store_->lock()->audit_tail(1000);
    if (!tail) std::abort();
    Lines lines;
    for (auto it = tail->rbegin(); it != tail->rend(); ++it) lines.push_back(it->substr(it->find(' ') + 1));
    return lines;
  }

  // What a tick at now_ should compile.
  Policy wanted() {
    auto store = store_->lock();
    auto sessions = store->active_sessions(now_);
    auto lists = store->list_blocklists();
    if (!sessions || !lists) std::abort();
    return compile_policy(*sessions, *lists, now_);
  }

  // Runs SQL statements on a second connection, for rows the service would
  // never write.
  void plant(const std::string& sql) {
    auto db = sqlite::Database::open(folder_ / "quellin.db");
    ASSERT_TRUE(db);
    auto done = db->execute_script(sql);
    ASSERT_TRUE(done) << done.error().text();
  }

  TempFolder folder_;
  Instant now_ = at("2025-03-03T08:00:00Z");  // a Monday
  std::shared_ptr<SharedStore> store_ = [this] {
    auto store = Store::open_in(folder_.path(), clock());
    if (!store) std::abort();
    return std::make_shared<SharedStore>(std::move(store).value());
  }();
  std::shared_ptr<log::CaptureSink> log_ = std::make_shared<log::CaptureSink>();
  log::ScopedSink scope_{log_};

 private:
  int lists_ = 0;
};

}  // namespace quellin::testing
