// The service as its users push it: the real quellin_service program over a
// temporary root, with large block lists, many clients and clients that
// misbehave. Every figure is printed beside the floor measured in the same
// run, because the machine's load moves absolute times:
// - status.get and enforcement.get against a bare socket server that answers
//   the same request line with the same reply bytes;
// - the service's CPU per minute with nothing changing (from two ticks after
//   the session was applied) against re-reading its hosts file every 5
//   seconds (what verifying would do without time stamps);
// - the 10,000th of 10k item.add requests against the 100th;
// - a request of one account while another holds 1,000 idle connections or
//   does not read its replies, against the same request on a quiet service;
// - the peak resident memory of 64 clients at once against 100 MB.
//
// Run as root (clients of other accounts are forked and dropped to them):
//   quellin_scale_benchmark [--replies] [10000,100000]
// --replies measures only the status.get and enforcement.get round trips.
// QUELLIN_SERVICE_PROGRAM in the environment runs another build of the
// program (an older one, to compare).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/child_process.h"
#include "quellin-platform/testing/other_user.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/store/sqlite.h"
#include "quellin-service/store/store.h"
#include "tests/service_over_root.h"

namespace quellin {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t kIdleUid = 1000;
constexpr std::uint32_t kOtherUid = 1001;

using testing::median;
using testing::millis_since;

// ---- A plain blocking client on raw descriptors, usable in forked children ----

int connect_to(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// One reply line (with its line feed) within `limit`; empty on failure.
std::string read_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  char chunk[65536];
  const auto deadline = SteadyClock::now() + limit;
  while (line.empty() || line.back() != '\n') {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    pollfd wait{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return {};
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return {};
    line.append(chunk, static_cast<std::size_t>(got));
  }
  return line;
}

std::string request(std::string_view method, std::string_view params = "null") {
  return fmt::format(R"({{"id":1,"method":"{}","params":{}}})", method, params) + "\n";
}

// Milliseconds of each of `count` round trips on one connection; empty when
// one failed.
std::vector<double> round_trips(const std::filesystem::path& socket, const std::string& line, int count,
                                std::chrono::milliseconds limit = 10s) {
  std::vector<double> times;
  int fd = connect_to(socket);
  if (fd < 0) return times;
  for (int i = 0; i < count; ++i) {
    auto start = SteadyClock::now();
    if (!send_all(fd, line) || read_line(fd, limit).empty()) {
      times.clear();
      break;
    }
    times.push_back(millis_since(start));
  }
  ::close(fd);
  return times;
}

// Answers every request line with the same prepared reply: the floor for
// a reply of that many bytes over this kind of socket.
class CannedServer {
 public:
  CannedServer(std::filesystem::path path, std::string reply) : path_(std::move(path)), reply_(std::move(reply)) {
    ::unlink(path_.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    // One client after the other, until the listener is shut down.
    thread_ = std::thread([this] {
      for (;;) {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        std::string pending;
        char chunk[65536];
        for (;;) {
          ssize_t got = ::read(fd, chunk, sizeof chunk);
          if (got <= 0) break;
          pending.append(chunk, static_cast<std::size_t>(got));
          std::size_t feed;
          while ((feed = pending.find('\n')) != std::string::npos) {
            pending.erase(0, feed + 1);
            if (!send_all(fd, reply_)) break;
          }
        }
        ::close(fd);
      }
    });
  }
  ~CannedServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string reply_;
  int listener_ = -1;
  std::thread thread_;
};

// ---- The service over a temporary root ----

std::int64_t proc_value(pid_t pid, std::string_view file, std::string_view key) {
  std::ifstream in(fmt::format("/proc/{}/{}", pid, file));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
  }
  return -1;
}

// The CPU time of the process's threads, in milliseconds, to the
// nanosecond (the clock ticks of /proc/{pid}/stat are too coarse for a
// service that is mostly idle). A thread that ended takes its time along,
// so measure over spans in which the service starts none.
double cpu_millis(pid_t pid) {
  double nanos = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
    std::ifstream in(task.path() / "schedstat");
    double on_cpu = 0;
    if (in >> on_cpu) nanos += on_cpu;
  }
  return nanos / 1e6;
}

class Service {
 public:
  // A store with one list of `patterns` domain items (none when 0) and a
  // day-long session of it, and the program running over it.
  explicit Service(std::int64_t patterns) {
    testing::prepare_root(root_.path());
    {
      auto store = Store::open_in(data());
      if (!store) std::abort();
      auto list = store->create_blocklist("bench", std::nullopt, std::nullopt);
      if (!list || !store->insert_quick_session(kMaxSessionMinutes, {list->id}, false)) std::abort();
      list_id_ = list->id;
      testing::plant_domain_items(data() / "quellin.db", list_id_, patterns);
    }
    const testing::ChildOptions options = testing::service_options(root_.path(), outputs_.path());
    const char* program = std::getenv("QUELLIN_SERVICE_PROGRAM");
    program_ = std::make_unique<testing::ChildProcess>(program ? program : QUELLIN_SERVICE_PROGRAM, options);
    // Ready once the first tick has applied the policy and recorded when,
    // so that status.get's reply has its final size.
    const auto deadline = SteadyClock::now() + 300s;
    while (SteadyClock::now() < deadline) {
      if (patterns == 0 ? !round_trips(socket(), request("status.get"), 1).empty() : applied()) return;
      std::this_thread::sleep_for(100ms);
    }
    std::fprintf(stderr, "the service did not come up\n");
    std::abort();
  }

  std::filesystem::path socket() const { return root_ / "run/orvanequellin/orvanequellin.sock"; }

  bool applied() const {
    int fd = connect_to(socket());
    if (fd < 0) return false;
    const bool sent = send_all(fd, request("status.get"));
    const std::string reply = sent ? read_line(fd, 10s) : std::string();
    ::close(fd);
    std::string hosts = read_file(root_ / "etc/hosts").value_or("");
    return reply.find(R"("applied_at":")") != std::string::npos &&
           hosts.find("site000000.example.com") != std::string::npos;
  }
  std::filesystem::path hosts() const { return root_ / "etc/hosts"; }
  std::filesystem::path data() const { return root_ / "var/lib/orvanequellin"; }
  const std::string& list_id() const { return list_id_; }
  pid_t pid() const { return program_->pid(); }
  std::filesystem::path scratch() const { return root_.path(); }

 private:
  testing::TempFolder root_;
  testing::TempFolder outputs_;
  std::string list_id_;
  std::unique_ptr<testing::ChildProcess> program_;
};

void row(std::string_view measure, double value, double floor, std::string_view unit, std::string_view goal) {
  std::printf("%-58s %11.3f %-5s floor %10.3f  ratio %8.2f   goal %s\n", std::string(measure).c_str(), value,
              std::string(unit).c_str(), floor, floor > 0 ? value / floor : 0.0, std::string(goal).c_str());
  std::fflush(stdout);
}

// ---- The measures ----

// A read request's round trip against the canned floor of its reply bytes.
void read_cost(const Service& service, std::int64_t patterns, std::string_view method) {
  const std::string line = request(method);
  int fd = connect_to(service.socket());
  send_all(fd, line);
  std::string reply = read_line(fd, 60s);
  ::close(fd);
  CannedServer canned(service.scratch() / "canned.sock", reply);
  constexpr int kRounds = 5;
  constexpr int kTrips = 40;
  std::vector<double> real;
  std::vector<double> floor;
  // Rounds of each in turn, so that a change in the machine's load meets both.
  for (int round = 0; round < kRounds; ++round) {
    auto got = round_trips(service.socket(), line, kTrips);
    real.insert(real.end(), got.begin(), got.end());
    auto base = round_trips(canned.path(), line, kTrips);
    floor.insert(floor.end(), base.begin(), base.end());
  }
  row(fmt::format("{} at {} patterns ({} reply bytes), median", method, patterns, reply.size()), median(real),
      median(floor), "ms", "ratio <= 3");
}

// The service's CPU per minute with nothing changing, without and with a
// window and a bridge that poll every 2 seconds, against reading the hosts
// file every 5 seconds.
void steady_cpu(const Service& service, std::int64_t patterns, std::chrono::seconds span) {
  std::vector<double> reads;
  std::size_t lines = 0;
  for (int i = 0; i < 50; ++i) {
    auto start = SteadyClock::now();
    auto text = read_file(service.hosts());
    if (!text) std::abort();
    // Looking at every line is the least that a check of the file does.
    lines = static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n'));
    reads.push_back(millis_since(start));
  }
  if (lines < static_cast<std::size_t>(patterns)) std::printf("the hosts file lacks the section\n");
  const double floor = median(reads) * 12;
  // The files written when the session was applied are read in full until
  // their time stamps are old enough to trust: two ticks. The steady state
  // begins after them.
  std::this_thread::sleep_for(12s);
  for (bool polling : {false, true}) {
    std::atomic<bool> done{false};
    std::thread poller;
    if (polling) {
      poller = std::thread([&] {
        while (!done) {
          (void)round_trips(service.socket(), request("status.get"), 1);
          (void)round_trips(service.socket(), request("enforcement.get"), 1);
          for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(100ms);
        }
      });
      // Let a service that starts a thread per connection settle first.
      std::this_thread::sleep_for(3s);
    }
    const double before = cpu_millis(service.pid());
    std::this_thread::sleep_for(span);
    const double used = cpu_millis(service.pid()) - before;
    done = true;
    if (poller.joinable()) poller.join();
    row(fmt::format("CPU per minute at {} patterns{}", patterns, polling ? ", window and bridge polling" : ""),
        used * 60.0 / static_cast<double>(span.count()), floor, "ms", polling ? "(reported)" : "ratio <= 3");
  }
}

// 10k item.add requests one by one over one connection.
void adds(int count) {
  Service service(0);
  int fd = connect_to(service.socket());
  std::vector<double> times;
  auto all = SteadyClock::now();
  for (int i = 0; i < count; ++i) {
    auto line = request("item.add", fmt::format(R"({{"blocklist_id":"{}","pattern":"add{:06d}.example.org"}})",
                                                service.list_id(), i));
    auto start = SteadyClock::now();
    if (!send_all(fd, line) || read_line(fd, 60s).find("\"data\"") == std::string::npos) {
      std::printf("item.add %d failed\n", i);
      return;
    }
    times.push_back(millis_since(start));
  }
  const double total = millis_since(all) / 1000.0;
  ::close(fd);
  auto around = [&](int at) {
    return median(std::vector<double>(times.begin() + at - 50, times.begin() + std::min(at + 50, count)));
  };
  row("item.add, the 10,000th (median of 50 around it) vs the 100th", around(count - 50), around(100), "ms",
      "ratio <= 2");
  row(fmt::format("{} item.add over one connection, in all", count), total, 15, "s", "under the floor (15 s)");
}

// Holds `count` connections of `uid` open in a child; returns its pid once
// they are made. With `flood`, each connection instead sends `flood`
// enforcement.get requests and never reads a reply.
pid_t hold_connections(const Service& service, std::uint32_t uid, int count, int flood) {
  int ready[2];
  if (::pipe(ready) != 0) std::abort();
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
      ::_exit(126);
    }
    std::vector<int> held;
    const std::string line = request("enforcement.get");
    for (int i = 0; i < count; ++i) {
      int fd = connect_to(service.socket());
      if (fd < 0) continue;
      held.push_back(fd);
      if (flood > 0) {
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        for (int k = 0; k < flood; ++k) {
          if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) <= 0) break;
        }
      }
    }
    char made = static_cast<char>(std::min<std::size_t>(held.size() / 10, 127));
    (void)::write(ready[1], &made, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char made = 0;
  (void)::read(ready[0], &made, 1);
  ::close(ready[0]);
  // Give the service time to take in what the clients sent.
  std::this_thread::sleep_for(1s);
  return child;
}

// The slowest and median status.get of another account, on fresh
// connections, in a child dropped to it. Unanswered within 2 s counts as
// 2000 ms.
std::pair<double, double> other_account_request(const Service& service) {
  int results[2];
  if (::pipe(results) != 0) std::abort();
  int code = testing::run_as_user(kOtherUid, [&] {
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
      int fd = connect_to(service.socket());
      auto start = SteadyClock::now();
      bool answered = fd >= 0 && send_all(fd, request("status.get")) && !read_line(fd, 2s).empty();
      times.push_back(answered ? millis_since(start) : 2000.0);
      if (fd >= 0) ::close(fd);
    }
    double out[2] = {*std::max_element(times.begin(), times.end()), median(times)};
    (void)::write(results[1], out, sizeof out);
    return 0;
  });
  ::close(results[1]);
  double in[2] = {-1, -1};
  if (code != 0 || ::read(results[0], in, sizeof in) != sizeof in) std::printf("the other account's client failed\n");
  ::close(results[0]);
  return {in[0], in[1]};
}

void stop_child(pid_t child) {
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

void fairness(const Service& service) {
  auto quiet = other_account_request(service);
  pid_t idle = hold_connections(service, kIdleUid, 1000, 0);
  auto beside_idle = other_account_request(service);
  stop_child(idle);
  pid_t flood = hold_connections(service, kIdleUid, 8, 2000);
  auto beside_flood = other_account_request(service);
  stop_child(flood);
  row("status.get of uid 1001 beside 1,000 idle uid-1000 connections, slowest", beside_idle.first, quiet.first, "ms",
      "under 10 ms");
  row("status.get of uid 1001 beside 8 non-reading uid-1000 clients, slowest", beside_flood.first, quiet.first,
      "ms", "under 10 ms");
}

// 64 clients at once, each asking for the status and the enforcement
// state 10 times; the program's peak resident memory.
void memory(const Service& service) {
  std::vector<std::thread> clients;
  for (int i = 0; i < 64; ++i) {
    clients.emplace_back([&] {
      for (int k = 0; k < 10; ++k) {
        (void)round_trips(service.socket(), request("status.get"), 1);
        (void)round_trips(service.socket(), request("enforcement.get"), 1);
      }
    });
  }
  for (auto& client : clients) client.join();
  const double peak = static_cast<double>(proc_value(service.pid(), "status", "VmHWM:")) / 1024.0;
  const double kept = static_cast<double>(proc_value(service.pid(), "status", "VmRSS:")) / 1024.0;
  row("peak resident memory, 64 clients at once over 10k patterns", peak, 100, "MB", "under the floor (100 MB)");
  row("resident memory afterwards", kept, 100, "MB", "(reported)");
}

int run(const std::vector<std::int64_t>& sizes, bool replies_only) {
  if (!testing::running_as_root()) {
    std::fprintf(stderr, "run as root: clients of other accounts are needed\n");
    return 2;
  }
  for (std::int64_t patterns : sizes) {
    Service service(patterns);
    read_cost(service, patterns, "status.get");
    read_cost(service, patterns, "enforcement.get");
    if (replies_only) continue;
    steady_cpu(service, patterns, 30s);
    if (patterns == 10000) {
      memory(service);
      fairness(service);
    }
  }
  if (!replies_only) adds(10000);
  return 0;
}

}  // namespace
}  // namespace quellin

int main(int argc, char** argv) {
  std::vector<std::int64_t> sizes{10000, 100000};
  bool replies_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--replies") {
      replies_only = true;
      continue;
    }
    sizes.clear();
    std::stringstream list{std::string(arg)};
    for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::stoll(size));
  }
  return quellin::run(sizes, replies_only);
}
