#include "quellin-native-host/send_message.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "quellin-platform/standard_streams.h"

namespace quellin::native_host {
namespace {

// Runs send_message in a child whose standard output is a pipe; the reader
// end is closed first when `reader_gone`. Gives the child's wait status and
// what reached the pipe.
std::pair<int, std::string> send_in_child(std::string_view body, bool reader_gone) {
  int ends[2];
  if (::pipe(ends) != 0) std::abort();
  // Closed before the fork, so that no process holds the reading end while
  // the child writes: closing it after would race with the child's writes.
  if (reader_gone) ::close(ends[0]);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    ignore_broken_pipe_signal();  // as the program does first
    send_message(body);
    send_message(body);
    ::_exit(42);  // sent both
  }
  ::close(ends[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::string received;
  if (!reader_gone) {
    char buffer[256];
    ssize_t got;
    while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
  }
  return {status, received};
}

TEST(SendMessageTest, WritesWholeFramesAndEndsWithZeroWhenTheReaderIsGone) {
  auto [sent_status, received] = send_in_child(R"({"a":1})", false);
  ASSERT_TRUE(WIFEXITED(sent_status));
  EXPECT_EQ(WEXITSTATUS(sent_status), 42);
  EXPECT_EQ(received, std::string("\7\0\0\0{\"a\":1}\7\0\0\0{\"a\":1}", 22));

  auto [gone_status, nothing] = send_in_child(R"({"a":1})", true);
  ASSERT_TRUE(WIFEXITED(gone_status)) << "ended by signal " << WTERMSIG(gone_status);
  EXPECT_EQ(WEXITSTATUS(gone_status), 0);
}

}  // namespace
}  // namespace quellin::native_host
