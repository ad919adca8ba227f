// The policy of the running sessions, compiled once for as long as nothing
// it depends on changes.
#include "quellin-service/store/store.h"

namespace quellin {

std::shared_ptr<const ActivePolicy> compile_active_policy(PolicyRead& read) {
  auto active = std::make_shared<ActivePolicy>();
  if (read.same_lists) {
    active->policy = read.same_lists->policy;
    active->fingerprint = read.same_lists->fingerprint;
  } else {
    active->policy = compile_policy(read.sessions, read.lists, read.stamp.at);
    active->fingerprint = fingerprint_text(policy_fingerprint(active->policy));
  }
  active->sessions = std::move(read.sessions);
  return active;
}

// The lists and their items are the first two tables watched.
RowsVersion Store::lists_version(const RowsVersion& rows) const { return {db_.watched_changes(2), rows.data_version}; }

StoreResult<RowsVersion> Store::rows_version() {
  auto version = db_.data_version();
  if (!version) return unexpected(std::move(version).error());
  return RowsVersion{db_.watched_changes(), *version};
}

StoreResult<PolicyRead> Store::read_policy(Instant now) {
  auto rows = rows_version();
  if (!rows) return unexpected(std::move(rows).error());
  PolicyRead read;
  read.stamp = PolicyStamp{*rows, now, lists_version(*rows)};
  if (policy_memo_ && policy_memo_->stamp.rows == *rows && policy_memo_->stamp.at <= now &&
      (!policy_memo_->until || now < *policy_memo_->until)) {
    read.kept = policy_memo_->value;
    return read;
  }
  policy_memo_.reset();

  auto sessions = active_sessions(now);
  if (!sessions) return unexpected(std::move(sessions).error());
  std::set<std::string> ids = running_blocklist_ids(*sessions, now);
  if (lists_memo_ && lists_memo_->lists != read.stamp.lists) lists_memo_.reset();
  // The policy follows from the running lists alone: compile_policy looks
  // at the sessions only to find them.
  if (lists_memo_ && lists_memo_->ids == ids) {
    read.same_lists = lists_memo_->value;
  } else {
    auto lists = policy_lists(ids);
    if (!lists) return unexpected(std::move(lists).error());
    read.lists = std::move(*lists);
  }
  read.sessions = std::move(*sessions);
  return read;
}

void Store::keep_policy(const PolicyStamp& stamp, std::shared_ptr<const ActivePolicy> policy) {
  // Compiled from what the store held then; a change since, here or in
  // another connection, makes it stale before it is kept.
  auto rows = rows_version();
  if (!rows || *rows != stamp.rows) return;
  // Until the first of these sessions ends, the same sessions run: a
  // session that is not among them has ended or ends before the moment.
  std::optional<Instant> until;
  for (const Session& session : policy->sessions) {
    if (!until || session.ends_at < *until) until = session.ends_at;
  }
  std::set<std::string> ids = running_blocklist_ids(policy->sessions, stamp.at);
  // Kept for the next sessions of the same lists; a policy of no lists
  // takes nothing to compile and does not push out one that does.
  if (!ids.empty()) lists_memo_ = ListsMemo{stamp.lists, std::move(ids), policy};
  policy_memo_ = PolicyMemo{stamp, until, std::move(policy)};
}

StoreResult<std::shared_ptr<const ActivePolicy>> Store::active_policy(Instant now) {
  auto read = read_policy(now);
  if (!read) return unexpected(std::move(read).error());
  if (read->kept) return std::move(read->kept);
  auto active = compile_active_policy(*read);
  keep_policy(read->stamp, active);
  return active;
}

}  // namespace quellin
