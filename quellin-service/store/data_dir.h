// The service data folder: the database, the logs folder and the hosts-file
// backup live in it.
#pragma once

#include <filesystem>

namespace quellin {

// $ProgramData/OrvaneQuellin when ProgramData is set (its value used as it
// is), else /var/lib/orvanequellin; either taken under ORVANE_QUELLIN_ROOT
// when that is set. Does not create the folder.
std::filesystem::path data_dir();

}  // namespace quellin
