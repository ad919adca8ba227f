#include "quellin-service/runtime/clear_all.h"

namespace quellin {

StoreResult<std::size_t> clear_all(ClearMode mode, const ClearParts& parts) {
  auto opened = parts.open_store();
  if (!opened) return unexpected(std::move(opened).error());
  auto store = std::make_shared<SharedStore>(std::move(*opened));
  const Instant now = parts.now();
  {
    auto locked = store->lock();
    auto running = locked->active_sessions(now);
    for (const Session& session : running ? *running : std::vector<Session>{}) {
      if (mode == ClearMode::Reset && session.strict) continue;
      (void)locked->end_session(session.id, EndReason::Stopped);
    }
    locked->audit(mode == ClearMode::Reset ? "emergency.reset" : "uninstall.clear", "");
  }
  Tick tick = parts.build_engine(store);
  return tick();
}

}  // namespace quellin
