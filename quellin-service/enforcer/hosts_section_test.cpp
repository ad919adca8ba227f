/*
 * Checks the marked section of the hosts file, first as plain text and then as a real file in a
 * temporary folder. The text tests render host names into section lines and hold two checks
 * against each other: a strict comparison with a rendered body and the line model's reading. The
 * HostsFileTest fixture supplies a hosts path, a data folder path and a file system that can be
 * told to fail; its tests write raw bytes, call read_section, strip_section or write_hosts, and
 * look at content, mode, links and backup. Where a rewrite has to die halfway it runs in a forked
 * child, and the parent inspects what is left.
 */
#include "quellin-service/enforcer/hosts_section.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "quellin-platform/testing/failing_file_system.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/store/store.h"

namespace quellin {
namespace {

using Lines = std::vector<std::string>;
using testing::FailingFileSystem;

const std::string kStart(kSectionStart);
const std::string kEnd(kSectionEnd);

TEST(RenderSectionTest, TwoLinesPerValidNameBetweenTheMarkers) {
  EXPECT_EQ(render_section({}), (Lines{kStart, kEnd}));
  // Each name gives an IPv4 line and then an IPv6 line, in the order given and with its capitals
  // untouched.
  EXPECT_EQ(render_section({"a.example", "B-2.example"}),
            (Lines{kStart, "0.0.0.0 a.example", ":: a.example", "0.0.0.0 B-2.example",
                   ":: B-2.example", kEnd}));
}

TEST(RenderSectionTest, NamesThatCouldBreakTheFileAreNeverWritten) {
  // 249 letters plus the four bytes of ".com" make 253, the longest name accepted; the list below
  // adds one more byte to reach 254 and be refused.
  std::string longest = std::string(249, 'a') + ".com";  // 253 bytes
  const std::string refused[] = {
      "under_score.com", "two words.com", "caf\xc3\xa9.com", "tab\t.com", "new\nline.com",
      "0.0.0.0 evil.com", "#comment", "", longest + "x",
  };
  for (const auto& name : refused) {
    // A refused name is left out without an error, so a list with nothing else in it still renders
    // both markers.
    EXPECT_EQ(render_section({name}), (Lines{kStart, kEnd})) << name;
  }
  // Four lines are the two markers and the two address lines of the one name.
  EXPECT_EQ(render_section({longest}).size(), 4u);
}

TEST(HoldsSectionBodyTest, AnswersTrueOnlyWhereTheLineModelFindsExactlyThoseLines) {
  const Lines hosts = {"a.example", "bad name", "b.example"};
  // The bad name in the middle drops out and its neighbours stay. Unlike render_section, the body
  // comes without markers and as one text in which each line ends in a line feed.
  const std::string body = render_section_body(hosts);
  EXPECT_EQ(body, "0.0.0.0 a.example\n:: a.example\n0.0.0.0 b.example\n:: b.example\n");
  // The body already ends in a line feed, so the end marker starts a line of its own. Nothing
  // follows that marker; the cases add their own ending.
  const std::string section = kStart + "\n" + body + kEnd;
  struct Case {
    std::string text;
    bool holds;
  };
  // A false here does not prove that the section differs. A start marker with a trailing blank is
  // refused, though the line model takes it for a marker; a caller that gets false has to ask
  // section_holds before it calls the section wrong.
  const Case cases[] = {
      {section + "\n", true},
      {section, true},
      {"127.0.0.1 localhost\n" + section + "\n# after\n", true},
      {kStart + "\n" + kEnd + "\n", false},  // another body
      {section + "\n" + section + "\n", false},
      {"x" + section + "\n", false},
      {kStart + " \n" + body + kEnd + "\n", false},  // a marker the writer never writes
      {section + " trailing\n", false},
      {kEnd + "\n" + kStart + "\n" + body, false},
      {"127.0.0.1 localhost\n", false},
      {"caf\xC3\n" + section + "\n", false},  // not UTF-8 before the section
      {section + "\n# caf\xC3\n", false},    // nor after it
      {"caf\xC3\xA9\n" + section + "\n# \xE2\x82\xAC\n", true},
      {section + "\n" + kStart + "\n", false},
      {kEnd + "\n" + section + "\n", false},
      {kStart + "\n" + body + "\n" + kEnd + "\n", false},  // a blank line more
  };
  const Lines rendered = render_section(hosts);
  // Cuts off the first and last line, the markers, because section_of returns what stands between
  // them: here four lines for two valid names.
  const Lines wanted(rendered.begin() + 1, rendered.end() - 1);
  // section_holds answers as the line model does, in every case: a text
  // the writer never writes included.
  std::string crlf;
  // Gives each line of the section a CRLF ending. The line model drops the carriage return with
  // the line feed, so the lines read stay the same while the bytes differ from the body.
  for (char c : section) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Spreads the wanted lines over two sections with a user's line between. The line model joins
  // the sections' lines, so this counts as holding the body although the body appears nowhere in
  // one piece.
  const std::string split = kStart + "\n0.0.0.0 a.example\n:: a.example\n" + kEnd + "\nuser line\n" + kStart +
                            "\n0.0.0.0 b.example\n:: b.example\n" + kEnd + "\n";
  // The last three texts are a section without an end marker, a body without markers, and an
  // unclosed section with one line too many.
  std::vector<std::string> texts = {crlf + "\r\n", split, kStart + "\n" + body, body, kStart + "\n" + body + "x\n"};
  for (const auto& c : cases) {
    EXPECT_EQ(holds_section_body(c.text, body), c.holds) << c.text;
    texts.push_back(c.text);
    if (!c.holds) continue;
    // What the line model reads there is the body's lines.
    auto read = section_of(c.text);
    ASSERT_TRUE(read && *read) << c.text;
    EXPECT_EQ(**read, wanted) << c.text;
  }
  for (const auto& text : texts) {
    auto read = section_of(text);
    auto holds = section_holds(text, body);
    // The answers are compared in three layers: whether the text can be read at all, whether it
    // has a section, and whether the section's lines are the wanted ones. Each layer exists only
    // if the one before it does, hence the early continue.
    ASSERT_EQ(holds.has_value(), read.has_value()) << text;
    if (!read) continue;
    ASSERT_EQ(holds->has_value(), read->has_value()) << text;
    if (*read) {
      EXPECT_EQ(**holds, **read == wanted) << text;
    }
  }
  // Two markers with nothing between them are a section that holds the empty body, which is not
  // the same as having no section.
  EXPECT_TRUE(holds_section_body(kStart + "\n" + kEnd + "\n", render_section_body({})));
  auto empty = section_holds(kStart + "\n" + kEnd + "\n", render_section_body({}));
  ASSERT_TRUE(empty && *empty);
  EXPECT_TRUE(**empty);
}

// Makes the folder of the hosts file but neither the file nor the data folder: one test needs the
// file to be missing, and write_hosts has to create the data folder itself. dir_ must stay
// declared before hosts_ and data_, whose initialisers use it.
class HostsFileTest : public ::testing::Test {
 protected:
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before the next call reads it. It bypasses files_, so a failure set there does not touch
  // the setup.
  void write(const std::string& content) { std::ofstream(hosts_, std::ios::binary) << content; }
  std::string read(const std::filesystem::path& path) { return *files_.read_file(path); }

  testing::TempFolder dir_;
  std::filesystem::path hosts_ = dir_ / "etc" / "hosts";
  std::filesystem::path data_ = dir_ / "var" / "lib" / "orvanequellin";
  FailingFileSystem files_;

  void SetUp() override { std::filesystem::create_directories(hosts_.parent_path()); }
};

TEST_F(HostsFileTest, ReadsAndStripsSectionsByTheLineModel) {
  struct Case {
    const char* name;
    std::string content;
    // nullopt stands for no section at all, an empty list for a section with no lines in it.
    std::optional<Lines> section;
    Lines stripped;
  };
  // An unclosed section runs to the end of the file, so in "start without end" both x and y belong
  // to it and stripping leaves just "a". An end marker with no start opens nothing, yet it is
  // stripped as well.
  const Case cases[] = {
      {"no section", "127.0.0.1 localhost\n# note \n", std::nullopt, {"127.0.0.1 localhost", "# note "}},
      {"LF", "a\n" + kStart + "\n0.0.0.0 x.com\n:: x.com\n" + kEnd + "\nb\n",
       Lines{"0.0.0.0 x.com", ":: x.com"}, {"a", "b"}},
      {"CRLF", "a\r\n" + kStart + "\r\n0.0.0.0 x.com\r\n" + kEnd + "\r\nb\r\n",
       Lines{"0.0.0.0 x.com"}, {"a", "b"}},
      {"no final line feed, lone CR kept", "a\rb\r\nlast", std::nullopt, {"a\rb", "last"}},
      {"empty lines kept", "\n\na\n", std::nullopt, {"", "", "a"}},
      {"marker with trailing blanks", "a\n" + kStart + " \t\nx\n" + kEnd + "  \n", Lines{"x"}, {"a"}},
      {"marker with leading blank is ordinary", " " + kStart + "\nx\n", std::nullopt, {" " + kStart, "x"}},
      {"orphan end marker", "a\n" + kEnd + "\nb\n", std::nullopt, {"a", "b"}},
      {"start without end", "a\n" + kStart + "\nx\ny\n", Lines{"x", "y"}, {"a"}},
      {"two sections", kStart + "\nx\n" + kEnd + "\nmid\n" + kStart + "\ny\n" + kEnd + "\n",
       Lines{"x", "y"}, {"mid"}},
      {"empty section", kStart + "\n" + kEnd + "\n", Lines{}, {}},
      {"empty file", "", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    write(c.content);
    auto section = read_section(files_, hosts_);
    ASSERT_TRUE(section) << c.name;
    EXPECT_EQ(*section, c.section) << c.name;
    auto stripped = strip_section(files_, hosts_);
    ASSERT_TRUE(stripped) << c.name;
    EXPECT_EQ(*stripped, c.stripped) << c.name;
  }
}

TEST_F(HostsFileTest, AnUnreadableFileIsAnIoError) {
  // SetUp made the folder only, so the read fails with ENOENT, error 2.
  auto missing = read_section(files_, hosts_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "io error: No such file or directory (os error 2)");
  EXPECT_FALSE(strip_section(files_, hosts_));

  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8.
  write("a\n\xff\xfe\n");
  auto binary = strip_section(files_, hosts_);
  ASSERT_FALSE(binary);
  EXPECT_EQ(binary.error().text(), "io error: stream did not contain valid UTF-8");
  EXPECT_FALSE(read_section(files_, hosts_));

  // C0 AF is a two-byte form of the one-byte character "/", and ED A0 80 encodes the surrogate
  // U+D800. UTF-8 forbids both, though their lead and continuation bytes look well formed. The
  // next text has valid three-byte and four-byte characters and must pass.
  write("overlong \xc0\xaf and surrogate \xed\xa0\x80\n");
  EXPECT_FALSE(read_section(files_, hosts_));
  write("fine \xe2\x82\xac \xf0\x9f\x98\x80\n");
  EXPECT_TRUE(read_section(files_, hosts_));
}

// The backup is closed to others from the moment it is written, whatever
// mode an older backup had: no start has to mend it first.
TEST_F(HostsFileTest, WriteReplacesTheFileKeepsItsModeAndBacksUpTheOldOne) {
  write("old line\r\n");
  ASSERT_EQ(::chmod(hosts_.c_str(), 0640), 0);
  const std::filesystem::path backup = data_ / "hosts.backup";
  std::filesystem::create_directories(data_);
  std::ofstream(backup, std::ios::binary) << "an older backup\n";
  ASSERT_EQ(::chmod(backup.c_str(), 0644), 0);
  ASSERT_TRUE(write_hosts(files_, hosts_, data_, {"127.0.0.1 localhost", "", "x"}));
  EXPECT_EQ(read(hosts_), "127.0.0.1 localhost\n\nx\n");
  // The backup is a copy byte for byte: it keeps the CRLF, while the new file is written with line
  // feeds.
  EXPECT_EQ(read(backup), "old line\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(hosts_.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permission bits to compare.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(backup.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // An empty list still ends in a line feed, so the file becomes one blank line and not zero
  // bytes. The backup moves on to the content written just before.
  ASSERT_TRUE(write_hosts(files_, hosts_, data_, {}));
  EXPECT_EQ(read(hosts_), "\n");
  EXPECT_EQ(read(data_ / "hosts.backup"), "127.0.0.1 localhost\n\nx\n");
  // The hosts file alone is left in its folder, so no temporary file stays behind.
  EXPECT_EQ(*files_.list_folder(hosts_.parent_path()), Lines{"hosts"});
}

// A user's line that ends in a carriage return keeps it through any number
// of rewrites, as every other byte of the user's lines is kept.
TEST_F(HostsFileTest, LinesEndingInACarriageReturnSurviveRewrites) {
  // One carriage return before a line feed belongs to the line ending and the others to the line,
  // so "a\r\r\n" reads as "a\r". In "last\r" no line feed follows, so the carriage return is
  // content.
  const std::pair<const char*, Lines> cases[] = {
      {"a\r\r\nb\r\n", {"a\r", "b"}},
      {"a\nlast\r", {"a", "last\r"}},
      {"\r\r\r\n", {"\r\r"}},
  };
  for (const auto& [content, user] : cases) {
    SCOPED_TRACE(content);
    write(content);
    // One round would not show a loss. If "a\r" were written with a bare line feed, the next read
    // would take "\r\n" as the ending and return "a".
    for (int rewrite = 0; rewrite < 3; ++rewrite) {
      auto lines = strip_section(files_, hosts_);
      ASSERT_TRUE(lines);
      EXPECT_EQ(*lines, user);
      ASSERT_TRUE(write_hosts(files_, hosts_, data_, *lines));
    }
  }
}

// Some systems keep the hosts file elsewhere and link it in; the link and
// its target must both survive our writes, or the system's own updates of
// the target no longer reach the name that resolvers read.
TEST_F(HostsFileTest, ALinkedHostsFileIsWrittenThroughItsLink) {
  const std::filesystem::path real = dir_ / "run" / "hosts.real";
  struct Case {
    const char* name;
    std::filesystem::path link;  // what the link at the hosts name holds
  };
  // A relative link counts from the folder that holds it, here etc, so both forms lead to the same
  // target.
  const Case cases[] = {
      {"absolute", real},
      {"relative", "../run/hosts.real"},
  };
  std::filesystem::create_directories(real.parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the link left by the round before, not the file it points to.
    std::filesystem::remove(hosts_);
    std::ofstream(real, std::ios::binary) << "127.0.0.1 localhost\n";
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    std::filesystem::create_symlink(c.link, hosts_);

    ASSERT_TRUE(write_hosts(files_, hosts_, data_, {"127.0.0.1 localhost", "0.0.0.0 a.example"}));
    // The second write shows that the link still works after the first, and that the backup takes
    // the target's content: it must hold the a.example line.
    ASSERT_TRUE(write_hosts(files_, hosts_, data_, {"127.0.0.1 localhost", "0.0.0.0 b.example"}));
    ASSERT_TRUE(std::filesystem::is_symlink(hosts_));
    EXPECT_EQ(std::filesystem::read_symlink(hosts_), c.link);
    EXPECT_EQ(read(real), "127.0.0.1 localhost\n0.0.0.0 b.example\n");
    EXPECT_EQ(read(data_ / "hosts.backup"), "127.0.0.1 localhost\n0.0.0.0 a.example\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The temporary file went to the target's folder and is gone again.
    EXPECT_EQ(*files_.list_folder(hosts_.parent_path()), Lines{"hosts"});
    EXPECT_EQ(*files_.list_folder(real.parent_path()), Lines{"hosts.real"});
  }
}

TEST_F(HostsFileTest, AFailedWriteLeavesTheHostsFileAsItWas) {
  const std::string old = "127.0.0.1 localhost\n";
  struct Case {
    const char* name;
    FailingFileSystem::Op op;
    std::filesystem::path path;
    const char* text;
  };
  // The cases follow the steps of a rewrite. A data folder that cannot be made is a plain io
  // error, while a failed backup or hosts write is reported as the hosts file not being
  // accessible.
  const Case cases[] = {
      {"data folder", FailingFileSystem::Op::CreateFolders, data_,
       "io error: Permission denied (os error 13)"},
      {"backup", FailingFileSystem::Op::Replace, data_ / "hosts.backup",
       "hosts file is not accessible (service must run elevated): Permission denied (os error 13)"},
      {"hosts file", FailingFileSystem::Op::Replace, hosts_,
       "hosts file is not accessible (service must run elevated): Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    write(old);
    // Clears the failure set for the previous case, which would otherwise stop this one at an
    // earlier step.
    files_.heal();
    files_.fail(c.op, c.path);
    auto written = write_hosts(files_, hosts_, data_, {"new"});
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error().text(), c.text) << c.name;
    EXPECT_EQ(read(hosts_), old) << c.name;
  }
  files_.heal();
  std::filesystem::remove(hosts_);
  auto missing = write_hosts(files_, hosts_, data_, {"new"});
  ASSERT_FALSE(missing);
  // write_hosts reports a missing file as not accessible, where read_section gives an io error for
  // it.
  EXPECT_EQ(missing.error().kind, EnforceError::Kind::HostsNotAccessible);
}

// A rewrite cut short where the hosts file's own write begins, when all
// before it is done: the service killed there, or a disk so full that no
// file can be written (a new name for a file still can).
class StopsAtTheHostsWrite : public LinuxFileSystem {
 public:
  enum class Stop { Kill, DiskFull };

  StopsAtTheHostsWrite(std::filesystem::path hosts, Stop stop) : hosts_(std::move(hosts)), stop_(stop) {}

  Result<void, IoError> replace_file(const std::filesystem::path& path, std::string_view content,
                                     const ReplaceOptions& options) override {
    // Refuses each replacement whatever its path, so the backup cannot be renewed either and the
    // older one has to survive.
    if (stop_ == Stop::DiskFull) return unexpected(IoError::from_errno(ENOSPC));
    // Lets the backup's replacement through and dies at the hosts file. SIGKILL cannot be caught,
    // so no destructor or cleanup code runs after it.
    if (path == hosts_) ::raise(SIGKILL);
    return LinuxFileSystem::replace_file(path, content, options);
  }

 private:
  std::filesystem::path hosts_;
  Stop stop_;
};

// Whatever stops a rewrite, and then the next start closing the data
// folder to others: the hosts file keeps its mode, owner and content, and
// the backup never becomes one more name of it.
TEST_F(HostsFileTest, ARewriteCutShortLeavesTheHostsFileAndABackupOfItsOwn) {
  const std::string old = "127.0.0.1 localhost\n";
  const std::filesystem::path backup = data_ / "hosts.backup";
  for (const auto stop : {StopsAtTheHostsWrite::Stop::Kill, StopsAtTheHostsWrite::Stop::DiskFull}) {
    const bool kill = stop == StopsAtTheHostsWrite::Stop::Kill;
    SCOPED_TRACE(kill ? "killed" : "disk full");
    // Starts each round from the same older backup, or the second would find the copy made by the
    // first.
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_);
    std::ofstream(backup, std::ios::binary) << "an older backup\n";
    write(old);
    ASSERT_EQ(::chmod(hosts_.c_str(), 0644), 0);
    struct stat before {};
    ASSERT_EQ(::stat(hosts_.c_str(), &before), 0);

    // The rewrite runs in a child because the signal would end the test program itself.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // _exit skips the destructors and exit handlers the child inherited, which belong to the
      // parent's test run. Code 3 marks a failure that write_hosts returned, apart from success
      // and from a crash.
      StopsAtTheHostsWrite files(hosts_, stop);
      ::_exit(write_hosts(files, hosts_, data_, {"127.0.0.1 localhost", "0.0.0.0 new.example"}) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (kill) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    }
    ASSERT_TRUE(Store::open_in(data_));

    struct stat hosts {};
    struct stat copy {};
    ASSERT_EQ(::stat(hosts_.c_str(), &hosts), 0);
    ASSERT_EQ(::stat(backup.c_str(), &copy), 0);
    EXPECT_EQ(read(hosts_), old);
    EXPECT_EQ(hosts.st_mode & 07777, 0644u);
    EXPECT_EQ(hosts.st_uid, before.st_uid);
    EXPECT_EQ(hosts.st_gid, before.st_gid);
    // One link and a different inode show that the backup is a file of its own; as a second name
    // of the hosts file, it would pass on its 0600 mode.
    EXPECT_EQ(hosts.st_nlink, 1u);
    EXPECT_NE(copy.st_ino, hosts.st_ino);
    EXPECT_EQ(copy.st_mode & 07777, 0600u);
    // Killed after the copy was made: it holds the file as it was.
    EXPECT_EQ(read(backup), kill ? old : "an older backup\n");
  }
}

// A backup that an older version left as one more name of the hosts file
// is let go of, never written through: the rewrite and the next start
// change nothing of the hosts file but what the rewrite writes.
TEST_F(HostsFileTest, ABackupJoinedToTheHostsFileIsReplacedNotWrittenThrough) {
  const std::filesystem::path backup = data_ / "hosts.backup";
  std::filesystem::create_directories(data_);
  write("127.0.0.1 localhost\n");
  ASSERT_EQ(::chmod(hosts_.c_str(), 0644), 0);
  // Both names now share one inode, so a chmod or a write in place through the backup would change
  // the hosts file too.
  std::filesystem::create_hard_link(hosts_, backup);

  ASSERT_TRUE(Store::open_in(data_));
  struct stat hosts {};
  ASSERT_EQ(::stat(hosts_.c_str(), &hosts), 0);
  EXPECT_EQ(hosts.st_mode & 07777, 0644u);

  ASSERT_TRUE(write_hosts(files_, hosts_, data_, {"127.0.0.1 localhost", "0.0.0.0 new.example"}));
  ASSERT_TRUE(Store::open_in(data_));
  struct stat copy {};
  ASSERT_EQ(::stat(hosts_.c_str(), &hosts), 0);
  ASSERT_EQ(::stat(backup.c_str(), &copy), 0);
  EXPECT_EQ(read(hosts_), "127.0.0.1 localhost\n0.0.0.0 new.example\n");
  EXPECT_EQ(read(backup), "127.0.0.1 localhost\n");
  EXPECT_EQ(hosts.st_mode & 07777, 0644u);
  EXPECT_EQ(hosts.st_nlink, 1u);
  // A count of one on both sides shows that the two names have been separated.
  EXPECT_EQ(copy.st_nlink, 1u);
}

// Both variants carry the same system error, so the texts differ in their prefix alone.
TEST(EnforceErrorTest, DisplayTextNamesTheVariantAndTheSystemError) {
  EXPECT_EQ(EnforceError::io(IoError::from_errno(5)).text(),
            "io error: Input/output error (os error 5)");
  EXPECT_EQ(EnforceError::hosts_not_accessible(IoError::from_errno(5)).text(),
            "hosts file is not accessible (service must run elevated): Input/output error (os error 5)");
}

}  // namespace
}  // namespace quellin
