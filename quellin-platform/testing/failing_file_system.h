// The machine's file system, except that chosen operations on chosen paths
// fail with a chosen error: for tests of what happens when a write, a
// removal or a read goes wrong part-way.
#pragma once

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "quellin-platform/file_system.h"

namespace quellin::testing {

class FailingFileSystem : public LinuxFileSystem {
 public:
  enum class Op { Read, Replace, Remove, List, CreateFolders };

  // From now on `op` on exactly `path` fails with `code`.
  void fail(Op op, const std::filesystem::path& path, int code = EACCES) {
    failures_[{op, path}] = code;
  }
  void heal() { failures_.clear(); }

  Result<std::string, IoError> read_file(const std::filesystem::path& path) override {
    if (auto error = failure(Op::Read, path)) return unexpected(*error);
    return LinuxFileSystem::read_file(path);
  }
  Result<void, IoError> read_file_into(const std::filesystem::path& path, std::string& content) override {
    if (auto error = failure(Op::Read, path)) {
      content.clear();
      return unexpected(*error);
    }
    return LinuxFileSystem::read_file_into(path, content);
  }
  Result<bool, IoError> holds(const std::filesystem::path& path, std::string_view content) override {
    if (auto error = failure(Op::Read, path)) return unexpected(*error);
    return LinuxFileSystem::holds(path, content);
  }
  Result<void, IoError> replace_file(const std::filesystem::path& path, std::string_view content,
                                     const ReplaceOptions& options) override {
    if (auto error = failure(Op::Replace, path)) return unexpected(*error);
    return LinuxFileSystem::replace_file(path, content, options);
  }
  Result<void, IoError> remove_file(const std::filesystem::path& path) override {
    if (auto error = failure(Op::Remove, path)) return unexpected(*error);
    return LinuxFileSystem::remove_file(path);
  }
  Result<std::vector<std::string>, IoError> list_folder(const std::filesystem::path& folder) override {
    if (auto error = failure(Op::List, folder)) return unexpected(*error);
    return LinuxFileSystem::list_folder(folder);
  }
  Result<void, IoError> create_folders(const std::filesystem::path& folder) override {
    if (auto error = failure(Op::CreateFolders, folder)) return unexpected(*error);
    return LinuxFileSystem::create_folders(folder);
  }

 private:
  std::optional<IoError> failure(Op op, const std::filesystem::path& path) const {
    auto found = failures_.find({op, path});
    if (found == failures_.end()) return std::nullopt;
    return IoError::from_errno(found->second);
  }

  std::map<std::pair<Op, std::filesystem::path>, int> failures_;
};

}  // namespace quellin::testing
