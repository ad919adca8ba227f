// One service's side of a sync, for tests: a store in a temporary folder on
// a clock the test sets, signed in with tokens from the stand-in server.
#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quellin-core/time_text.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/account/account_store.h"
#include "quellin-service/store/shared_store.h"
#include "quellin-service/sync/sync_run.h"
#include "quellin-net/testing/fake_api_server.h"

namespace quellin::testing {

// A clock the test moves; safe to read from the stand-in server's threads.
class TestClock {
 public:
  explicit TestClock(Instant start) : now_(start) {}
  Instant now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void set(Instant t) {
    std::lock_guard lock(mutex_);
    now_ = t;
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  Clock as_clock() {
    return [this] { return now(); };
  }

 private:
  mutable std::mutex mutex_;
  Instant now_;
};

class LocalService {
 public:
  explicit LocalService(Instant start = parse_rfc3339("2025-03-03T08:00:00Z").value()) : clock_(start) {
    auto opened = Store::open_in(folder_.path(), clock_.as_clock());
    if (!opened) std::abort();
    store_ = std::make_shared<SharedStore>(std::move(opened).value());
  }

  SharedStore& store() { return *store_; }
  const std::shared_ptr<SharedStore>& shared_store() { return store_; }
  TestClock& clock() { return clock_; }

  // Stores an account holding fresh tokens of `server`.
  Account sign_in(FakeApiServer& server, std::optional<std::string> device_id = std::string("01DEVICE00000000000000000A"),
                  std::optional<Instant> expires_at = std::nullopt) {
    const FakeApiServer::Tokens tokens = server.issue_tokens();
    Account account{"01USER0000000000000000000A", "ada@example.com", std::move(device_id), tokens.access,
                    tokens.refresh, expires_at};
    auto locked = store_->lock();
    if (!save_account(*locked, account)) std::abort();
    return account;
  }

  std::optional<Account> account() {
    auto locked = store_->lock();
    auto loaded = load_account(*locked);
    if (!loaded) std::abort();
    return *loaded;
  }

  SyncResult<SyncCounts> sync(const FakeApiServer& server,
                              std::chrono::milliseconds time_limit = std::chrono::milliseconds(5000)) {
    ApiSettings api;
    api.time_limit = time_limit;
    return sync(server, std::move(api));
  }
  SyncResult<SyncCounts> sync(const FakeApiServer& server, ApiSettings api) {
    SyncRunOptions options;
    options.clock = clock_.as_clock();
    options.api = std::move(api);
    return sync_once(*store_, server.base_url(), options);
  }

 private:
  TempFolder folder_;
  TestClock clock_;
  std::shared_ptr<SharedStore> store_;
};

}  // namespace quellin::testing
