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
// - the peak resident memory of 64 clients at once against 100 MB;
// - the window's real poll (status, lists, schedules, account every 2 s):
//   the service's CPU per minute against the larger of the hosts file read
//   12 times and a bare server answering the same poll with the same bytes;
// - a status.get beside 63 clients reading the whole list, sync.now, a
//   block.report of 45,000 domains and 64 clients of one account, each
//   against a bare server or a bare insert; a request while another process
//   holds the database's write lock against its busy timeout;
// - every request that failed or was refused, counted as such, for each
//   measure and for all.
//
// Run as root (clients of other accounts are forked and dropped to them):
//   quellin_scale_benchmark [--replies | --socket | --only=poll,sync,...] [10000,100000]
// --replies measures only the status.get and enforcement.get round trips;
// --socket only what the control socket's clients meet, --only some of
// that: poll, sync, readers, report, lock, clients, fairness.
// QUELLIN_SERVICE_PROGRAM in the environment runs another build of the
// program (an older one, to compare).
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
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

// Requests that failed: refused, closed or timed out unanswered, or answered
// with an error where success was due. Every measure adds its own, and the
// run ends with their sum: a refused request is a failure, not a request
// that was never made.
std::atomic<int> failed_requests{0};

bool answered_ok(std::string_view reply) { return reply.find(R"("ok":true)") != std::string_view::npos; }

// Milliseconds of each of `count` round trips on one connection; empty when
// one failed (counted in failed_requests, as is every trip not made).
std::vector<double> round_trips(const std::filesystem::path& socket, const std::string& line, int count,
                                std::chrono::milliseconds limit = 10s) {
  std::vector<double> times;
  int fd = connect_to(socket);
  if (fd < 0) {
    failed_requests += count;
    return times;
  }
  for (int i = 0; i < count; ++i) {
    auto start = SteadyClock::now();
    if (!send_all(fd, line) || !answered_ok(read_line(fd, limit))) {
      failed_requests += count - i;
      times.clear();
      break;
    }
    times.push_back(millis_since(start));
  }
  ::close(fd);
  return times;
}

// What a client of this service does for one request: connect (trying
// again for about two seconds while the service is busy or away), send one
// line, read one reply. The reply, or empty when there is none.
std::string one_request(const std::filesystem::path& socket, const std::string& line,
                        std::chrono::milliseconds limit = 5s) {
  int fd = -1;
  for (int attempt = 0; attempt <= 50 && fd < 0; ++attempt) {
    fd = connect_to(socket);
    if (fd < 0) std::this_thread::sleep_for(40ms);
  }
  if (fd < 0) return {};
  std::string reply = send_all(fd, line) ? read_line(fd, limit) : std::string();
  ::close(fd);
  return reply;
}

// The percentile `p` (0..1) of the values.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double thread_cpu_millis() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Answers every request line with a prepared reply: the floor for a reply
// of that many bytes over this kind of socket. The reply is the one given
// for that very line, or the default one. It serves from a process of its
// own, as any server does for its clients, so that every trip switches
// between two processes as a trip to the service does (a thread of the
// benchmark itself would be spared that). Clients are served one after the
// other on one thread, or each on a thread of its own (`concurrent`); the
// CPU time of every thread is counted, the accepts' included.
class CannedServer {
 public:
  CannedServer(std::filesystem::path path, std::string reply, bool concurrent = false)
      : CannedServer(std::move(path), {}, std::move(reply), concurrent) {}
  CannedServer(std::filesystem::path path, std::map<std::string, std::string> by_line, std::string reply,
               bool concurrent)
      : path_(std::move(path)), by_line_(std::move(by_line)), reply_(std::move(reply)) {
    ::unlink(path_.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 128);
    // Shared with the serving process, which counts its CPU time there.
    void* shared = ::mmap(nullptr, sizeof(std::atomic<std::int64_t>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) std::abort();
    cpu_micros_ = new (shared) std::atomic<std::int64_t>(0);
    child_ = ::fork();
    if (child_ < 0) std::abort();
    if (child_ == 0) {
      // Until the listener is shut down.
      std::vector<std::thread> clients;
      for (;;) {
        // Taking a client in is part of serving it, as it is for the service.
        const double start = thread_cpu_millis();
        int fd = ::accept(listener_, nullptr, nullptr);
        *cpu_micros_ += static_cast<std::int64_t>((thread_cpu_millis() - start) * 1e3);
        if (fd < 0) break;
        if (concurrent) {
          clients.emplace_back([this, fd] { serve(fd); });
        } else {
          serve(fd);
        }
      }
      for (auto& client : clients) client.join();
      ::_exit(0);
    }
  }
  ~CannedServer() {
    ::shutdown(listener_, SHUT_RDWR);
    int status = 0;
    ::waitpid(child_, &status, 0);
    ::close(listener_);
    ::munmap(cpu_micros_, sizeof(std::atomic<std::int64_t>));
  }
  const std::filesystem::path& path() const { return path_; }
  // The CPU time of the threads that have ended and of the serving thread
  // so far, in milliseconds.
  double cpu_millis() const { return static_cast<double>(cpu_micros_->load()) / 1e3; }

 private:
  void serve(int fd) {
    const double start = thread_cpu_millis();
    std::string pending;
    char chunk[65536];
    for (;;) {
      ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(got));
      std::size_t feed;
      while ((feed = pending.find('\n')) != std::string::npos) {
        auto found = by_line_.find(pending.substr(0, feed + 1));
        pending.erase(0, feed + 1);
        if (!send_all(fd, found == by_line_.end() ? reply_ : found->second)) break;
      }
    }
    ::close(fd);
    *cpu_micros_ += static_cast<std::int64_t>((thread_cpu_millis() - start) * 1e3);
  }
  std::filesystem::path path_;
  std::map<std::string, std::string> by_line_;
  std::string reply_;
  int listener_ = -1;
  pid_t child_ = -1;
  std::atomic<std::int64_t>* cpu_micros_ = nullptr;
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
      // Asking before the service listens is no failed request of a measure.
      if (patterns == 0 ? answers_status() : applied()) return;
      std::this_thread::sleep_for(100ms);
    }
    std::fprintf(stderr, "the service did not come up\n");
    std::abort();
  }

  std::filesystem::path socket() const { return root_ / "run/orvanequellin/orvanequellin.sock"; }

  // status.get's reply; empty while the service does not answer.
  std::string status() const {
    int fd = connect_to(socket());
    if (fd < 0) return {};
    const bool sent = send_all(fd, request("status.get"));
    std::string reply = sent ? read_line(fd, 10s) : std::string();
    ::close(fd);
    return reply;
  }
  bool answers_status() const { return answered_ok(status()); }
  bool applied() const {
    std::string hosts = read_file(root_ / "etc/hosts").value_or("");
    return status().find(R"("applied_at":")") != std::string::npos &&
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
void read_cost(const Service& service, std::int64_t patterns, std::string_view method,
               std::string_view goal = "ratio <= 3") {
  const std::string line = request(method);
  int fd = connect_to(service.socket());
  send_all(fd, line);
  std::string reply = read_line(fd, 60s);
  ::close(fd);
  CannedServer canned(service.scratch() / "canned.sock", reply);
  // Many short rounds: trips can come in two speeds that hold for a while
  // each (on this kind of machine, about 0.014 and 0.035 ms for a server
  // thread in its client's own process), and a few long rounds often gave
  // the service one and the floor the other.
  constexpr int kRounds = 40;
  constexpr int kTrips = 10;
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
      median(floor), "ms", goal);
}

// The service's CPU per minute with nothing changing, without and with a
// window and a bridge that poll every 2 seconds, against reading the hosts
// file every 5 seconds.
// Milliseconds of one read of the service's hosts file (median of 50).
double hosts_read_millis(const Service& service, std::int64_t patterns) {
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
  return median(reads);
}

void steady_cpu(const Service& service, std::int64_t patterns, std::chrono::seconds span) {
  const double floor = hosts_read_millis(service, patterns) * 12;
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
      failed_requests += count - i;
      ::close(fd);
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
// The slowest and median of 20 status.get on fresh connections, and how
// many went unanswered within 2 s (counted as 2000 ms).
struct StatusTimes {
  double slowest = -1;
  double median = -1;
  double failed = 0;
};

StatusTimes status_times(const std::filesystem::path& socket) {
  std::vector<double> times;
  double failed = 0;
  for (int i = 0; i < 20; ++i) {
    int fd = connect_to(socket);
    auto start = SteadyClock::now();
    bool answered = fd >= 0 && send_all(fd, request("status.get")) && answered_ok(read_line(fd, 2s));
    times.push_back(answered ? millis_since(start) : 2000.0);
    if (!answered) ++failed;
    if (fd >= 0) ::close(fd);
  }
  return {*std::max_element(times.begin(), times.end()), median(times), failed};
}

// status_times of another account, in a child dropped to it.
StatusTimes other_account_request(const Service& service) {
  int results[2];
  if (::pipe(results) != 0) std::abort();
  int code = testing::run_as_user(kOtherUid, [&] {
    StatusTimes times = status_times(service.socket());
    (void)::write(results[1], &times, sizeof times);
    return 0;
  });
  ::close(results[1]);
  StatusTimes in;
  if (code != 0 || ::read(results[0], &in, sizeof in) != sizeof in) {
    std::printf("the other account's client failed\n");
    in.failed = 20;
  }
  ::close(results[0]);
  failed_requests += static_cast<int>(in.failed);
  return in;
}

StatusTimes root_request(const Service& service) {
  StatusTimes times = status_times(service.socket());
  failed_requests += static_cast<int>(times.failed);
  return times;
}

void stop_child(pid_t child) {
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

void fairness(const Service& service) {
  auto quiet = other_account_request(service);
  auto quiet_root = root_request(service);
  pid_t idle = hold_connections(service, kIdleUid, 1000, 0);
  auto beside_idle = other_account_request(service);
  auto root_beside_idle = root_request(service);
  stop_child(idle);
  pid_t flood = hold_connections(service, kIdleUid, 8, 2000);
  auto beside_flood = other_account_request(service);
  stop_child(flood);
  row("status.get of uid 1001 beside 1,000 idle uid-1000 connections, slowest", beside_idle.slowest, quiet.slowest,
      "ms", "under 10 ms");
  row("status.get of root beside 1,000 idle uid-1000 connections, slowest", root_beside_idle.slowest,
      quiet_root.slowest, "ms", "under 10 ms");
  row("status.get of uid 1001 beside 8 non-reading uid-1000 clients, slowest", beside_flood.slowest, quiet.slowest,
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

// ---- The window's poll and what else the window, the bridge and a busy
// user's clients do ----

// One round of the window's poll, as its page asks: status, lists,
// schedules and the account, all four at once, each on its own connection.
const std::vector<std::string>& window_poll() {
  static const std::vector<std::string> lines = {request("status.get"), request("blocklist.list"),
                                                 request("schedule.list"), request("account.status")};
  return lines;
}

void poll_round(const std::filesystem::path& socket) {
  std::vector<std::thread> calls;
  for (const std::string& line : window_poll()) {
    calls.emplace_back([&socket, &line] {
      if (!answered_ok(one_request(socket, line))) ++failed_requests;
    });
  }
  for (auto& call : calls) call.join();
}

// Polls every 2 seconds for `span`; returns the CPU per minute that
// `cpu` (milliseconds so far) counted meanwhile.
template <class Cpu>
double poll_cpu_per_minute(const std::filesystem::path& socket, std::chrono::seconds span, Cpu cpu) {
  const double before = cpu();
  const auto end = SteadyClock::now() + span;
  while (SteadyClock::now() < end) {
    const auto next = SteadyClock::now() + 2s;
    poll_round(socket);
    std::this_thread::sleep_until(next);
  }
  return (cpu() - before) * 60.0 / static_cast<double>(span.count());
}

// The service's CPU per minute while the window polls, against the larger
// of reading the hosts file 12 times a minute and a bare server answering
// the same poll with the same reply bytes.
void window_poll_cpu(const Service& service, std::int64_t patterns, std::chrono::seconds span) {
  const double hosts_floor = hosts_read_millis(service, patterns) * 12;
  std::map<std::string, std::string> replies;
  for (const std::string& line : window_poll()) replies[line] = one_request(service.socket(), line, 60s);
  CannedServer canned(service.scratch() / "canned-poll.sock", replies, "", false);
  // The page's first round builds what later rounds are given again.
  poll_round(service.socket());
  const double served = poll_cpu_per_minute(service.socket(), span, [&] { return cpu_millis(service.pid()); });
  const double bare = poll_cpu_per_minute(canned.path(), span, [&] { return canned.cpu_millis(); });
  std::size_t bytes = 0;
  for (const auto& [line, reply] : replies) bytes += reply.size();
  row(fmt::format("  floor: bare server, same poll ({} reply bytes a round)", bytes), bare, 0, "ms", "(reported)");
  row("  floor: reading the hosts file 12 times", hosts_floor, 0, "ms", "(reported)");
  row(fmt::format("CPU per minute at {} patterns, the window polling", patterns), served,
      std::max(bare, hosts_floor), "ms", "ratio <= 3");
}

// Another client's status.get while 63 clients read the whole list
// without pause, each request on its own connection; against a bare server
// with a thread per client giving the same bytes under the same load.
void status_beside_list_readers(const Service& service, std::int64_t patterns) {
  const std::string list = request("blocklist.list");
  const std::string status = request("status.get");
  std::map<std::string, std::string> replies{{list, one_request(service.socket(), list, 60s)},
                                             {status, one_request(service.socket(), status, 60s)}};
  CannedServer canned(service.scratch() / "canned-list.sock", replies, "", true);
  auto p99_under_load = [&](const std::filesystem::path& socket) {
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 63; ++i) {
      readers.emplace_back([&] {
        while (!done) {
          if (!answered_ok(one_request(socket, list, 30s))) ++failed_requests;
        }
      });
    }
    std::this_thread::sleep_for(1s);
    std::vector<double> times;
    for (int i = 0; i < 300; ++i) {
      auto start = SteadyClock::now();
      if (!answered_ok(one_request(socket, status))) ++failed_requests;
      times.push_back(millis_since(start));
      std::this_thread::sleep_for(5ms);
    }
    done = true;
    for (auto& reader : readers) reader.join();
    return percentile(times, 0.99);
  };
  const double served = p99_under_load(service.socket());
  const double bare = p99_under_load(canned.path());
  row(fmt::format("status.get p99 beside 63 clients reading the {} list", patterns), served, bare, "ms",
      "under 20 ms or ratio <= 3");
}

// One block.report of 45,000 domains (short names: the line stays under the
// service's 1 MiB limit), new ones each round, against a bare
// insert of as many rows in one transaction into a table of the same
// shape; and the slowest status.get sent while the report is handled.
void block_report(const Service& service) {
  constexpr int kDomains = 45000;
  constexpr int kRounds = 3;
  auto bare_db = sqlite::Database::open(service.scratch() / "bare.db");
  if (!bare_db || !bare_db->execute("PRAGMA journal_mode=WAL") ||
      !bare_db->execute_script("CREATE TABLE block_events (domain TEXT NOT NULL, day TEXT NOT NULL, count INTEGER "
                               "NOT NULL DEFAULT 0, PRIMARY KEY (domain, day));")) {
    std::abort();
  }
  std::vector<double> reports;
  std::vector<double> inserts;
  double slowest_status = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::string counts;
    for (int i = 0; i < kDomains; ++i) {
      counts += fmt::format(R"({}"r{}-d{:05d}.net":{})", i == 0 ? "" : ",", round, i, i % 7 + 1);
    }
    const std::string line = request("block.report", "{\"counts\":{" + counts + "}}");
    std::atomic<bool> reported{false};
    // Every status.get sent while the report runs counts, however late its
    // answer: the one that waits for the whole report is the one to see.
    std::thread status([&] {
      std::this_thread::sleep_for(20ms);
      while (!reported) {
        auto start = SteadyClock::now();
        if (!answered_ok(one_request(service.socket(), request("status.get"), 120s))) ++failed_requests;
        slowest_status = std::max(slowest_status, millis_since(start));
      }
    });
    auto start = SteadyClock::now();
    if (!answered_ok(one_request(service.socket(), line, 300s))) ++failed_requests;
    reports.push_back(millis_since(start));
    reported = true;
    status.join();

    start = SteadyClock::now();
    auto begun = bare_db->execute_script("BEGIN;");
    for (int i = 0; i < kDomains && begun; ++i) {
      const std::string domain = fmt::format("r{}-d{:05d}.net", round, i);
      if (!bare_db->execute("INSERT INTO block_events (domain, day, count) VALUES (?1, ?2, ?3)",
                            {domain, "2025-01-01", i % 7 + 1})) {
        std::abort();
      }
    }
    if (!begun || !bare_db->execute_script("COMMIT;")) std::abort();
    inserts.push_back(millis_since(start));
  }
  row(fmt::format("block.report of {} domains, median", kDomains), median(reports), median(inserts), "ms",
      "ratio <= 3");
  row("status.get sent meanwhile, slowest", slowest_status, 500, "ms", "under the floor (500 ms)");
}

// item.add while another process holds the database's write lock: it
// fails with the database's text after one busy timeout (5 s).
void write_lock_held(const Service& service) {
  auto other = sqlite::Database::open(service.data() / "quellin.db");
  if (!other || !other->set_busy_timeout(5000) || !other->execute_script("BEGIN IMMEDIATE;")) std::abort();
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    const std::string line = request(
        "item.add", fmt::format(R"({{"blocklist_id":"{}","pattern":"locked{}.example.org"}})", service.list_id(), i));
    auto start = SteadyClock::now();
    const std::string reply = one_request(service.socket(), line, 60s);
    times.push_back(millis_since(start));
    if (reply.find("database error: database is locked") == std::string::npos) {
      std::printf("item.add under the write lock answered: %s", reply.empty() ? "nothing\n" : reply.c_str());
      ++failed_requests;
    }
  }
  (void)other->execute_script("ROLLBACK;");
  row("item.add while another process holds the write lock, slowest", *std::max_element(times.begin(), times.end()),
      5000, "ms", "ratio < 2 (one busy timeout)");
}

// 64 clients of one account at once, 500 requests each, each on its own
// connection as the project's clients make them.
void one_accounts_clients(const Service& service) {
  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  auto start = SteadyClock::now();
  for (int i = 0; i < 64; ++i) {
    clients.emplace_back([&] {
      for (int k = 0; k < 500; ++k) {
        if (!answered_ok(one_request(service.socket(), request("status.get")))) ++failed;
      }
    });
  }
  for (auto& client : clients) client.join();
  const double took = millis_since(start) / 1000.0;
  failed_requests += failed;
  row(fmt::format("64 clients of one account x 500 requests ({:.1f} s): failed", took), failed, 0, "", "none");
}

// The socket measures to run (--only=poll,sync,...); all when empty.
std::vector<std::string> only_measures;

bool chosen(std::string_view measure) {
  return only_measures.empty() ||
         std::find(only_measures.begin(), only_measures.end(), measure) != only_measures.end();
}

// Runs one measure, then prints how many of its requests failed or were
// refused, so that a failure shows where it happened.
template <class Body>
void measure(std::string_view name, Body&& body) {
  const int before = failed_requests;
  body();
  row(fmt::format("  failed or refused: {}", name), failed_requests - before, 0, "", "none");
}

int run(const std::vector<std::int64_t>& sizes, bool replies_only, bool socket_only) {
  if (!testing::running_as_root()) {
    std::fprintf(stderr, "run as root: clients of other accounts are needed\n");
    return 2;
  }
  for (std::int64_t patterns : sizes) {
    Service service(patterns);
    auto at = [&](std::string_view name) { return fmt::format("{} at {}", name, patterns); };
    if (!socket_only) {
      measure(at("status.get"), [&] { read_cost(service, patterns, "status.get"); });
      measure(at("enforcement.get"), [&] { read_cost(service, patterns, "enforcement.get"); });
    }
    if (replies_only) continue;
    if (!socket_only) measure(at("steady CPU"), [&] { steady_cpu(service, patterns, 30s); });
    if (chosen("poll")) measure(at("window poll"), [&] { window_poll_cpu(service, patterns, 30s); });
    if (patterns == 10000) {
      if (chosen("sync")) measure("sync.now", [&] { read_cost(service, patterns, "sync.now", "ratio <= 1.5"); });
      if (chosen("readers")) measure("list readers", [&] { status_beside_list_readers(service, patterns); });
      if (chosen("report")) measure("block.report", [&] { block_report(service); });
      if (chosen("lock")) measure("write lock", [&] { write_lock_held(service); });
      if (chosen("clients")) measure("one account's clients", [&] { one_accounts_clients(service); });
      if (!socket_only) measure("memory", [&] { memory(service); });
      if (chosen("fairness")) measure("fairness", [&] { fairness(service); });
    }
  }
  if (!replies_only && !socket_only) measure("item.add", [&] { adds(10000); });
  row("requests that failed or were refused, all measures", failed_requests, 0, "", "none");
  return 0;
}

}  // namespace
}  // namespace quellin

int main(int argc, char** argv) {
  std::vector<std::int64_t> sizes{10000, 100000};
  bool replies_only = false;
  bool socket_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--replies") {
      replies_only = true;
      continue;
    }
    if (arg == "--socket") {
      socket_only = true;
      continue;
    }
    if (arg.starts_with("--only=")) {
      socket_only = true;
      std::stringstream list{std::string(arg.substr(7))};
      for (std::string name; std::getline(list, name, ',');) quellin::only_measures.push_back(name);
      continue;
    }
    sizes.clear();
    std::stringstream list{std::string(arg)};
    for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::stoll(size));
  }
  return quellin::run(sizes, replies_only, socket_only);
}
