// The service's engine as its users meet it: the real quellin_service
// program over a temporary root, driven through its control socket. Every
// figure is printed beside a floor measured in the same run:
// - 10,000 item.add one by one with no session running: in all against
//   15 s, and the 10,000th against the 100th;
// - session.start until the hosts file holds the section, against one
//   atomic write of that same file, and session.stop until it no longer
//   does (reported: the stop keeps a copy of that file as the backup);
// - the CPU per minute with nothing changing, against reading the hosts
//   file and every policy file once per tick (every 5 s), the least a tick
//   that compares them does; and the time until an edit of the hosts file
//   that moves no file time is repaired, against the pause between ticks;
// - compiling 100k patterns into a policy, against `sort -u` of the host
//   names it gives.
//
// Run as root (the service enforces only when it may write the files):
//   quellin_enforcement_benchmark [--sizes-only] [10000,100000]
// --sizes-only leaves out the compile and the adds, which do not depend on
// the sizes.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "quellin-core/json/reader.h"
#include "quellin-core/pattern.h"
#include "quellin-core/policy.h"
#include "quellin-platform/file_system.h"
#include "quellin-platform/line_exchange.h"
#include "quellin-platform/service_socket.h"
#include "quellin-platform/testing/child_process.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/enforcer/hosts_section.h"
#include "quellin-service/store/sqlite.h"
#include "quellin-service/store/store.h"
#include "tests/service_over_root.h"

extern char** environ;

namespace quellin {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using testing::median;
using testing::millis_since;

void row(std::string_view measure, double value, double floor, std::string_view unit, std::string_view goal) {
  std::printf("%-62s %11.3f %-3s floor %10.3f  ratio %7.2f   goal %s\n", std::string(measure).c_str(), value,
              std::string(unit).c_str(), floor, floor > 0 ? value / floor : 0.0, std::string(goal).c_str());
  std::fflush(stdout);
}

void fail(std::string_view what) {
  std::fprintf(stderr, "%s\n", std::string(what).c_str());
  std::exit(1);
}

// The CPU time of the whole process, all its threads (ended ones too), in
// milliseconds.
double cpu_millis(pid_t pid) {
  clockid_t clock;
  timespec used{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0) fail("no CPU clock");
  return static_cast<double>(used.tv_sec) * 1e3 + static_cast<double>(used.tv_nsec) / 1e6;
}

// Waits for the next file moved into a folder under a given name: the
// moment an atomic write of that file is complete.
class MoveWatch {
 public:
  MoveWatch(const std::filesystem::path& folder, std::string name) : name_(std::move(name)) {
    fd_ = ::inotify_init1(IN_CLOEXEC);
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0) fail("inotify");
  }
  ~MoveWatch() { ::close(fd_); }

  bool wait(std::chrono::seconds limit) {
    const auto deadline = SteadyClock::now() + limit;
    alignas(inotify_event) char buffer[4096];
    while (SteadyClock::now() < deadline) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      ssize_t got = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        auto* event = reinterpret_cast<inotify_event*>(buffer + at);
        if (event->len > 0 && name_ == event->name) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

 private:
  std::string name_;
  int fd_ = -1;
};

// A store with one list of `patterns` domain items and no session, and the
// program running over it.
class Service {
 public:
  explicit Service(std::int64_t patterns) {
    testing::prepare_root(root_.path());
    {
      auto store = Store::open_in(data());
      if (!store) fail("no store");
      auto list = store->create_blocklist("bench", std::nullopt, std::nullopt);
      if (!list) fail("no list");
      list_id_ = list->id;
      testing::plant_domain_items(data() / "quellin.db", list_id_, patterns);
    }
    program_ = std::make_unique<testing::ChildProcess>(QUELLIN_SERVICE_PROGRAM,
                                                       testing::service_options(root_.path(), outputs_.path()));
    const auto deadline = SteadyClock::now() + 60s;
    while (!connect_to_service(socket())) {
      if (SteadyClock::now() > deadline) fail("the service did not come up");
      std::this_thread::sleep_for(50ms);
    }
  }

  std::filesystem::path socket() const { return root_ / "run/orvanequellin/orvanequellin.sock"; }
  std::filesystem::path hosts() const { return root_ / "etc/hosts"; }
  std::filesystem::path data() const { return root_ / "var/lib/orvanequellin"; }
  std::filesystem::path scratch() const { return outputs_.path(); }
  const std::string& list_id() const { return list_id_; }
  pid_t pid() const { return program_->pid(); }

  // Our policy file in every browser folder the service wrote to.
  std::vector<std::filesystem::path> policy_files() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "etc")) {
      if (entry.path().filename() == "orvanequellin.json") found.push_back(entry.path());
    }
    return found;
  }

  // The reply's data of a request that must succeed, on a connection of its own.
  json::Value data_of(std::string_view method, std::string_view params) const {
    auto connection = connect_to_service(socket());
    if (!connection) fail("connect failed");
    auto reply = exchange_line(*connection, fmt::format(R"({{"id":1,"method":"{}","params":{}}})", method, params),
                               60s);
    std::optional<json::Value> value;
    if (reply) {
      if (auto parsed = json::parse(*reply)) value = std::move(*parsed);
    }
    const json::Value* data = value ? value->find("data") : nullptr;
    if (data == nullptr) fail(fmt::format("{} failed: {}", method, reply ? *reply : "no reply"));
    return *data;
  }

  std::string start_session() const {
    auto data = data_of("session.start", fmt::format(R"({{"minutes":600,"blocklist_ids":["{}"],"strict":false}})",
                                                    list_id_));
    return data.find("session")->find("id")->as_string();
  }
  void stop_session(const std::string& id) const {
    (void)data_of("session.stop", fmt::format(R"({{"session_id":"{}"}})", id));
  }

 private:
  testing::TempFolder root_;
  testing::TempFolder outputs_;
  std::string list_id_;
  std::unique_ptr<testing::ChildProcess> program_;
};

bool holds_section(const std::filesystem::path& hosts) {
  return read_file(hosts).value_or("").find(kSectionStart) != std::string::npos;
}

// Starts a session and waits until it is in place and a tick has verified it.
std::string start_and_settle(const Service& service) {
  MoveWatch watch(service.hosts().parent_path(), "hosts");
  std::string id = service.start_session();
  if (!watch.wait(300s) || !holds_section(service.hosts())) fail("the section was not written");
  std::this_thread::sleep_for(6s);
  return id;
}

// ---- The measures ----

void adds_without_session(int count) {
  Service service(0);
  auto connection = connect_to_service(service.socket());
  if (!connection) fail("connect failed");
  std::vector<double> times;
  auto all = SteadyClock::now();
  for (int i = 0; i < count; ++i) {
    auto line = fmt::format(R"({{"id":1,"method":"item.add","params":{{"blocklist_id":"{}","pattern":"add{:06d}.example.org"}}}})",
                            service.list_id(), i);
    auto start = SteadyClock::now();
    auto reply = exchange_line(*connection, line, 60s);
    if (!reply || reply->find(R"("ok":true)") == std::string::npos) {
      std::printf("item.add %d failed: %s\n", i, reply ? reply->c_str() : "no reply");
      return;
    }
    times.push_back(millis_since(start));
  }
  const double total = millis_since(all) / 1000.0;
  auto around = [&](int at) {
    return median(std::vector<double>(times.begin() + at - 50, times.begin() + std::min(at + 50, count)));
  };
  row(fmt::format("item.add, no session: the {}th (median of 100 around it) vs the 100th", count),
      around(count - 50), around(100), "ms", "ratio <= 2");
  row(fmt::format("{} item.add one by one, no session, in all", count), total, 15, "s", "under the floor (15 s)");

  // What the disk's sync of each commit alone costs: as many one-row
  // commits in a database of the store's journal mode.
  auto bare = sqlite::Database::open(service.scratch() / "bare.db");
  if (!bare || !bare->execute("PRAGMA journal_mode=WAL") ||
      !bare->execute("CREATE TABLE t (id TEXT PRIMARY KEY, pattern TEXT NOT NULL)")) {
    fail("no bare database");
  }
  all = SteadyClock::now();
  for (int i = 0; i < count; ++i) {
    if (!bare->execute("INSERT INTO t VALUES (?1, ?2)", {fmt::format("id{:06d}", i), "add.example.org"})) {
      fail("bare insert failed");
    }
  }
  row(fmt::format("the same, against {} bare one-row commits", count), total, millis_since(all) / 1000.0, "s",
      "(reported)");
}

// session.start until the section is in the hosts file, against writing
// that file atomically, in turns; and session.stop until the section is
// gone, which keeps a copy of that file as the backup, against the same.
void session_start(const Service& service, std::int64_t patterns) {
  constexpr int kRounds = 5;
  std::vector<double> starts;
  std::vector<double> stops;
  std::vector<double> writes;
  const std::filesystem::path copy = service.scratch() / "hosts";
  for (int round = 0; round < kRounds; ++round) {
    MoveWatch watch(service.hosts().parent_path(), "hosts");
    auto begin = SteadyClock::now();
    const std::string id = service.start_session();
    if (!watch.wait(300s)) fail("the section was not written");
    starts.push_back(millis_since(begin));
    const std::string content = read_file(service.hosts()).value_or("");
    if (content.find(kSectionStart) == std::string::npos) fail("the hosts file lacks the section");

    (void)replace_file(copy, "old\n");
    begin = SteadyClock::now();
    if (!replace_file(copy, content, {.temp_name = "hosts.orvanetmp"})) fail("write failed");
    writes.push_back(millis_since(begin));

    MoveWatch cleared(service.hosts().parent_path(), "hosts");
    begin = SteadyClock::now();
    service.stop_session(id);
    if (!cleared.wait(300s)) fail("the section was not removed");
    stops.push_back(millis_since(begin));
    std::this_thread::sleep_for(1s);
  }
  row(fmt::format("session.start -> hosts file on disk at {} patterns, median", patterns), median(starts),
      median(writes), "ms", "ratio <= 3");
  row(fmt::format("session.stop -> hosts file on disk at {} patterns, median", patterns), median(stops),
      median(writes), "ms", "(reported)");
}

double thread_cpu_millis() {
  timespec used{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return static_cast<double>(used.tv_sec) * 1e3 + static_cast<double>(used.tv_nsec) / 1e6;
}

// The CPU time per minute of reading the hosts file and every policy file
// once every 5 seconds over `span`, into one buffer used again and again:
// the least a tick that compares them does, and as often, so that the
// caches are as cold at each read as they are at a tick (a read repeated
// back to back finds everything hot and costs a fraction of that). CPU
// time, as the service's figure is.
double read_floor_per_minute(const Service& service, std::chrono::seconds span) {
  std::vector<std::filesystem::path> files = service.policy_files();
  files.push_back(service.hosts());
  std::vector<char> buffer(1 << 20);
  constexpr auto kTick = 5s;
  double used = 0;
  for (auto waited = 0s; waited + kTick <= span; waited += kTick) {
    std::this_thread::sleep_for(kTick);
    const double start = thread_cpu_millis();
    std::size_t bytes = 0;
    for (const auto& file : files) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) fail("open");
      for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) bytes += static_cast<std::size_t>(got);
      ::close(fd);
    }
    if (bytes == 0) fail("nothing to read");
    used += thread_cpu_millis() - start;
  }
  return used * 60.0 / static_cast<double>(span.count());
}

// Overwrites `from` with `to` inside the file through a shared writable
// mapping and puts its times back: an edit that no file time shows.
void edit_unseen(const std::filesystem::path& file, std::string_view from, std::string_view to) {
  struct stat before {};
  const int fd = ::open(file.c_str(), O_RDWR);
  if (fd < 0 || ::fstat(fd, &before) != 0) fail("open for the edit");
  const auto size = static_cast<std::size_t>(before.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) fail("mmap");
  char* bytes = static_cast<char*>(mapped);
  const auto at = std::string_view(bytes, size).find(from);
  if (at == std::string_view::npos || from.size() != to.size()) fail("nothing to edit");
  std::memcpy(bytes + at, to.data(), to.size());
  ::msync(mapped, size, MS_SYNC);
  ::munmap(mapped, size);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) fail("utimensat");
}

// Twelve ticks and as many reads of the floor: over six, one slow wake-up
// of either side moved the ratio by half.
constexpr auto kCpuSpan = 60s;

// The service's CPU time per minute over the next minute.
double cpu_per_minute(const Service& service) {
  const double before = cpu_millis(service.pid());
  std::this_thread::sleep_for(kCpuSpan);
  return (cpu_millis(service.pid()) - before) * 60.0 / kCpuSpan.count();
}

void steady_state(const Service& service, std::int64_t patterns) {
  // The same service with nothing to enforce: its threads and timers, and
  // ticks that find nothing to read.
  const double idle = cpu_per_minute(service);
  const std::string id = start_and_settle(service);
  // The floor's reads go on over the same minute, beside the service.
  double floor = 0;
  std::thread reader([&] { floor = read_floor_per_minute(service, kCpuSpan); });
  const double used = cpu_per_minute(service);
  reader.join();
  row(fmt::format("CPU per minute at {} patterns, nothing changing", patterns), used, floor, "ms", "ratio <= 3");
  row(fmt::format("  of it the ticks' own work (less {:.1f} ms with no session)", idle), used - idle, floor, "ms",
      "(reported)");

  // Edited right after a tick would be the longest wait; any moment will do.
  const std::string wanted = read_file(service.hosts()).value_or("");
  MoveWatch watch(service.hosts().parent_path(), "hosts");
  edit_unseen(service.hosts(), "0.0.0.0 site000000.example.com", "0.0.0.0 site000000.example.org");
  auto edited = SteadyClock::now();
  if (!watch.wait(30s)) fail("the edit was not repaired");
  const double repaired = millis_since(edited) / 1000.0;
  row(fmt::format("edit moving no file time, repaired after, at {} patterns", patterns), repaired, 5, "s",
      read_file(service.hosts()).value_or("") == wanted ? "within the next tick (floor + one tick)"
                                                        : "NOT REPAIRED");
  service.stop_session(id);
}

// The running time of a program, from its start to its end.
double run_millis(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  auto start = SteadyClock::now();
  pid_t child = 0;
  if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) fail("spawn");
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the program failed");
  return millis_since(start);
}

void compile_cost(int patterns, const std::filesystem::path& scratch) {
  // Names in no particular order; every 50th a site whose sibling domains
  // come along.
  Blocklist list;
  list.id = "list";
  for (int i = 0; i < patterns; ++i) {
    const std::uint64_t scrambled = (static_cast<std::uint64_t>(i) * 2654435761ULL) % 1000003ULL;
    list.items.push_back({fmt::format("item-{}", i),
                          i % 50 == 0 ? "youtube.com" : fmt::format("site{}.example{}.com", scrambled, i % 97),
                          ItemKind::Domain, std::nullopt});
  }
  Session session;
  session.ends_at = system_now() + 1h;
  session.blocklist_ids = {list.id};
  const std::vector<Session> sessions{session};
  const std::vector<Blocklist> lists{list};

  Policy policy;
  std::vector<double> compiles;
  std::vector<double> sorts;
  const std::filesystem::path names = scratch / "names";
  for (int round = 0; round < 7; ++round) {
    auto start = SteadyClock::now();
    policy = compile_policy(sessions, lists, system_now());
    compiles.push_back(millis_since(start));
    if (round == 0) {
      // The same names in the order of the items, repeats included.
      std::string text;
      for (const auto& item : list.items) {
        for (const auto& name : expand_for_hosts(item.pattern, item.kind)) text.append(name).push_back('\n');
      }
      (void)replace_file(names, text);
    }
    sorts.push_back(run_millis({"/usr/bin/env", "LC_ALL=C", "sort", "-u", names.string(), "-o",
                                (scratch / "sorted").string()}));
  }
  row(fmt::format("compile and expand {} patterns ({} names), median", patterns, policy.hosts.size()),
      median(compiles), median(sorts), "ms", "ratio <= 1.3 (floor: LC_ALL=C sort -u of the names)");
}

int run(const std::vector<std::int64_t>& sizes, bool sizes_only) {
  if (::geteuid() != 0) {
    std::fprintf(stderr, "run as root: the service enforces only when it may write the files\n");
    return 2;
  }
  testing::TempFolder scratch;
  if (!sizes_only) {
    compile_cost(100000, scratch.path());
    adds_without_session(10000);
  }
  for (std::int64_t patterns : sizes) {
    Service service(patterns);
    session_start(service, patterns);
    steady_state(service, patterns);
  }
  return 0;
}

}  // namespace
}  // namespace quellin

int main(int argc, char** argv) {
  std::vector<std::int64_t> sizes{10000, 100000};
  bool sizes_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--sizes-only") {
      sizes_only = true;
      continue;
    }
    sizes.clear();
    std::stringstream list{std::string(arg)};
    for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::stoll(size));
  }
  return quellin::run(sizes, sizes_only);
}
