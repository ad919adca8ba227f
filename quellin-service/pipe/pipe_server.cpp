#include "quellin-service/pipe/pipe_server.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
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
constexpr std::chrono::milliseconds kThenDelay{1};
// How long the worker that answered a client which asks again at once waits
// on its connection alone for the next request, and how soon after a reply
// the next request must come for the client to count as one that does.
constexpr std::chrono::milliseconds kFollowFor{2};

// One request line of a connection, waiting for a worker.
struct Job {
  std::uint64_t connection = 0;
  std::uint32_t account = 0;
  std::string line;
};

class Connections;

}  // namespace

// What the workers share with the server. Held by shared pointer, so that a
// worker which outlives stop()'s wait finds it intact.
struct PipeServerState {
  PipeServerState(LineHandler handle_line, Result<SocketEvents, IoError> events)
      : handle_line(std::move(handle_line)), events(std::move(events)) {}

  const LineHandler handle_line;
  // The waits on the socket and the connections; stop() wakes the one
  // worker that waits.
  Result<SocketEvents, IoError> events;

  std::mutex mutex;
  std::condition_variable work;     // a job came, the wait is free, or the server ends
  std::condition_variable idle;     // a worker left the handler
  std::condition_variable stopped;  // no worker waits on the sockets any more
  bool stopping = false;
  // A worker is inside events->wait(); only one at a time is.
  bool waiting = false;
  // Workers with nothing to do, waiting on `work`.
  std::size_t resting = 0;
  // Workers that wait on one connection alone (see follow_up).
  std::size_t following = 0;
  // What ended the server when the wait or an accept failed.
  std::optional<IoError> failure;
  // The open connections while serve_pipe() serves; nothing before and
  // after. Only ever used under `mutex`.
  Connections* connections = nullptr;
  // Jobs by account, and the accounts with jobs in the order they are
  // served: one job of each in turn.
  std::map<std::uint32_t, std::deque<Job>> jobs;
  std::deque<std::uint32_t> turns;
  std::vector<bool> in_handler;  // by worker
  // What sent replies asked to be done afterwards (their wake-ups), held
  // back for kThenDelay from the first: waking another thread takes long
  // enough to hold up the next reply, and requests that come meanwhile
  // share one round of wake-ups. The worker that waits on the sockets
  // does them when they are due; a worker that answers one, if it is.
  std::vector<std::function<void()>> then;
  std::chrono::steady_clock::time_point then_due;

  // Until when the worker that waits on the sockets waits at most.
  std::chrono::steady_clock::time_point waiting_until;

  // Under `mutex`.
  void hold_then(std::function<void()> action) {
    if (then.empty()) {
      then_due = std::chrono::steady_clock::now() + kThenDelay;
      // The waiting worker is the one to do them once due.
      if (waiting && waiting_until > then_due && events) events->wake();
    }
    then.push_back(std::move(action));
  }

  // The held actions, when they are due (or `now_due`); under `mutex`.
  std::vector<std::function<void()>> take_then(bool now_due) {
    if (then.empty() || (!now_due && std::chrono::steady_clock::now() < then_due)) return {};
    return std::exchange(then, {});
  }

  // How long the socket wait may last before held actions are due.
  std::chrono::milliseconds wait_limit() {
    if (then.empty()) {
      waiting_until = std::chrono::steady_clock::time_point::max();
      return std::chrono::milliseconds::max();
    }
    waiting_until = then_due;
    return std::chrono::ceil<std::chrono::milliseconds>(then_due - std::chrono::steady_clock::now());
  }

  // Under `mutex`.
  void queue(std::uint32_t account, Job job) {
    auto& queue = jobs[account];
    if (queue.empty()) turns.push_back(account);
    queue.push_back(std::move(job));
  }

  // The next job, one account after the other; under `mutex`.
  std::optional<Job> take() {
    if (turns.empty()) return std::nullopt;
    const std::uint32_t account = turns.front();
    turns.pop_front();
    auto found = jobs.find(account);
    Job job = std::move(found->second.front());
    found->second.pop_front();
    if (found->second.empty()) {
      jobs.erase(found);
    } else {
      turns.push_back(account);
    }
    return job;
  }

  // Whether a worker about to answer a request of `account` is to call a
  // resting one in: when requests of another account wait, so that they
  // need not wait for this one. That one calls in the next. The requests
  // of the same account are answered one after the other by the worker
  // that is awake (the window's poll sends four at once): every request
  // holds the store lock throughout, so a second worker could only wait
  // for it, and waking a thread costs more than a short request. For the
  // same reason nobody is called in to wait on the sockets meanwhile.
  // Under `mutex`; the call is better made after it is let go, so that
  // the worker called in does not wait for it at once.
  bool help_wanted(std::uint32_t account) const {
    return resting > 0 &&
           std::any_of(turns.begin(), turns.end(), [&](std::uint32_t other) { return other != account; });
  }

  // Whether a worker may wait on one connection alone after answering it:
  // while no other request waits, half of the workers at most, and with
  // another worker left to wait on the sockets. Under `mutex`.
  bool may_follow() const {
    return !stopping && turns.empty() && following + 1 <= in_handler.size() / 2 && (waiting || resting > 0);
  }

  // Ends serving after a failed wait or accept; under `mutex`.
  void fail(IoError error) {
    if (!failure) failure = std::move(error);
    stopping = true;
    work.notify_all();
  }
};

namespace {

// The open connections and the accounts' counts. Only ever touched under
// the state's mutex, by the worker that waited on the sockets or one that
// brings a reply.
class Connections {
 public:
  Connections(PipeServerState& shared, UnixListener& listener, const PipeServerOptions& options,
              const UidRange& humans)
      : shared_(shared), listener_(listener), options_(options), humans_(humans) {}

  ~Connections() {
    for (auto& [id, connection] : open_) {
      if (connection.watched) events().forget(connection.socket);
      connection.socket.shutdown();
    }
  }

  Result<void, IoError> watch_listener() { return events().watch(listener_, kListenerToken); }

  // Takes in what the wait found: new clients, request bytes, room to send.
  Result<void, IoError> take_in(const std::vector<SocketEvents::Event>& ready) {
    for (const auto& event : ready) {
      if (event.token == kListenerToken) {
        if (auto accepted = accept_waiting(); !accepted) return accepted;
      } else if (event.token != SocketEvents::kWakeToken) {
        serve_ready(event);
      }
    }
    return {};
  }

  // A worker's reply to the connection's request; nothing when the handler
  // failed, which ends the connection.
  void answer(std::uint64_t id, std::optional<Reply> reply) {
    auto found = open_.find(id);
    if (found == open_.end()) return;  // gone meanwhile
    Connection& connection = found->second;
    connection.with_worker = false;
    if (!reply) return close(found);
    connection.out = std::move(*reply);
    connection.out.tail.push_back('\n');
    connection.sent = 0;
    go_on(found, true);
  }

  // The socket of the connection when answer() left it to be followed: the
  // worker that answered waits on it alone for the next request. It stays
  // open until followed() is told what the wait brought. Nothing otherwise.
  UnixConnection* follow(std::uint64_t id) {
    auto found = open_.find(id);
    if (found == open_.end() || !found->second.followed) return nullptr;
    Connection& connection = found->second;
    if (!connection.timed) {
      if (!connection.socket.set_timeout(kFollowFor)) {
        connection.followed = false;
        want(found, {.read = true});
        return nullptr;
      }
      connection.timed = true;
    }
    return &connection.socket;
  }

  // What the wait on a followed connection brought: request bytes, the end
  // of the stream (0), or nothing in time (EAGAIN), when it is watched again.
  void followed(std::uint64_t id, const Result<std::size_t, IoError>& got, const char* chunk) {
    auto found = open_.find(id);
    if (found == open_.end()) return;
    Connection& connection = found->second;
    connection.followed = false;
    if (!got) {
      if (got.error().code != EAGAIN) return close(found);
      connection.quick = false;
      return want(found, {.read = true});
    }
    if (*got == 0) {
      connection.lines.end_of_stream();
    } else {
      connection.lines.append(chunk, *got);
    }
    go_on(found);
  }

 private:
  struct Connection {
    explicit Connection(UnixConnection socket, std::uint32_t account, std::size_t max_line_bytes)
        : socket(std::move(socket)), account(account), lines(max_line_bytes) {}

    UnixConnection socket;
    std::uint32_t account;
    RequestLines lines;
    Reply out;                 // the reply being sent
    std::size_t sent = 0;      // of `out`, counted over its pieces
    bool with_worker = false;  // its request is being answered
    bool watched = true;       // registered with the waits
    bool held = false;         // past its account's limit: not read yet
    bool followed = false;     // a worker waits on it alone for its next request
    bool quick = false;        // its last request came soon after the reply before it
    bool timed = false;        // its wait limit for a worker that follows it is set
    std::chrono::steady_clock::time_point replied_at;  // when its last reply went out whole
    SocketEvents::Interest interest{.read = true};
  };
  using Open = std::unordered_map<std::uint64_t, Connection>;

  SocketEvents& events() { return *shared_.events; }

  Result<void, IoError> accept_waiting() {
    for (;;) {
      // Full: new clients wait in the socket's queue, and once that is full
      // their connect fails with EAGAIN, which the clients take for busy
      // and try again.
      if (open_.size() >= options_.max_connections) {
        if (!listener_.client_waiting()) return {};
        if (!make_room()) return stop_listening();
      }
      auto connection = listener_.try_accept();
      if (!connection) {
        const int code = connection.error().code;
        if (code == EAGAIN) return {};
        // Out of descriptors: full before the count says so.
        if (code == EMFILE || code == ENFILE) {
          if (make_room()) continue;
          return stop_listening();
        }
        return unexpected(std::move(connection).error());
      }
      // Refused accounts get nothing: the connection closes unanswered.
      auto peer = connection->peer_credentials();
      if (!peer || !peer_admitted(peer->uid, humans_)) continue;
      const std::uint64_t id = next_id_++;
      auto at = open_.try_emplace(id, std::move(*connection), peer->uid, options_.max_line_bytes).first;
      Account& account = accounts_[peer->uid];
      if (account.served < options_.max_connections_per_account) {
        if (serve(at, account)) {
          // A client sends its request as soon as it has connected, so it
          // is often here already: taking it now saves a wait.
          serve_ready(SocketEvents::Event{.token = id, .readable = true});
        } else if (account.served == 0 && account.held.empty()) {
          accounts_.erase(peer->uid);
        }
      } else {
        // Held, unread, until one of the account's served connections ends.
        at->second.held = true;
        at->second.watched = false;
        account.held.push_back(id);
      }
    }
  }

  void serve_ready(const SocketEvents::Event& event) {
    auto found = open_.find(event.token);
    if (found == open_.end()) return;
    Connection& connection = found->second;
    if (connection.with_worker || connection.followed) {
      // Bytes of a next request, or a hang-up, while a worker answers: they
      // wait until the reply has gone out. (A worker that follows the
      // connection reads them itself.) Stop watching for now, or they
      // would be reported again and again; a hang-up makes the reply's
      // write fail.
      if (event.closed) {
        events().forget(connection.socket);
        connection.watched = false;
      } else {
        want(found, {});
      }
      return;
    }
    if ((event.readable || event.closed) && connection.interest.read) {
      char chunk[kReadChunk];
      auto got = connection.socket.read_now(chunk, sizeof chunk);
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

  // What is left to send of the connection's reply, piece by piece.
  static std::array<std::string_view, 3> unsent(const Connection& connection) {
    const Reply& out = connection.out;
    std::array<std::string_view, 3> pieces{out.head, out.shared ? std::string_view(*out.shared) : std::string_view(),
                                           out.tail};
    std::size_t skip = connection.sent;
    for (auto& piece : pieces) {
      const std::size_t drop = std::min(skip, piece.size());
      piece.remove_prefix(drop);
      skip -= drop;
    }
    return pieces;
  }

  // Sends what is pending, then takes the next request, or waits for what
  // the connection needs next. Right after a reply (`answered`), a client
  // that asks one request after the other is left to be followed (see
  // follow_up), out of the waits: that saves a wait on every socket for
  // each of its requests.
  void go_on(Open::iterator found, bool answered = false) {
    Connection& connection = found->second;
    for (;;) {
      const auto left = unsent(connection);
      if (left[0].empty() && left[1].empty() && left[2].empty()) break;
      auto wrote = connection.socket.write_some(left);
      if (!wrote) {
        if (wrote.error().code == EAGAIN && connection.watched) return want(found, {.write = true});
        return close(found);
      }
      if (*wrote == 0) return close(found);
      connection.sent += *wrote;
      // Less than was left: the socket is full, and trying again now would
      // only be told so.
      const std::size_t left_size = left[0].size() + left[1].size() + left[2].size();
      if (*wrote < left_size && connection.watched) return want(found, {.write = true});
    }
    const auto now = std::chrono::steady_clock::now();
    if (connection.sent > 0) connection.replied_at = now;
    // A sent reply keeps no memory.
    connection.out = Reply();
    connection.sent = 0;

    std::string line;
    switch (connection.lines.next(line)) {
      case RequestLines::Next::Line:
        connection.quick = connection.replied_at != std::chrono::steady_clock::time_point() &&
                           now - connection.replied_at < kFollowFor;
        // The connection stays watched as it is: a client waits for its
        // reply before it sends more, and what it sends meanwhile stops the
        // watching (serve_ready).
        connection.with_worker = true;
        shared_.queue(connection.account, Job{found->first, connection.account, std::move(line)});
        return;
      case RequestLines::Next::NeedBytes:
        if (answered && connection.quick && connection.watched && shared_.may_follow()) {
          connection.followed = true;
          return want(found, {});
        }
        return want(found, {.read = true});
      case RequestLines::Next::End:
        return close(found);
    }
  }

  void want(Open::iterator found, SocketEvents::Interest interest) {
    Connection& connection = found->second;
    if (!connection.watched) return;
    if (connection.interest.read == interest.read && connection.interest.write == interest.write) return;
    if (!events().change(connection.socket, found->first, interest)) return close(found);
    connection.interest = interest;
  }

  void close(Open::iterator found) {
    Connection& connection = found->second;
    // Closing the socket takes it out of the waits: nothing else holds it.
    const std::uint32_t uid = connection.account;
    const bool held = connection.held;
    const std::uint64_t id = found->first;
    open_.erase(found);
    auto account = accounts_.find(uid);
    if (account != accounts_.end()) {
      if (held) {
        std::erase(account->second.held, id);
      } else {
        --account->second.served;
        serve_next_held(account->second);
      }
      if (account->second.served == 0 && account->second.held.empty()) accounts_.erase(account);
    }
    if (!listening_ && open_.size() < options_.max_connections) {
      // Clients that waited in the queue meanwhile are reported at once.
      listening_ = static_cast<bool>(events().watch(listener_, kListenerToken));
    }
  }

  // The connections of one account: those read and answered, and those
  // held past the account's limit, oldest first.
  struct Account {
    std::size_t served = 0;
    std::deque<std::uint64_t> held;
  };

  // Starts reading the connection's requests; closes it when it cannot.
  bool serve(Open::iterator at, Account& account) {
    if (!events().watch(at->second.socket, at->first, at->second.interest)) {
      open_.erase(at);
      return false;
    }
    at->second.held = false;
    at->second.watched = true;
    ++account.served;
    return true;
  }

  void serve_next_held(Account& account) {
    while (account.served < options_.max_connections_per_account && !account.held.empty()) {
      auto next = open_.find(account.held.front());
      account.held.pop_front();
      if (next != open_.end()) serve(next, account);
    }
  }

  // Room for one more client when the server is full: the oldest held
  // connection that has sent nothing, of the account that holds the most.
  // A client of this service sends its request as soon as it connects, so
  // this closes only connections kept open without a word, which would
  // otherwise keep every other account out. False when there is none.
  bool make_room() {
    std::vector<std::pair<std::size_t, Account*>> by_size;
    for (auto& [uid, account] : accounts_) by_size.emplace_back(account.served + account.held.size(), &account);
    std::sort(by_size.begin(), by_size.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [size, account] : by_size) {
      for (std::uint64_t id : account->held) {
        auto found = open_.find(id);
        if (found != open_.end() && found->second.socket.bytes_waiting() == 0) {
          close(found);
          return true;
        }
      }
    }
    return false;
  }

  Result<void, IoError> stop_listening() {
    if (listening_) events().forget(listener_);
    listening_ = false;
    return {};
  }

  PipeServerState& shared_;
  UnixListener& listener_;
  const PipeServerOptions& options_;
  const UidRange& humans_;
  Open open_;
  std::map<std::uint32_t, Account> accounts_;
  // Whether new clients are reported; not while the server is full.
  bool listening_ = true;
  std::uint64_t next_id_ = 1;
};

// What replies asked to be done once they were sent, without the lock; a
// failure there is not the client's, and the reply has gone already.
void run_then(std::unique_lock<std::mutex>& lock, std::vector<std::function<void()>> actions) {
  if (actions.empty()) return;
  lock.unlock();
  for (const auto& action : actions) {
    try {
      action();
    } catch (...) {
    }
  }
  lock.lock();
}

// After a reply, waits for the same client's next request on its
// connection alone when answer() left it to be followed (a client that
// asks one request after the other, while other workers are left to wait
// on the sockets and answer the others): the wait ends with the request,
// the end of the connection, or after kFollowFor.
void follow_up(std::unique_lock<std::mutex>& lock, PipeServerState& shared, std::uint64_t id,
               std::vector<char>& chunk) {
  if (shared.stopping || !shared.connections) return;
  UnixConnection* socket = shared.connections->follow(id);
  if (socket == nullptr) return;
  ++shared.following;
  // Nobody waits on the sockets: a resting worker is to.
  const bool call_in = !shared.waiting;
  lock.unlock();
  if (call_in) shared.work.notify_one();
  auto got = socket->read(chunk.data(), chunk.size());
  lock.lock();
  if (!shared.stopping) shared.connections->followed(id, got, chunk.data());
  --shared.following;
  if (shared.stopping) shared.stopped.notify_all();
}

// Each worker in turn waits on the sockets, takes in what they hold and
// answers a request it found; the others rest meanwhile or answer theirs.
void run_worker(const std::shared_ptr<PipeServerState>& shared, std::size_t index) {
  set_current_thread_name("pipe-worker");
  std::vector<SocketEvents::Event> ready;
  std::vector<char> chunk(kReadChunk);
  std::unique_lock lock(shared->mutex);
  while (!shared->stopping) {
    if (auto job = shared->take()) {
      const bool call_in = shared->help_wanted(job->account);
      shared->in_handler[index] = true;
      lock.unlock();
      if (call_in) shared->work.notify_one();
      std::optional<Reply> reply;
      try {
        reply = shared->handle_line(job->line);
      } catch (...) {
        // The connection ends unanswered; the server goes on.
      }
      std::function<void()> then = reply ? std::exchange(reply->then, {}) : nullptr;
      lock.lock();
      shared->in_handler[index] = false;
      shared->idle.notify_all();
      if (!shared->stopping) shared->connections->answer(job->connection, std::move(reply));
      if (then) shared->hold_then(std::move(then));
      run_then(lock, shared->take_then(false));
      follow_up(lock, *shared, job->connection, chunk);
      continue;
    }
    if (!shared->waiting && shared->connections) {
      shared->waiting = true;
      const auto limit = shared->wait_limit();
      lock.unlock();
      auto waited = shared->events->wait(ready, limit);
      lock.lock();
      shared->waiting = false;
      run_then(lock, shared->take_then(false));
      if (!shared->stopping) {
        if (!waited) {
          shared->fail(std::move(waited).error());
        } else if (auto taken = shared->connections->take_in(ready); !taken) {
          shared->fail(std::move(taken).error());
        }
      }
      if (shared->stopping) shared->stopped.notify_all();
      continue;
    }
    ++shared->resting;
    shared->work.wait(lock);
    --shared->resting;
  }
  // What was held back is done all the same.
  run_then(lock, shared->take_then(true));
}

}  // namespace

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
  std::optional<IoError> failure;
  {
    // Only this thread and the destructor replace the socket, so the
    // listener stays valid while the workers wait on it without the lock.
    Connections connections(*shared_, socket_->listener(), options_, humans_);
    if (auto watched = connections.watch_listener(); !watched) {
      failure = std::move(watched).error();
    } else {
      {
        std::lock_guard lock(shared_->mutex);
        shared_->connections = &connections;
      }
      try {
        start_workers();
      } catch (...) {
        std::lock_guard lock(shared_->mutex);
        shared_->connections = nullptr;
        throw;
      }
      std::unique_lock lock(shared_->mutex);
      shared_->stopped.wait(lock,
                            [&] { return shared_->stopping && !shared_->waiting && shared_->following == 0; });
      // Workers still inside the handler see `stopping` before they look
      // for their connection, so none is used after this.
      shared_->connections = nullptr;
      failure = shared_->failure;
    }
  }
  close_socket();
  if (failure) return unexpected(std::move(*failure));
  return {};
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
    shared_->stopped.notify_all();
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
