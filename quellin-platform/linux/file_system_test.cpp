/*
 * Runs the file functions on real files in a temporary folder and checks the content, modes,
 * owners and leftover names they produce. Failures are provoked by real means: a lowered file-size
 * limit, missing folders, symbolic links at the names used. Some tests change state of the whole
 * process (the umask, the size limit, the handling of a signal) and restore it before they check
 * results, so they must not share a process with tests running at the same time. Steps that need
 * files of a foreign owner run only as root.
 */
#include "quellin-platform/file_system.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quellin-platform/file_lock.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin {
namespace {

// Goes through a stream instead of replace_file, so the starting state does not depend on the code
// under test. The temporary stream closes at the end of the statement, before the test goes on.
void write_plain(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A failed read is recorded and an empty string returned: ASSERT macros cannot be used in a
// function that returns a value.
std::string read_plain(const std::filesystem::path& path) {
  auto content = read_file(path);
  EXPECT_TRUE(content.has_value()) << path;
  return content ? *content : std::string();
}

struct stat stat_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// Lets a test push the file-size limit down so that a write fails part-way,
// as on a full disk, and puts everything back afterwards.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Passing the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_;
    // Only the soft limit goes down. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  struct rlimit old_ {};
  sighandler_t old_handler_;
};

class FileSystemTest : public ::testing::Test {
 protected:
  testing::TempFolder dir_;
  // Built from dir_, so it must be declared after it. This is only a path; nothing stands there
  // until a test writes it.
  std::filesystem::path file_ = dir_ / "hosts";
};

TEST_F(FileSystemTest, ReplaceWritesNewContentAndLeavesNoTemporaryFile) {
  write_plain(file_, "old\n");
  ASSERT_TRUE(replace_file(file_, "new content\n", {.temp_name = "hosts.orvanetmp"}));
  EXPECT_EQ(read_plain(file_), "new content\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "hosts.orvanetmp"));
  LinuxFileSystem fs;
  // Listing the whole folder catches a leftover under any name, not just the one asked for.
  EXPECT_EQ(*fs.list_folder(dir_.path()), std::vector<std::string>{"hosts"});
}

TEST_F(FileSystemTest, ReplaceKeepsModeAndOwnerOfTheOldFile) {
  write_plain(file_, "old\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  bool root = ::geteuid() == 0;
  if (root) {
    // The user and group ids differ, so mixing up the two would show.
    ASSERT_EQ(::chown(file_.c_str(), 4321, 8765), 0);
  }

  ASSERT_TRUE(replace_file(file_, "new\n"));
  struct stat st = stat_of(file_);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
  }
}

TEST_F(FileSystemTest, ReplaceGivesANewFileTheRequestedModeWhateverTheUmask) {
  // Under this mask a plain open with mode 0644 would give 0600. The expected 0644 comes from the
  // fchmod in write_temp, which the umask does not affect.
  mode_t old_mask = ::umask(077);
  ReplaceOptions options;
  options.mode = 0644;
  auto replaced = replace_file(file_, "x", options);
  ::umask(old_mask);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(stat_of(file_).st_mode & 07777, 0644u);
}

TEST_F(FileSystemTest, ReplaceCanResetTheModeOfAnOwnFile) {
  write_plain(file_, "old\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);
  ReplaceOptions options;
  options.mode = 0644;
  // The old file's 0600 is now ignored, and options.mode applies as it would for a new file.
  options.keep_mode_and_owner = false;
  ASSERT_TRUE(replace_file(file_, "new\n", options));
  EXPECT_EQ(stat_of(file_).st_mode & 07777, 0644u);
}

TEST_F(FileSystemTest, AFailedWritePartWayLeavesTheOldFileWhole) {
  std::string old_content = "127.0.0.1 localhost\n# user line\n";
  write_plain(file_, old_content);
  std::string big(1 << 20, 'x');
  Result<void, IoError> replaced;
  {
    // The 1 MiB of content passes this limit after 4096 bytes, so the failure comes with the
    // temporary file partly written. The block ends the limit before the checks.
    FileSizeLimit limit(4096);
    replaced = replace_file(file_, big, {.temp_name = "hosts.orvanetmp"});
  }
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().code, EFBIG);
  EXPECT_EQ(read_plain(file_), old_content);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "hosts.orvanetmp"));
}

TEST_F(FileSystemTest, ReplaceNeverWritesThroughALinkAtTheTemporaryName) {
  write_plain(file_, "old\n");
  write_plain(dir_ / "victim", "precious\n");
  // This is the name replace_file builds for "hosts" when no temp_name is given. It unlinks the
  // link itself, then creates its own file there.
  std::filesystem::create_symlink(dir_ / "victim", dir_ / ".hosts.tmp");
  ASSERT_TRUE(replace_file(file_, "new\n"));
  EXPECT_EQ(read_plain(dir_ / "victim"), "precious\n");
  EXPECT_EQ(read_plain(file_), "new\n");
}

TEST_F(FileSystemTest, ReplaceInAMissingFolderFailsWithTheSystemError) {
  // The missing target alone is no error, since ENOENT there just means there is no old file. The
  // failure comes from creating the temporary file.
  auto replaced = replace_file(dir_ / "missing" / "hosts", "x");
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().not_found());
}

TEST_F(FileSystemTest, ReadReportsAMissingFile) {
  auto content = read_file(file_);
  ASSERT_FALSE(content);
  EXPECT_TRUE(content.error().not_found());
  EXPECT_EQ(content.error().text, "No such file or directory (os error 2)");
}

TEST_F(FileSystemTest, ReadingIntoAKeptBufferGivesTheWholeFileWhateverItHeldBefore) {
  LinuxFileSystem files;
  std::string buffer;
  // Larger, smaller and equal in size to what the buffer held last.
  for (const std::string& content : {std::string(300000, 'a'), std::string("short\n"), std::string("other\n"),
                                    std::string()}) {
    write_plain(file_, content);
    ASSERT_TRUE(files.read_file_into(file_, buffer));
    EXPECT_EQ(buffer, content);
  }
  // A file whose size tells nothing of its content is read to its end.
  ASSERT_TRUE(files.read_file_into("/proc/self/status", buffer));
  // Files under /proc report size 0, so the content arrives through the second loop of
  // read_file_into, which appends until the end.
  EXPECT_NE(buffer.find("Name:"), std::string::npos);
  auto missing = files.read_file_into(dir_ / "missing", buffer);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  // A failure empties the buffer, so content of an earlier file cannot be taken for this one's.
  EXPECT_TRUE(buffer.empty());
}

TEST_F(FileSystemTest, HoldsComparesEveryByteOfTheFile) {
  LinuxFileSystem files;
  // At 3 MiB and 4 bytes the file needs at least four reads of the 1 MiB piece, so a changed last
  // byte shows only after several equal pieces.
  const std::string content = std::string(3 << 20, 'x') + "end\n";
  write_plain(file_, content);
  struct Case {
    const char* name;
    std::string wanted;
    bool same;
  };
  // These two variants keep the length, so the size check cannot settle them and the bytes must be
  // compared.
  std::string last_byte = content;
  last_byte.back() = '\r';
  std::string first_byte = content;
  first_byte.front() = 'y';
  const Case cases[] = {
      {"the same", content, true},
      {"last byte differs", last_byte, false},
      {"first byte differs", first_byte, false},
      {"shorter", content.substr(0, content.size() - 1), false},
      {"longer", content + "x", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    auto same = files.holds(file_, c.wanted);
    ASSERT_TRUE(same) << c.name;
    EXPECT_EQ(*same, c.same) << c.name;
  }
  // An empty wanted content still gives an error here: a missing file is not the same as an empty
  // one.
  auto missing = files.holds(dir_ / "missing", "");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
}

TEST_F(FileSystemTest, FoldersAreListedSortedCreatedAndFilesRemoved) {
  LinuxFileSystem fs;
  auto nested = dir_ / "a" / "b" / "c";
  ASSERT_TRUE(fs.create_folders(nested));
  ASSERT_TRUE(fs.create_folders(nested));  // already there
  write_plain(nested / "z.json", "{}");
  write_plain(nested / "a.json", "{}");
  EXPECT_EQ(*fs.list_folder(nested), (std::vector<std::string>{"a.json", "z.json"}));

  ASSERT_TRUE(fs.remove_file(nested / "a.json"));
  ASSERT_TRUE(fs.remove_file(nested / "a.json"));  // already gone
  EXPECT_EQ(*fs.list_folder(nested), std::vector<std::string>{"z.json"});

  auto missing = fs.list_folder(dir_ / "none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
  // mkdir on z.json gives EEXIST and is passed over; the next one, for "sub", then fails because
  // its parent is no folder.
  EXPECT_FALSE(fs.create_folders(nested / "z.json" / "sub"));  // a file stands in the way
}

TEST_F(FileSystemTest, CreateOnceMakesTheFileWithItsModeAndNeverReplacesWhatStandsThere) {
  // A zero umask removes no bits, so the 0600 seen below is the function's own doing.
  mode_t old_mask = ::umask(0);
  auto made = create_file_once(file_, "first", 0600);
  ::umask(old_mask);
  ASSERT_TRUE(made);
  EXPECT_TRUE(*made);
  EXPECT_EQ(read_plain(file_), "first");
  EXPECT_EQ(stat_of(file_).st_mode & 07777, 0600u);

  auto again = create_file_once(file_, "second", 0600);
  // A taken name is a successful result holding false, not an error.
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(read_plain(file_), "first");

  // A link at the name is taken too: nothing is written through it.
  write_plain(dir_ / "victim", "precious");
  std::filesystem::create_symlink(dir_ / "victim", dir_ / "link");
  auto linked = create_file_once(dir_ / "link", "secret", 0600);
  ASSERT_TRUE(linked);
  EXPECT_FALSE(*linked);
  EXPECT_EQ(read_plain(dir_ / "victim"), "precious");

  // No temporary file is left behind in either case.
  LinuxFileSystem fs;
  EXPECT_EQ(*fs.list_folder(dir_.path()), (std::vector<std::string>{"hosts", "link", "victim"}));
  EXPECT_FALSE(create_file_once(dir_ / "missing" / "key", "x", 0600));
}

TEST_F(FileSystemTest, APrivateFolderIsNewAndOnlyOurs) {
  mode_t old_mask = ::umask(0);
  auto first = make_private_folder(dir_.path(), "update-");
  auto second = make_private_folder(dir_.path(), "update-");
  ::umask(old_mask);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  // The same prefix twice must still give two folders, as the ending is chosen afresh for each
  // call.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->parent_path(), dir_.path());
  EXPECT_TRUE(first->filename().string().starts_with("update-"));
  const struct stat st = stat_of(*first);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  auto missing = make_private_folder(dir_ / "missing", "update-");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
}

TEST_F(FileSystemTest, RacingCreatorsAllSeeOneWholeFile) {
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      std::string mine(4096, static_cast<char>('a' + i));
      // This tests the Result, not the bool in it: a thread that lost the race goes on to read the
      // winner's file. Each thread writes only its own element of `seen`, so no lock is needed.
      if (!create_file_once(file_, mine, 0600)) return;
      auto content = read_file(file_);
      if (content) seen[i] = *content;
    });
  }
  for (auto& thread : threads) thread.join();
  std::string winner = read_plain(file_);
  EXPECT_EQ(winner.size(), 4096u);
  // The file gets its name only once complete, so no thread may see a part of it. A thread that
  // failed left an empty string, which does not match either.
  for (const auto& content : seen) EXPECT_EQ(content, winner);
}

TEST_F(FileSystemTest, APrivateFileIsReadOnlyWhenNobodyElseCouldHaveTouchedIt) {
  write_plain(file_, "secret");
  ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);
  EXPECT_EQ(*read_private_file(file_), "secret");

  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  auto open_to_group = read_private_file(file_);
  ASSERT_FALSE(open_to_group);
  EXPECT_EQ(open_to_group.error().text, file_.string() + " is open to other users (mode 0640)");
  // Back to an acceptable mode, so that the link is the only reason for the next refusal.
  ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);

  std::filesystem::create_symlink(file_, dir_ / "link");
  auto linked = read_private_file(dir_ / "link");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().text, (dir_ / "link").string() + " is a symbolic link");

  // A folder can be opened for reading, and this one has our owner and a private mode, so only the
  // file type check can refuse it.
  ASSERT_EQ(::mkdir((dir_ / "folder").c_str(), 0700), 0);
  auto folder = read_private_file(dir_ / "folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text, (dir_ / "folder").string() + " is not a regular file");

  EXPECT_TRUE(read_private_file(dir_ / "missing").error().not_found());

  if (::geteuid() == 0) {
    // Root can still open the file and its mode is still 0600, which leaves the owner check to
    // refuse it.
    ASSERT_EQ(::chown(file_.c_str(), 4321, 4321), 0);
    auto foreign = read_private_file(file_);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().text, file_.string() + " is owned by another user");
  }
}

TEST_F(FileSystemTest, LockIsExclusiveUntilReleased) {
  auto lock_path = dir_ / "hosts.lock";
  // flock works per open file, so a second descriptor in this process stands
  // in for another process.
  auto try_other = [&] {
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
    int rc = ::flock(fd, LOCK_EX | LOCK_NB);
    ::close(fd);
    return rc == 0;
  };
  {
    auto lock = FileLock::acquire(lock_path);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(try_other());
    // Moving hands over the descriptor without closing it, so the lock must hold on without a gap.
    FileLock moved = std::move(*lock);
    EXPECT_FALSE(try_other());
  }
  EXPECT_TRUE(try_other());
  EXPECT_TRUE(FileLock::acquire(lock_path));
  // Acquiring creates a missing lock file but not the folder it belongs in.
  EXPECT_FALSE(FileLock::acquire(dir_ / "missing" / "hosts.lock"));
}

}  // namespace
}  // namespace quellin
