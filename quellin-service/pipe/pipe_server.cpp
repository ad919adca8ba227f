#include "quellin-service/pipe/pipe_server.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "quellin-platform/thread_name.h"
#include "quellin-service/log/logger.h"

namespace quellin::pipe {

// What the connection threads share with the server. Held by shared
// pointer, so that a thread which outlives stop()'s wait finds it intact.
struct PipeServerState {
  PipeServerState(LineHandler handle_line, std::size_t max_line_bytes)
      : handle_line(std::move(handle_line)), max_line_bytes(max_line_bytes) {}

  const LineHandler handle_line;
  const std::size_t max_line_bytes;

  std::mutex mutex;
  std::condition_variable changed;  // a connection ended, or stop() began
  bool stopping = false;
  // The connections being served, so that stop() can end their waits.
  std::map<std::uint64_t, std::shared_ptr<UnixConnection>> open;
  // Connections whose threads have returned from serving and can be joined.
  std::vector<std::uint64_t> finished;
};

namespace {

constexpr std::string_view kTarget = "quellin_service::pipe";

void run_connection(const std::shared_ptr<PipeServerState>& shared, std::uint64_t id,
                    std::shared_ptr<UnixConnection> connection);

}  // namespace

PipeServer::PipeServer(LineHandler handle_line, PipeServerOptions options)
    : options_(std::move(options)),
      shared_(std::make_shared<PipeServerState>(std::move(handle_line), options_.max_line_bytes)) {}

PipeServer::~PipeServer() {
  stop();
  std::lock_guard lock(shared_->mutex);
  socket_.reset();
}

Result<void, IoError> PipeServer::listen() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->stopping) return unexpected(IoError::from_errno(ECANCELED));
  if (socket_) return {};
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
  // Only this thread and the destructor replace the socket, so the listener
  // stays valid while accept() waits on it without the lock.
  UnixListener& listener = socket_->listener();
  for (;;) {
    reap_finished();
    {
      std::unique_lock lock(shared_->mutex);
      shared_->changed.wait(
          lock, [&] { return shared_->stopping || shared_->open.size() < options_.max_connections; });
      if (shared_->stopping) break;
    }
    auto connection = listener.accept();
    if (!connection) {
      if (connection.error().code == ECANCELED) break;  // stop()
      close_socket();
      return unexpected(std::move(connection).error());
    }
    // Refused accounts get nothing: the connection closes unanswered.
    auto peer = connection->peer_credentials();
    if (!peer || !peer_admitted(peer->uid, humans_)) continue;
    if (auto started = start_connection(std::move(*connection)); !started) {
      close_socket();
      return started;
    }
  }
  close_socket();
  return {};
}

Result<void, IoError> PipeServer::start_connection(UnixConnection connection) {
  auto shared_connection = std::make_shared<UnixConnection>(std::move(connection));
  std::lock_guard lock(shared_->mutex);
  if (shared_->stopping) return {};
  const std::uint64_t id = next_id_++;
  shared_->open.emplace(id, shared_connection);
  try {
    threads_.emplace(id, std::thread(run_connection, shared_, id, shared_connection));
  } catch (const std::system_error& error) {
    shared_->open.erase(id);
    return unexpected(IoError::from_errno(error.code().value()));
  }
  return {};
}

void PipeServer::reap_finished() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(shared_->mutex);
    for (std::uint64_t id : shared_->finished) {
      auto found = threads_.find(id);
      if (found == threads_.end()) continue;
      done.push_back(std::move(found->second));
      threads_.erase(found);
    }
    shared_->finished.clear();
  }
  for (auto& thread : done) thread.join();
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
      if (socket_) socket_->listener().interrupt();
      for (auto& [id, connection] : shared_->open) connection->shutdown();
      shared_->changed.notify_all();
    }
    shared_->changed.wait_for(lock, options_.stop_wait, [&] { return shared_->open.empty(); });
    for (auto& [id, thread] : threads_) {
      // A thread no longer among the open connections has left serving and
      // is about to return; one still there is inside the handler.
      if (shared_->open.count(id) == 0) {
        done.push_back(std::move(thread));
      } else {
        thread.detach();
      }
    }
    threads_.clear();
    shared_->finished.clear();
  }
  for (auto& thread : done) thread.join();
}

namespace {

void run_connection(const std::shared_ptr<PipeServerState>& shared, std::uint64_t id,
                    std::shared_ptr<UnixConnection> connection) {
  set_current_thread_name("pipe-connection");
  serve_connection(*connection, shared->handle_line, shared->max_line_bytes);
  {
    std::lock_guard lock(shared->mutex);
    shared->open.erase(id);
    shared->finished.push_back(id);
  }
  shared->changed.notify_all();
  // The last reference to the connection goes here and closes it.
}

}  // namespace

}  // namespace quellin::pipe
