#include "quellin-service/pipe/error_body.h"

namespace quellin::pipe {

ErrorBody error_body(std::string_view code, std::string_view message) {
  return ErrorBody{std::string(code), std::string(message)};
}

}  // namespace quellin::pipe
