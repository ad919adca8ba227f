// Reply data that follows from the active policy alone, written once for
// each policy the store compiles and sent as that text for as long as the
// store gives the same policy: enforcement.get's pattern list runs to
// megabytes, and building and writing it on every request cost far more
// than sending it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "quellin-core/json/value.h"
#include "quellin-service/store/store.h"

namespace quellin::pipe {

class KeptReply {
 public:
  using Make = std::function<json::Value(const ActivePolicy&)>;

  // The data `make` gives for `active`, written (json::Kind::Written). It
  // is made again only when `active` is not the very policy the kept text
  // was made for; the store hands out a new one whenever anything it
  // depends on changed. Data that cannot be written (text that is not
  // UTF-8) is given as it is and not kept, so that the reply fails as it
  // would have.
  json::Value get(const std::shared_ptr<const ActivePolicy>& active, const Make& make);

 private:
  std::mutex mutex_;
  // Weak, so that the kept text does not keep an old policy alive; while
  // it exists its control block cannot be reused by a newer policy.
  std::weak_ptr<const ActivePolicy> made_for_;
  json::Value written_;
};

}  // namespace quellin::pipe
