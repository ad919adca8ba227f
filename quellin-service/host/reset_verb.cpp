/*
 * Lifts enforcement by hand through clear_all in Reset mode, refusing with exit code 1 unless
 * elevated, and prints how many host entries remain.
 */
#include <iostream>
#include <memory>

#include "quellin-service/host/service_parts.h"
#include "quellin-service/host/verbs.h"
#include "quellin-service/log/logger.h"
#include "quellin-service/log/stdout_sink.h"
#include "quellin-service/runtime/elevation.h"

namespace quellin {

int reset_verb() {
  log::ScopedSink sink(std::make_shared<log::StdoutSink>());
  if (!is_elevated()) {
    std::cerr << "Emergency reset must run elevated (right-click > Run as administrator).\n";
    return 1;
  }
  auto live_refresh = make_live_refresh();
  auto remaining = clear_all(ClearMode::Reset, clear_parts(live_refresh));
  // Settled before the result is looked at, so a failed clear waits for its refreshes too.
  settle_live_refresh(std::move(live_refresh));
  if (!remaining) return fail(remaining.error().text());
  std::cout << "Emergency reset done. " << *remaining << " host entries remain (strict sessions, if any).\n";
  return 0;
}

}  // namespace quellin
