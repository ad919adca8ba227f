// The service's control socket server: one thread waits for clients, and
// every admitted client is served on a thread of its own, so requests of
// different clients are read and answered in parallel.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"
#include "quellin-platform/peer_admission.h"
#include "quellin-platform/service_socket.h"
#include "quellin-service/pipe/serve_connection.h"

namespace quellin::pipe {

struct PipeServerState;

// How many clients are served at once; further clients wait to be accepted
// until one of them leaves.
inline constexpr std::size_t kMaxConnections = 64;

struct PipeServerOptions {
  std::filesystem::path socket_path = service_socket_path();
  // Where the range of human accounts is read from (see peer_admission.h).
  std::filesystem::path login_defs = login_defs_path();
  std::size_t max_connections = kMaxConnections;
  std::size_t max_line_bytes = kMaxLineBytes;
  // How long stop() waits for connections that are still inside the
  // handler before it leaves them to finish on their own.
  std::chrono::milliseconds stop_wait = std::chrono::seconds(5);
};

// Use: construct, call serve_pipe() on a thread of its own, and from any
// thread call stop() and then join that thread before the server goes.
//
//   PipeServer server(handler);
//   std::thread accept([&] {
//     if (auto served = server.serve_pipe(); !served) { /* log served.error() */ }
//   });
//   ...
//   server.stop();
//   accept.join();
class PipeServer {
 public:
  // `handle_line` is shared by every connection thread, and a connection
  // still inside it when stop() gives up on waiting keeps its own copy:
  // whatever it uses must be kept alive by the copy itself.
  explicit PipeServer(LineHandler handle_line, PipeServerOptions options = {});
  // Stops the server. The thread that runs serve_pipe() must have returned.
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Takes the socket (see ServiceSocket::listen: EADDRINUSE while another
  // server lives), reads who is admitted, and logs "pipe server listening".
  // serve_pipe() does this itself when it has not been done; calling it
  // first tells the caller when clients can connect. Does nothing when
  // already listening; ECANCELED after stop().
  Result<void, IoError> listen();

  // Accepts clients on the calling thread until stop() (success) or until
  // the socket cannot be taken or a wait for a client fails (that system
  // error). Clients that are neither root nor a human account are closed
  // without a reply. The socket is closed and its file removed on return.
  Result<void, IoError> serve_pipe();

  // Ends serve_pipe() and every connection: waiting reads and writes end at
  // once, and the connection threads are joined. A thread still inside the
  // handler after `stop_wait` is left to finish on its own. Safe from any
  // thread, and more than once.
  void stop();

 private:
  void reap_finished();
  Result<void, IoError> start_connection(UnixConnection connection);
  void close_socket();

  PipeServerOptions options_;
  std::shared_ptr<PipeServerState> shared_;
  // Guarded by shared_->mutex.
  std::optional<ServiceSocket> socket_;
  UidRange humans_;
  std::map<std::uint64_t, std::thread> threads_;
  std::uint64_t next_id_ = 0;
};

}  // namespace quellin::pipe
