#include "quellin-service/pipe/kept_reply.h"

#include "quellin-core/json/writer.h"

namespace quellin::pipe {

json::Value KeptReply::get(const std::shared_ptr<const ActivePolicy>& active, const Make& make) {
  if (auto kept = kept_.find(active, 0)) return std::move(*kept);
  json::Value data = make(*active);
  auto written = json::prewrite(data);
  if (!written) return data;
  kept_.keep(active, 0, *written);
  ++made_;
  return std::move(*written);
}

std::optional<json::Value> KeptRowsReply::find(const RowsVersion& rows) {
  std::lock_guard lock(mutex_);
  if (!rows_ || *rows_ != rows) return std::nullopt;
  return data_;
}

json::Value KeptRowsReply::keep(const RowsVersion& rows, json::Value data) {
  auto written = json::prewrite(data);
  if (!written) return data;
  std::lock_guard lock(mutex_);
  rows_ = rows;
  data_ = *written;
  ++made_;
  return std::move(*written);
}

}  // namespace quellin::pipe
