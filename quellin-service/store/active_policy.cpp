// The policy of the running sessions, compiled once for as long as nothing
// it depends on changes.
#include "quellin-service/store/store.h"

namespace quellin {

StoreResult<std::shared_ptr<const ActivePolicy>> Store::active_policy(Instant now) {
  auto version = db_.data_version();
  if (!version) return unexpected(std::move(version).error());
  const std::uint64_t changes = db_.watched_changes();
  if (policy_memo_ && policy_memo_->changes == changes && policy_memo_->data_version == *version &&
      policy_memo_->from <= now && (!policy_memo_->until || now < *policy_memo_->until)) {
    return policy_memo_->value;
  }
  policy_memo_.reset();

  auto sessions = active_sessions(now);
  if (!sessions) return unexpected(std::move(sessions).error());
  auto lists = list_blocklists();
  if (!lists) return unexpected(std::move(lists).error());
  auto active = std::make_shared<ActivePolicy>();
  active->policy = compile_policy(*sessions, *lists, now);
  active->fingerprint = fingerprint_text(policy_fingerprint(active->policy));
  active->sessions = std::move(*sessions);

  // Until the first of these sessions ends, the same sessions run: a
  // session that is not among them has ended or ends before `now`.
  std::optional<Instant> until;
  for (const Session& session : active->sessions) {
    if (!until || session.ends_at < *until) until = session.ends_at;
  }
  policy_memo_ = PolicyMemo{changes, *version, now, until, active};
  return std::shared_ptr<const ActivePolicy>(std::move(active));
}

}  // namespace quellin
