#include "quellin-service/pipe/pipe_server.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "quellin-platform/socket_events.h"
#include "quellin-platform/thread_name.h"
#include "quellin-service/log/logger.h"

namespace quellin::pipe {
namespace {

constexpr std::string_view kTarget = "quellin_service::pipe";
constexpr std::uint64_t kListenerToken = 0;
constexpr std::size_t kReadChunk = 64 * 1024;

// One request line of a connection, waiting for a worker.
struct Job {
  std::uint64_t connection = 0;
  std::string line;
};

// A worker's answer to a job; nothing when the handler failed.
struct Answer {
  std::uint64_t connection = 0;
  std::optional<std::string> reply;
};

}  // namespace

// What the workers share with the server. Held by shared pointer, so that a
// worker which outlives stop()'s wait finds it intact.
struct PipeServerState {
  PipeServerState(LineHandler handle_line, Result<SocketEvents, IoError> events)
      : handle_line(std::move(handle_line)), events(std::move(events)) {}

  const LineHandler handle_line;
  // The loop's waits; the workers wake it when an answer is ready.
  Result<SocketEvents, IoError> events;

  std::mutex mutex;
  std::condition_variable work;  // a job came, or stop() began
  std::condition_variable idle;  // a worker left the handler
  bool stopping = false;
  // Jobs by account, and the accounts with jobs in the order they are
  // served: one job of each in turn.
  std::map<std::uint32_t, std::deque<Job>> waiting;
  std::deque<std::uint32_t> turns;
  std::vector<Answer> answers;
  std::vector<bool> in_handler;  // by worker

  void submit(std::uint32_t account, Job job) {
    {
      std::lock_guard lock(mutex);
      auto& queue = waiting[account];
      if (queue.empty()) turns.push_back(account);
      queue.push_back(std::move(job));
    }
    work.notify_one();
  }

  // The next job, one account after the other; nothing once stopping.
  std::optional<Job> take(std::unique_lock<std::mutex>& lock) {
    work.wait(lock, [&] { return stopping || !turns.empty(); });
    if (stopping) return std::nullopt;
    const std::uint32_t account = turns.front();
    turns.pop_front();
    auto found = waiting.find(account);
    Job job = std::move(found->second.front());
    found->second.pop_front();
    if (found->second.empty()) {
      waiting.erase(found);
    } else {
      turns.push_back(account);
    }
    return job;
  }
};

namespace {

void run_worker(const std::shared_ptr<PipeServerState>& shared, std::size_t index) {
  set_current_thread_name("pipe-worker");
  std::unique_lock lock(shared->mutex);
  while (auto job = shared->take(lock)) {
    shared->in_handler[index] = true;
    lock.unlock();
    Answer answer{job->connection, std::nullopt};
    try {
      answer.reply = shared->handle_line(job->line);
    } catch (...) {
      // The connection ends unanswered; the server goes on.
    }
    lock.lock();
    shared->in_handler[index] = false;
    shared->answers.push_back(std::move(answer));
    shared->idle.notify_all();
    shared->events->wake();
  }
}

}  // namespace

// The serving thread's own state: the open connections, only ever touched
// by the thread that runs serve_pipe().
class PipeServer::Loop {
 public:
  Loop(PipeServer& server, UnixListener& listener) : server_(server), listener_(listener) {}

  ~Loop() {
    for (auto& [id, connection] : open_) {
      events().forget(connection.socket);
      connection.socket.shutdown();
    }
  }

  Result<void, IoError> run() {
    if (auto watched = events().watch(listener_, kListenerToken); !watched) return watched;
    std::vector<SocketEvents::Event> ready;
    for (;;) {
      if (auto waited = events().wait(ready); !waited) return waited;
      for (const auto& event : ready) {
        if (event.token == kListenerToken) {
          if (auto accepted = accept_waiting(); !accepted) return accepted;
        } else if (event.token == SocketEvents::kWakeToken) {
          if (stopping()) return {};
          take_answers();
        } else {
          serve_ready(event);
        }
      }
    }
  }

 private:
  struct Connection {
    explicit Connection(UnixConnection socket, std::uint32_t account, std::size_t max_line_bytes)
        : socket(std::move(socket)), account(account), lines(max_line_bytes) {}

    UnixConnection socket;
    std::uint32_t account;
    RequestLines lines;
    std::string out;           // the reply being sent
    std::size_t sent = 0;      // of `out`
    bool with_worker = false;  // its request is being answered
    bool watched = true;       // registered with the waits
    SocketEvents::Interest interest{.read = true};
  };

  SocketEvents& events() { return *server_.shared_->events; }

  bool stopping() {
    std::lock_guard lock(server_.shared_->mutex);
    return server_.shared_->stopping;
  }

  Result<void, IoError> accept_waiting() {
    for (;;) {
      auto connection = listener_.try_accept();
      if (!connection) {
        if (connection.error().code == EAGAIN) return {};
        return unexpected(std::move(connection).error());
      }
      // Refused accounts, and accounts at their limit, get nothing: the
      // connection closes unanswered.
      auto peer = connection->peer_credentials();
      if (!peer || !peer_admitted(peer->uid, server_.humans_)) continue;
      std::size_t& held = per_account_[peer->uid];
      if (held >= server_.options_.max_connections_per_account || open_.size() >= server_.options_.max_connections) {
        if (held == 0) per_account_.erase(peer->uid);
        continue;
      }
      if (!connection->set_nonblocking()) continue;
      const std::uint64_t id = next_id_++;
      auto [at, added] =
          open_.try_emplace(id, std::move(*connection), peer->uid, server_.options_.max_line_bytes);
      if (!events().watch(at->second.socket, id, at->second.interest)) {
        open_.erase(at);
        continue;
      }
      ++held;
    }
  }

  void take_answers() {
    std::vector<Answer> answers;
    {
      std::lock_guard lock(server_.shared_->mutex);
      answers.swap(server_.shared_->answers);
    }
    for (Answer& answer : answers) {
      auto found = open_.find(answer.connection);
      if (found == open_.end()) continue;  // gone meanwhile
      Connection& connection = found->second;
      connection.with_worker = false;
      if (!answer.reply) {
        close(found);
        continue;
      }
      connection.out = std::move(*answer.reply);
      connection.out.push_back('\n');
      connection.sent = 0;
      go_on(found);
    }
  }

  void serve_ready(const SocketEvents::Event& event) {
    auto found = open_.find(event.token);
    if (found == open_.end()) return;
    Connection& connection = found->second;
    if (connection.with_worker) {
      // A hang-up while a worker answers: stop watching, or it would be
      // reported again and again; the reply's write then fails.
      if (event.closed) {
        events().forget(connection.socket);
        connection.watched = false;
      }
      return;
    }
    if ((event.readable || event.closed) && connection.interest.read) {
      char chunk[kReadChunk];
      auto got = connection.socket.read(chunk, sizeof chunk);
      if (!got) {
        if (got.error().code != EAGAIN) return close(found);
      } else if (*got == 0) {
        connection.lines.end_of_stream();
      } else {
        connection.lines.append(chunk, *got);
      }
    }
    go_on(found);
  }

  // Sends what is pending, then takes the next request, or waits for what
  // the connection needs next.
  void go_on(std::unordered_map<std::uint64_t, Connection>::iterator found) {
    Connection& connection = found->second;
    while (connection.sent < connection.out.size()) {
      auto wrote = connection.socket.write_some(std::string_view(connection.out).substr(connection.sent));
      if (!wrote) {
        if (wrote.error().code == EAGAIN && connection.watched) return want(found, {.write = true});
        return close(found);
      }
      if (*wrote == 0) return close(found);
      connection.sent += *wrote;
    }
    // A sent reply keeps no memory.
    std::string().swap(connection.out);
    connection.sent = 0;

    std::string line;
    switch (connection.lines.next(line)) {
      case RequestLines::Next::Line:
        connection.with_worker = true;
        want(found, {});
        server_.shared_->submit(connection.account, Job{found->first, std::move(line)});
        return;
      case RequestLines::Next::NeedBytes:
        return want(found, {.read = true});
      case RequestLines::Next::End:
        return close(found);
    }
  }

  void want(std::unordered_map<std::uint64_t, Connection>::iterator found, SocketEvents::Interest interest) {
    Connection& connection = found->second;
    if (!connection.watched) return;
    if (connection.interest.read == interest.read && connection.interest.write == interest.write) return;
    if (!events().change(connection.socket, found->first, interest)) return close(found);
    connection.interest = interest;
  }

  void close(std::unordered_map<std::uint64_t, Connection>::iterator found) {
    if (found->second.watched) events().forget(found->second.socket);
    auto held = per_account_.find(found->second.account);
    if (held != per_account_.end() && --held->second == 0) per_account_.erase(held);
    open_.erase(found);
  }

  PipeServer& server_;
  UnixListener& listener_;
  std::unordered_map<std::uint64_t, Connection> open_;
  std::map<std::uint32_t, std::size_t> per_account_;
  std::uint64_t next_id_ = 1;
};

PipeServer::PipeServer(LineHandler handle_line, PipeServerOptions options)
    : options_(std::move(options)),
      shared_(std::make_shared<PipeServerState>(std::move(handle_line), SocketEvents::create())) {}

PipeServer::~PipeServer() {
  stop();
  std::lock_guard lock(shared_->mutex);
  socket_.reset();
}

Result<void, IoError> PipeServer::listen() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->stopping) return unexpected(IoError::from_errno(ECANCELED));
  if (socket_) return {};
  if (!shared_->events) return unexpected(shared_->events.error());
  auto socket = ServiceSocket::listen(options_.socket_path);
  if (!socket) return unexpected(std::move(socket).error());
  humans_ = read_human_uid_range(options_.login_defs);
  socket_.emplace(std::move(*socket));
  log::info(kTarget, "pipe server listening", {{"pipe", options_.socket_path.string()}});
  return {};
}

Result<void, IoError> PipeServer::serve_pipe() {
  if (auto listening = listen(); !listening) {
    if (listening.error().code == ECANCELED) return {};
    return listening;
  }
  start_workers();
  Result<void, IoError> served;
  {
    // Only this thread and the destructor replace the socket, so the
    // listener stays valid while the loop waits on it without the lock.
    Loop loop(*this, socket_->listener());
    served = loop.run();
  }
  close_socket();
  return served;
}

void PipeServer::start_workers() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->stopping || !workers_.empty()) return;
  const std::size_t count = std::max<std::size_t>(options_.workers, 1);
  shared_->in_handler.assign(count, false);
  for (std::size_t index = 0; index < count; ++index) {
    try {
      workers_.emplace_back(run_worker, shared_, index);
    } catch (const std::system_error&) {
      // Fewer workers serve as well, only more slowly.
      if (!workers_.empty()) break;
      throw;
    }
  }
}

void PipeServer::close_socket() {
  std::lock_guard lock(shared_->mutex);
  socket_.reset();
}

void PipeServer::stop() {
  std::vector<std::thread> done;
  {
    std::unique_lock lock(shared_->mutex);
    if (!shared_->stopping) {
      shared_->stopping = true;
      if (shared_->events) shared_->events->wake();
      shared_->work.notify_all();
    }
    auto handling = [&] {
      for (bool inside : shared_->in_handler) {
        if (inside) return true;
      }
      return false;
    };
    shared_->idle.wait_for(lock, options_.stop_wait, [&] { return !handling(); });
    for (std::size_t index = 0; index < workers_.size(); ++index) {
      // A worker outside the handler is about to return; one inside it is
      // left to finish on its own.
      if (shared_->in_handler[index]) {
        workers_[index].detach();
      } else {
        done.push_back(std::move(workers_[index]));
      }
    }
    workers_.clear();
  }
  for (auto& thread : done) thread.join();
}

}  // namespace quellin::pipe
