// Reading and replacing whole files, behind an interface so that code which
// must survive failing writes can be tested with a file system that fails on
// demand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"

namespace quellin {

struct ReplaceOptions {
  // Name of the temporary file, made in the target's own folder so that the
  // final rename never crosses file systems. Empty: "." + name + ".tmp".
  std::string temp_name;
  // Permission bits of the new file, unless it keeps the old file's.
  unsigned mode = 0644;
  // An existing file keeps its mode and owner (for files others own, like
  // the hosts file); off for files of our own whose mode must be `mode`.
  bool keep_mode_and_owner = true;
  // When `path` is a symbolic link, replace the file it leads to (in that
  // file's own folder) and keep the link, instead of putting a regular file
  // in the link's place. For files that others may keep elsewhere and link
  // in, like the hosts file; off for files of our own.
  bool through_link = false;
};

// The whole content of a file.
Result<std::string, IoError> read_file(const std::filesystem::path& path);

// Replaces `path` with `content` so that a crash or a failure at any point
// leaves either the old file whole or the new one: the content goes in full
// to a temporary file beside it, is flushed to disk, gets the old file's mode
// and owner, is renamed over the old file, and the folder is flushed. On a
// failure before the rename the temporary file is removed. With
// `through_link`, all of this happens to the link's final target.
Result<void, IoError> replace_file(const std::filesystem::path& path, std::string_view content,
                                   const ReplaceOptions& options = {});

// Creates `path` holding `content` with the permission bits `mode`, unless
// something (a file, a link, a folder) already stands at that name, which is
// then left as it is: true when this call made the file, false when the name
// was taken. The content goes in full to a temporary file beside it, is
// flushed, and is then linked in at the name, which fails when the name is
// taken; so a racing reader, or the next start after a crash, never finds a
// partly written file there.
Result<bool, IoError> create_file_once(const std::filesystem::path& path, std::string_view content,
                                       unsigned mode);

// Makes a new folder inside `parent`, named `prefix` and six random
// characters, with mode 0700: a place of this user alone. The name is
// created afresh (never an existing folder, nor a link someone planted),
// so nothing in it was put there by anyone else.
Result<std::filesystem::path, IoError> make_private_folder(const std::filesystem::path& parent,
                                                           std::string_view prefix);

// The content of a file that holds a secret of this process. Refused unless
// `path` itself (not a symbolic link) is a regular file owned by the
// effective user that grants no access to group or others: anything else
// could have been planted or read by someone else.
Result<std::string, IoError> read_private_file(const std::filesystem::path& path);

// What tells one state of a file from another without reading it: the
// change time moves with every write and cannot be set back by a program.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The file's stamp; a file system that cannot tell gives an error, and
  // the caller reads the file instead.
  virtual Result<FileStamp, IoError> stamp(const std::filesystem::path&) {
    return unexpected(IoError::other("no file stamps here"));
  }

  virtual Result<std::string, IoError> read_file(const std::filesystem::path& path) = 0;
  // As read_file, into `content`, whose memory is used again: for files
  // read over and over, that then cost no more than the copy out of the
  // kernel. On failure `content` holds nothing of the file.
  virtual Result<void, IoError> read_file_into(const std::filesystem::path& path, std::string& content) {
    auto text = read_file(path);
    if (!text) {
      content.clear();
      return unexpected(std::move(text).error());
    }
    content = std::move(*text);
    return {};
  }
  // Whether the file holds exactly `content`: what reading it and comparing
  // would tell, without keeping what was read.
  virtual Result<bool, IoError> holds(const std::filesystem::path& path, std::string_view content) {
    auto text = read_file(path);
    if (!text) return unexpected(std::move(text).error());
    return *text == content;
  }
  virtual Result<void, IoError> replace_file(const std::filesystem::path& path,
                                             std::string_view content,
                                             const ReplaceOptions& options) = 0;
  // A file that does not exist counts as removed.
  virtual Result<void, IoError> remove_file(const std::filesystem::path& path) = 0;
  // Names of the folder's entries, sorted; not_found() when the folder is missing.
  virtual Result<std::vector<std::string>, IoError> list_folder(
      const std::filesystem::path& folder) = 0;
  // Creates the folder and its missing parents (mode 0755 before the umask).
  virtual Result<void, IoError> create_folders(const std::filesystem::path& folder) = 0;
};

// The machine's file system.
class LinuxFileSystem : public FileSystem {
 public:
  Result<FileStamp, IoError> stamp(const std::filesystem::path& path) override;
  Result<std::string, IoError> read_file(const std::filesystem::path& path) override;
  Result<void, IoError> read_file_into(const std::filesystem::path& path, std::string& content) override;
  Result<bool, IoError> holds(const std::filesystem::path& path, std::string_view content) override;
  Result<void, IoError> replace_file(const std::filesystem::path& path, std::string_view content,
                                     const ReplaceOptions& options) override;
  Result<void, IoError> remove_file(const std::filesystem::path& path) override;
  Result<std::vector<std::string>, IoError> list_folder(
      const std::filesystem::path& folder) override;
  Result<void, IoError> create_folders(const std::filesystem::path& folder) override;
};

}  // namespace quellin
