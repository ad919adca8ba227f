// What status.get, enforcement.get and blocklist.list make from the store,
// kept and given again while the store holds the same: enforcement.get's
// pattern list and blocklist.list's items run to megabytes, and building
// and writing them on every request cost far more than sending them;
// status.get's reads of the schedules and of the applied state cost more
// than the rest of its answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quellin-core/json/value.h"
#include "quellin-core/records.h"
#include "quellin-core/time_text.h"
#include "quellin-service/store/store.h"

namespace quellin::pipe {

// One value made for one active policy of the store and one count of the
// store's writes (Store::rows_written; 0 for values made from the policy
// alone). The store hands out a new policy object whenever anything the
// policy depends on changed or another connection wrote to the file.
template <class T>
class KeptFor {
 public:
  // The kept value when it was made for this very policy and count.
  std::optional<T> find(const std::shared_ptr<const ActivePolicy>& active, std::uint64_t written) {
    std::lock_guard lock(mutex_);
    const bool same = !made_for_.owner_before(active) && !active.owner_before(made_for_);
    if (!value_ || !same || written_ != written) return std::nullopt;
    return value_;
  }

  void keep(const std::shared_ptr<const ActivePolicy>& active, std::uint64_t written, T value) {
    std::lock_guard lock(mutex_);
    made_for_ = active;
    written_ = written;
    value_ = std::move(value);
  }

 private:
  std::mutex mutex_;
  // Weak, so that the kept value does not keep an old policy alive; while
  // it exists its control block cannot be reused by a newer policy.
  std::weak_ptr<const ActivePolicy> made_for_;
  std::uint64_t written_ = 0;
  std::optional<T> value_;
};

// enforcement.get's data, written (json::Kind::Written), for each policy.
class KeptReply {
 public:
  using Make = std::function<json::Value(const ActivePolicy&)>;

  // The data `make` gives for `active`, made again only for a policy it
  // was not made for. Data that cannot be written (text that is not UTF-8)
  // is given as it is and not kept, so that the reply fails as it would
  // have.
  json::Value get(const std::shared_ptr<const ActivePolicy>& active, const Make& make);

  // How many times the data was made and kept.
  std::uint64_t made() const { return made_; }

 private:
  KeptFor<json::Value> kept_;
  std::atomic<std::uint64_t> made_{0};
};

// A reply's data made from the lists, items and sessions alone (the whole
// of blocklist.list, which the window asks for every 2 seconds and which
// runs to megabytes), written once for each standing of those rows.
class KeptRowsReply {
 public:
  // The data kept for exactly these rows.
  std::optional<json::Value> find(const RowsVersion& rows);
  // Writes `data`, keeps it for `rows` and gives it back written. Data that
  // cannot be written (text that is not UTF-8) is given as it is and not
  // kept, so that the reply fails as it would have.
  json::Value keep(const RowsVersion& rows, json::Value data);

  // How many times data was kept.
  std::uint64_t made() const { return made_; }

 private:
  std::atomic<std::uint64_t> made_{0};
  std::mutex mutex_;
  std::optional<RowsVersion> rows_;
  json::Value data_;
};

// What status.get reads besides the active policy.
struct StatusReads {
  std::vector<Schedule> schedules;
  std::optional<Instant> applied_at;
};
using KeptStatusReads = KeptFor<std::shared_ptr<const StatusReads>>;

}  // namespace quellin::pipe
