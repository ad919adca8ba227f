#include "quellin-service/pipe/kept_reply.h"

#include "quellin-core/json/writer.h"

namespace quellin::pipe {

json::Value KeptReply::get(const std::shared_ptr<const ActivePolicy>& active, const Make& make) {
  if (auto kept = kept_.find(active, 0)) return std::move(*kept);
  json::Value data = make(*active);
  auto written = json::prewrite(data);
  if (!written) return data;
  kept_.keep(active, 0, *written);
  return std::move(*written);
}

}  // namespace quellin::pipe
