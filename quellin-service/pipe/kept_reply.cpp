#include "quellin-service/pipe/kept_reply.h"

#include "quellin-core/json/writer.h"

namespace quellin::pipe {

json::Value KeptReply::get(const std::shared_ptr<const ActivePolicy>& active, const Make& make) {
  std::lock_guard lock(mutex_);
  const bool same = !made_for_.owner_before(active) && !active.owner_before(made_for_);
  if (same && written_.kind() == json::Kind::Written) return written_;
  json::Value data = make(*active);
  auto written = json::prewrite(data);
  if (!written) {
    made_for_.reset();
    written_ = json::Value();
    return data;
  }
  made_for_ = active;
  written_ = std::move(*written);
  return written_;
}

}  // namespace quellin::pipe
