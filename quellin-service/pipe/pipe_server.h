// The service's control socket server. A connection that stays open and
// sends nothing costs no thread: a small pool of workers serves them all,
// one worker at a time waiting on the socket and on every connection at
// once. The worker that finds a request answers it itself, so a request
// costs no hand-over between threads. Requests found together are taken
// one account after the other; those of other accounts are shared out to
// the others, so that the clients of one account cannot keep another
// account's client waiting, while the requests of one account are answered
// in turn by the worker that is awake. A client that asks again as soon as
// it has its reply is followed: the worker that answered it waits a moment
// on its connection alone for the next request, while another waits on the
// rest. A client that does not read its replies holds only its own: its
// connection reads no further request until its last reply has gone out,
// and no worker ever waits for a client to read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "quellin-core/result.h"
#include "quellin-platform/io_error.h"
#include "quellin-platform/peer_admission.h"
#include "quellin-platform/service_socket.h"
#include "quellin-service/pipe/serve_connection.h"

namespace quellin::pipe {

struct PipeServerState;

// How many connections of one account (user id) are read and answered at
// once; further ones of that account are held, unread, until one of these
// ends, so that one account's clients cannot take every worker's turn.
inline constexpr std::size_t kMaxConnectionsPerAccount = 32;
// How many connections all accounts together may hold open, held ones
// included. When it is reached, new clients wait in the socket's queue
// (and past its length are refused with EAGAIN, which clients take for
// busy), unless a held connection that has sent nothing can be closed.
inline constexpr std::size_t kMaxConnections = 1024;
// How many requests are handled at the same time.
inline constexpr std::size_t kRequestWorkers = 4;

struct PipeServerOptions {
  std::filesystem::path socket_path = service_socket_path();
  // Where the range of human accounts is read from (see peer_admission.h).
  std::filesystem::path login_defs = login_defs_path();
  std::size_t max_connections = kMaxConnections;
  std::size_t max_connections_per_account = kMaxConnectionsPerAccount;
  std::size_t workers = kRequestWorkers;
  std::size_t max_line_bytes = kMaxLineBytes;
  // How long stop() waits for requests that are still inside the handler
  // before it leaves them to finish on their own.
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
  // `handle_line` is shared by the workers, and a worker still inside it
  // when stop() gives up on waiting keeps its own copy: whatever it uses
  // must be kept alive by the copy itself.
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

  // Serves clients until stop() (success) or until the socket cannot be
  // taken or a wait fails (that system error); the calling thread only
  // waits for the end while the workers serve. Clients
  // that are neither root nor a human account are closed without a reply;
  // clients past the limits wait (see kMaxConnections). The socket is
  // closed and its file removed on return.
  Result<void, IoError> serve_pipe();

  // Ends serve_pipe() and every connection, and waits for the workers. A
  // worker still inside the handler after `stop_wait` is left to finish on
  // its own. Safe from any thread, and more than once.
  void stop();

 private:
  void start_workers();
  void close_socket();

  PipeServerOptions options_;
  std::shared_ptr<PipeServerState> shared_;
  // Guarded by shared_->mutex.
  std::optional<ServiceSocket> socket_;
  UidRange humans_;
  std::vector<std::thread> workers_;
};

}  // namespace quellin::pipe
