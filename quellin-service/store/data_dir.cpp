/*
 * Works out the service data folder from the environment on each call, keeping no copy, and hands
 * either choice to system_path.
 */
#include "quellin-service/store/data_dir.h"

#include <cstdlib>
#include <string>

#include "quellin-platform/system_path.h"

namespace quellin {

std::filesystem::path data_dir() {
  if (const char* program_data = std::getenv("ProgramData"); program_data != nullptr) {
    return system_path((std::filesystem::path(program_data) / "OrvaneQuellin").string());
  }
  return system_path("/var/lib/orvanequellin");
}

}  // namespace quellin
