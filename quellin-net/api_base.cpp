#include "quellin-net/api_base.h"

#include <cstdlib>

#include "quellin-core/utf8.h"

namespace quellin {

std::string api_base_url() {
  const char* configured = std::getenv("ORVANE_QUELLIN_API_URL");
  if (configured != nullptr && is_valid_utf8(configured)) return configured;
  return std::string(kBuiltInApiBase);
}

std::string_view trim_base(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return base;
}

}  // namespace quellin
