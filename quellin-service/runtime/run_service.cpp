#include "quellin-service/runtime/run_service.h"

#include "quellin-service/account/account_store.h"
#include "quellin-service/log/logger.h"

namespace quellin {

StoreResult<void> run_service(Notify& stop_signal, BackgroundTasks& tasks, const RunServiceParts& parts) {
  auto opened = parts.open_store();
  if (!opened) return unexpected(std::move(opened).error());
  auto store = std::make_shared<SharedStore>(std::move(*opened));
  const bool elevated = parts.is_elevated();

  auto context = std::make_shared<pipe::PipeContext>();
  context->store = store;
  context->reevaluate = std::make_shared<Notify>();
  context->sync_now = std::make_shared<Notify>();
  context->elevated = elevated;
  {
    // A store that cannot be read here may hold one: sync.now wakes then.
    auto account = store->lock()->get_state(kAccountStateKey);
    context->account_stored = !account || account->has_value();
  }

  Tick tick = parts.build_engine(store, elevated);
  store->lock()->audit("service.start", elevated ? "elevated=true" : "elevated=false");
  if (parts.start_background) parts.start_background(context, tasks);

  for (;;) {
    const std::size_t hosts = tick();
    log::debug(kServiceTarget, "tick", {{"hosts", hosts}});
    // A signal that came during the tick is waiting as a permit, so any
    // number of reevaluate signals then give exactly one more tick.
    const std::size_t woken_by = wait_first(kTickPause, {context->reevaluate.get(), &stop_signal}, parts.wait);
    if (woken_by == 2) break;
  }
  store->lock()->audit("service.stop", "");
  return {};
}

}  // namespace quellin
