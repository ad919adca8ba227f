// Where the running program's file is, for registering it as a service.
#pragma once

#include <filesystem>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"

namespace quellin {

// The absolute path of the running program's file, links resolved.
Result<std::filesystem::path, IoError> current_program_path();

}  // namespace quellin
