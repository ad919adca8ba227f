#include "quellin-platform/service_socket.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "quellin-platform/file_system.h"
#include "quellin-platform/peer_admission.h"
#include "quellin-platform/system_path.h"
#include "quellin-platform/testing/other_user.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin {
namespace {

constexpr std::uint32_t kNobody = 65534;

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(PeerAdmissionTest, ReadsTheHumanRangeFromLoginDefs) {
  struct Case {
    const char* text;
    UidRange expected;
  };
  const Case cases[] = {
      {"", {1000, 60000}},
      {"# UID_MIN 5\nUID_MIN\t\t 2000\nUID_MAX   3000\r\n", {2000, 3000}},
      {"SYS_UID_MIN 100\nSYS_UID_MAX 999\nUID_MAX 4000", {1000, 4000}},
      {"UID_MIN 0x200\nUID_MAX 01000", {512, 512}},
      {"UID_MIN -5\nUID_MAX 12a\n", {1000, 60000}},
      {"UID_MIN 99999999999\n", {1000, 60000}},
      {"UID_MIN 5000\nUID_MAX 4000\n", {1000, 60000}},
      {"UID_MIN 500\nUID_MIN 600\n", {600, 60000}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_human_uid_range(c.text), c.expected) << c.text;

  testing::TempFolder dir;
  EXPECT_EQ(read_human_uid_range(dir / "missing"), UidRange{});
  ASSERT_TRUE(replace_file(dir / "login.defs", "UID_MIN 1500\n"));
  EXPECT_EQ(read_human_uid_range(dir / "login.defs"), (UidRange{1500, 60000}));
}

TEST(PeerAdmissionTest, AdmitsRootAndHumanAccountsOnly) {
  const UidRange humans{1000, 60000};
  struct Case {
    std::uint32_t uid;
    bool admitted;
  };
  const Case cases[] = {{0, true}, {1, false}, {33, false}, {999, false}, {1000, true},
                        {60000, true}, {60001, false}, {kNobody, false}};
  for (const auto& c : cases) EXPECT_EQ(peer_admitted(c.uid, humans), c.admitted) << c.uid;
}

class ServiceSocketTest : public ::testing::Test {
 protected:
  struct Connected {
    ServiceSocket socket;
    UnixConnection client;
    UnixConnection served;
  };

  // A listening socket with one client connected and accepted.
  std::optional<Connected> connect_one() {
    auto socket = ServiceSocket::listen(path_);
    if (!socket) return std::nullopt;
    auto client = connect_to_service(path_);
    if (!client) return std::nullopt;
    auto served = socket->listener().accept();
    if (!served) return std::nullopt;
    return Connected{std::move(*socket), std::move(*client), std::move(*served)};
  }

  testing::TempFolder root_;
  std::filesystem::path path_ = system_path_under(root_.path(), "/run/orvanequellin/orvanequellin.sock");
};

TEST_F(ServiceSocketTest, ListensWithTheModesEveryClientNeeds) {
  ::setenv("ORVANE_QUELLIN_ROOT", root_.path().c_str(), 1);
  EXPECT_EQ(service_socket_path(), path_);
  ::unsetenv("ORVANE_QUELLIN_ROOT");

  auto one = connect_one();
  ASSERT_TRUE(one);
  EXPECT_EQ(mode_of(path_.parent_path()), 0755u);
  EXPECT_EQ(mode_of(path_), 0666u);

  auto peer = one->served.peer_credentials();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->uid, ::geteuid());
  EXPECT_EQ(peer->pid, ::getpid());

  ASSERT_TRUE(one->client.write_all("ping"));
  char buffer[8];
  auto got = one->served.read(buffer, sizeof buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(buffer, *got), "ping");
}

TEST_F(ServiceSocketTest, ASecondServerIsRefusedAndLeavesTheFirstAlone) {
  auto first = ServiceSocket::listen(path_);
  ASSERT_TRUE(first);
  auto second = ServiceSocket::listen(path_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, EADDRINUSE);
  EXPECT_EQ(second.error().text, "Address already in use (os error 98)");

  auto client = connect_to_service(path_);
  ASSERT_TRUE(client) << client.error().text;
  EXPECT_TRUE(first->listener().accept());
}

TEST_F(ServiceSocketTest, ReplacesWhatAnEndedServerLeftAndRemovesItsOwnSocket) {
  std::filesystem::create_directories(path_.parent_path());
  ASSERT_TRUE(replace_file(path_, "left over"));
  {
    auto socket = ServiceSocket::listen(path_);
    ASSERT_TRUE(socket) << socket.error().text;
    ServiceSocket moved = std::move(*socket);
    EXPECT_TRUE(connect_to_service(path_));
  }
  EXPECT_FALSE(std::filesystem::exists(path_));
  auto nobody_listens = connect_to_service(path_);
  ASSERT_FALSE(nobody_listens);
  EXPECT_TRUE(nobody_listens.error().not_found());
  EXPECT_TRUE(ServiceSocket::listen(path_));
}

TEST_F(ServiceSocketTest, AClientRefusesAServerRunByAnotherAccount) {
  if (!testing::running_as_root()) GTEST_SKIP() << "needs root to run a server as another account";
  std::filesystem::permissions(root_.path(), std::filesystem::perms::all);
  const auto path = root_ / "other.sock";
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);

  Result<UnixConnection, IoError> connected = unexpected(IoError::other("not tried"));
  std::thread client([&] {
    char byte;
    (void)!::read(ready[0], &byte, 1);
    connected = connect_to_service(path);
    (void)!::write(done[1], "x", 1);
  });
  int code = testing::run_as_user(kNobody, [&] {
    auto listener = UnixListener::listen(path, 0666);
    (void)!::write(ready[1], "x", 1);
    char byte;
    (void)!::read(done[0], &byte, 1);
    return listener ? 0 : 1;
  });
  client.join();
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);

  EXPECT_EQ(code, 0);
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error().text,
            "refused the server at " + path.string() + ": it runs as uid 65534, neither root nor this user");
}

TEST_F(ServiceSocketTest, WritingToAVanishedPeerIsAnErrorNotASignal) {
  auto one = connect_one();
  ASSERT_TRUE(one);
  one->client = std::move(*connect_to_service(path_));  // closes the first client
  auto written = one->served.write_all(std::string(1 << 20, 'x'));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, EPIPE);
}

TEST_F(ServiceSocketTest, WaitsCanBeEndedFromAnotherThread) {
  auto one = connect_one();
  ASSERT_TRUE(one);
  std::thread reader([&] {
    char byte;
    auto got = one->served.read(&byte, 1);
    EXPECT_TRUE(got && *got == 0);
  });
  std::thread acceptor([&] {
    auto next = one->socket.listener().accept();
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().code, ECANCELED);
  });
  one->served.shutdown();
  one->socket.listener().interrupt();
  reader.join();
  acceptor.join();
  EXPECT_FALSE(one->socket.listener().accept());  // and every later wait too
}

TEST_F(ServiceSocketTest, AReadTimesOutWhenAsked) {
  auto one = connect_one();
  ASSERT_TRUE(one);
  ASSERT_TRUE(one->client.set_timeout(std::chrono::milliseconds(20)));
  char byte;
  auto got = one->client.read(&byte, 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, EAGAIN);
}

}  // namespace
}  // namespace quellin
