// The one entry point of the socket's 24 methods: runs a decoded request
// against the store and answers with its reply data or its error.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "quellin-service/pipe/error_body.h"
#include "quellin-service/pipe/handle_line.h"
#include "quellin-service/pipe/pipe_context.h"
#include "quellin-service/pipe/request.h"
#include "quellin-service/store/store_error.h"

namespace quellin::pipe {

// Holds the store lock from the method's first check to its reply data
// (sync.now, which touches no store, takes no lock) and
// reads the wall clock once, after taking the lock: every time comparison
// of the method uses that one `now`. The first failing check or store call
// ends the method; what it wrote before stays written. Only after a success,
// and after the lock is let go, wakes the run loop and then the sync loop,
// as the method asks. An exception from anywhere inside becomes INTERNAL,
// and the locks are released all the same.
//
// Any number of calls may run at once; they queue on the store lock.
DispatchResult dispatch(PipeContext& context, Request request);

// What a successful method asks to wake, in the order to signal them.
struct Wakeups {
  std::shared_ptr<Notify> first;
  std::shared_ptr<Notify> second;

  explicit operator bool() const { return first || second; }
  void signal() const;
};

// dispatch() that signals nothing: `wake` receives what it would signal,
// for the caller to signal when it sees fit.
DispatchResult dispatch_deferred(PipeContext& context, Request request, Wakeups& wake);

// The socket server's handler: handle_line() with dispatch(), the wake-ups
// signalled once the reply has gone to the socket (Reply::then).
Reply answer_line(const std::shared_ptr<PipeContext>& context, std::string_view line);

// NOT_FOUND "not found"; INVALID_PATTERN with the pattern error's own text
// (without the store's "invalid pattern: "); INTERNAL with the store's text
// for database and io errors.
ErrorBody store_error_body(StoreError error);

// INTERNAL with `message`.
ErrorBody internal_error_body(std::string message);

}  // namespace quellin::pipe
