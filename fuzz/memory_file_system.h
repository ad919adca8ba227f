// Files kept in memory, for harnesses that run code written against the
// FileSystem interface many thousand times a second.
#pragma once

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quellin-platform/file_system.h"

namespace quellin::fuzz {

class MemoryFileSystem : public FileSystem {
 public:
  Result<std::string, IoError> read_file(const std::filesystem::path& path) override {
    auto found = files_.find(path);
    if (found == files_.end()) return unexpected(IoError::from_errno(ENOENT));
    return found->second;
  }
  Result<void, IoError> replace_file(const std::filesystem::path& path, std::string_view content,
                                     const ReplaceOptions&) override {
    files_[path] = std::string(content);
    return {};
  }
  Result<void, IoError> remove_file(const std::filesystem::path& path) override {
    files_.erase(path);
    return {};
  }
  Result<std::vector<std::string>, IoError> list_folder(const std::filesystem::path& folder) override {
    std::vector<std::string> names;
    for (const auto& [path, content] : files_) {
      if (path.parent_path() == folder) names.push_back(path.filename().string());
    }
    return names;
  }
  Result<void, IoError> create_folders(const std::filesystem::path&) override { return {}; }

 private:
  std::map<std::filesystem::path, std::string> files_;
};

}  // namespace quellin::fuzz
