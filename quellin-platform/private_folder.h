// A folder of root's alone: the service's data folder holds the account
// text, the audit log and every list name, none of which other accounts of
// the machine may read.
#pragma once

#include <filesystem>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"

namespace quellin {

// Sets `folder` to mode 0700 and everything in it, at any depth, to 0700
// (folders) or 0600 (files), so that a folder made by an older version, or
// files made with the umask's mode, are closed too. Links are not followed
// and neither they nor sockets or devices are changed, nor files that
// another account owns or that have another name (a hard link) elsewhere;
// an entry that goes away meanwhile is passed over. The first other failure is returned.
// Files are changed by path, never opened, so that a database this process
// has open keeps its locks.
Result<void, IoError> make_folder_private(const std::filesystem::path& folder);

}  // namespace quellin
