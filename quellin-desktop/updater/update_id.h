// The update id: a random identifier of this installation, sent with every
// update request so that the server can tell installations apart without
// knowing anything else about them. Kept in the file `update_id` of the
// desktop data folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace quellin {

// The stored id when the file holds one (white space around it is dropped;
// 8 to 64 ASCII letters, digits or "-"); otherwise a new ULID from
// `new_id`, written as the file's whole content. A failed write is ignored:
// the new id is used all the same, and the next call makes another.
std::string load_update_id(const std::filesystem::path& data_dir, const std::function<std::string()>& new_id);

// As above with a fresh ULID from the system clock and random source.
std::string load_update_id(const std::filesystem::path& data_dir);

}  // namespace quellin
