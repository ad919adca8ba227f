#include "quellin-platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "quellin-platform/unique_fd.h"

namespace quellin {
namespace {

IoError last_error() { return IoError::from_errno(errno); }

Result<void, IoError> fsync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return unexpected(last_error());
  if (::fsync(fd.get()) != 0) return unexpected(last_error());
  return {};
}

// Writes the temporary file completely and gives it its final mode and
// owner: those of `old` when given, else `new_mode` and ours.
Result<void, IoError> write_temp(const std::filesystem::path& temp, std::string_view content,
                                 const struct stat* old, unsigned new_mode) {
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return unexpected(last_error());
  if (auto written = write_all(fd.get(), content); !written) return written;
  if (old != nullptr) {
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) return unexpected(last_error());
    // Changing the owner clears set-id bits, so the mode is set after it.
    if ((now.st_uid != old->st_uid || now.st_gid != old->st_gid) &&
        ::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
      return unexpected(last_error());
    }
  }
  mode_t mode = old != nullptr ? (old->st_mode & 07777) : static_cast<mode_t>(new_mode);
  if (::fchmod(fd.get(), mode) != 0) return unexpected(last_error());
  if (::fsync(fd.get()) != 0) return unexpected(last_error());
  if (fd.close() != 0) return unexpected(last_error());
  return {};
}

// Reads from the descriptor until its end; `size_hint` only reserves room.
Result<std::string, IoError> read_all(int fd, off_t size_hint) {
  std::string content;
  if (size_hint > 0) content.reserve(static_cast<size_t>(size_hint));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(last_error());
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

}  // namespace

Result<std::string, IoError> read_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return unexpected(last_error());
  struct stat st {};
  return read_all(fd.get(), ::fstat(fd.get(), &st) == 0 ? st.st_size : 0);
}

Result<std::string, IoError> read_private_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP) return unexpected(IoError::other(fmt::format("{} is a symbolic link", path.string())));
    return unexpected(last_error());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return unexpected(last_error());
  if (!S_ISREG(st.st_mode)) {
    return unexpected(IoError::other(fmt::format("{} is not a regular file", path.string())));
  }
  if (st.st_uid != ::geteuid()) {
    return unexpected(IoError::other(fmt::format("{} is owned by another user", path.string())));
  }
  if ((st.st_mode & 077) != 0) {
    return unexpected(IoError::other(
        fmt::format("{} is open to other users (mode {:04o})", path.string(), st.st_mode & 07777)));
  }
  return read_all(fd.get(), st.st_size);
}

Result<bool, IoError> create_file_once(const std::filesystem::path& path, std::string_view content,
                                       unsigned mode) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  // mkostemp makes the temporary file under a fresh name with O_EXCL and
  // mode 0600, so nothing planted at a guessable name is written through.
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return unexpected(last_error());
  auto fail = [&temp](IoError error) -> Result<bool, IoError> {
    ::unlink(temp.c_str());
    return unexpected(std::move(error));
  };
  if (auto written = write_all(fd.get(), content); !written) return fail(written.error());
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return fail(last_error());
  if (::fsync(fd.get()) != 0) return fail(last_error());
  if (fd.close() != 0) return fail(last_error());

  // link, unlike rename, never replaces what stands at the name.
  bool made = ::link(temp.c_str(), path.c_str()) == 0;
  if (!made && errno != EEXIST) return fail(last_error());
  ::unlink(temp.c_str());
  if (!made) return false;
  if (auto flushed = fsync_folder(folder); !flushed) return unexpected(flushed.error());
  return true;
}

Result<std::filesystem::path, IoError> make_private_folder(const std::filesystem::path& parent,
                                                           std::string_view prefix) {
  // mkdtemp creates the folder with mode 0700 under a fresh name and fails
  // rather than reuse anything that stands there.
  std::string name = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) return unexpected(last_error());
  return std::filesystem::path(name);
}

namespace {

// The file that `path` finally leads to when it is a symbolic link, else
// `path` itself.
Result<std::filesystem::path, IoError> link_target(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return unexpected(last_error());
  std::filesystem::path target(resolved);
  std::free(resolved);
  return target;
}

}  // namespace

Result<void, IoError> replace_file(const std::filesystem::path& link_or_file, std::string_view content,
                                   const ReplaceOptions& options) {
  auto resolved = options.through_link ? link_target(link_or_file) : link_or_file;
  if (!resolved) return unexpected(std::move(resolved).error());
  const std::filesystem::path& path = *resolved;
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path temp =
      folder / (options.temp_name.empty() ? "." + path.filename().string() + ".tmp"
                                          : options.temp_name);

  struct stat old {};
  bool had_old = ::stat(path.c_str(), &old) == 0;
  if (!had_old && errno != ENOENT) return unexpected(last_error());

  // A temporary file left by an earlier crash is stale; creating ours with
  // O_EXCL afterwards also refuses to write through a planted link.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return unexpected(last_error());

  bool keep = had_old && options.keep_mode_and_owner;
  auto written = write_temp(temp, content, keep ? &old : nullptr, options.mode);
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    IoError error = last_error();
    ::unlink(temp.c_str());
    return unexpected(std::move(error));
  }
  return fsync_folder(folder);
}

Result<FileStamp, IoError> LinuxFileSystem::stamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return unexpected(IoError::from_errno(errno));
  auto nanos = [](const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(time.tv_nsec);
  };
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_size), nanos(info.st_mtim), nanos(info.st_ctim)};
}

Result<std::string, IoError> LinuxFileSystem::read_file(const std::filesystem::path& path) {
  return quellin::read_file(path);
}

Result<void, IoError> LinuxFileSystem::read_file_into(const std::filesystem::path& path, std::string& content) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    content.clear();
    return unexpected(last_error());
  }
  // Sized as the file says, which keeps the memory (and skips filling it)
  // when the file has the size it had the last time; a file that grows
  // meanwhile is read on to its end all the same.
  content.resize(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
  auto failed = [&content] {
    IoError error = last_error();
    content.clear();
    return unexpected(std::move(error));
  };
  std::size_t filled = 0;
  while (filled < content.size()) {
    ssize_t n = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed();
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  content.resize(filled);
  if (filled < static_cast<std::size_t>(std::max<off_t>(st.st_size, 0))) return {};
  char more[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), more, sizeof more);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed();
    if (n == 0) return {};
    content.append(more, static_cast<std::size_t>(n));
  }
}

Result<bool, IoError> LinuxFileSystem::holds(const std::filesystem::path& path, std::string_view content) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return unexpected(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return unexpected(last_error());
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) != content.size()) return false;
  // Compared a piece at a time as it is read: the piece stays in the
  // processor's cache, and the file is never held whole. Large pieces,
  // since each read is a system call; kept for the thread's next call.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kPiece);
  char* piece = buffer.get();
  std::size_t at = 0;
  for (;;) {
    ssize_t n = ::read(fd.get(), piece, kPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected(last_error());
    if (n == 0) return at == content.size();
    const auto got = static_cast<std::size_t>(n);
    if (got > content.size() - at || std::memcmp(piece, content.data() + at, got) != 0) return false;
    at += got;
  }
}

Result<void, IoError> LinuxFileSystem::replace_file(const std::filesystem::path& path,
                                                    std::string_view content,
                                                    const ReplaceOptions& options) {
  return quellin::replace_file(path, content, options);
}

Result<void, IoError> LinuxFileSystem::remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return unexpected(last_error());
  return {};
}

Result<std::vector<std::string>, IoError> LinuxFileSystem::list_folder(
    const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return unexpected(last_error());
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int error = errno;
  ::closedir(dir);
  if (error != 0) return unexpected(IoError::from_errno(error));
  std::sort(names.begin(), names.end());
  return names;
}

Result<void, IoError> LinuxFileSystem::create_folders(const std::filesystem::path& folder) {
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    if (::mkdir(built.c_str(), 0755) == 0 || errno == EEXIST) continue;
    return unexpected(last_error());
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return unexpected(last_error());
  if (!S_ISDIR(st.st_mode)) return unexpected(IoError::from_errno(ENOTDIR));
  return {};
}

}  // namespace quellin
