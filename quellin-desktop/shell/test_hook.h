// A way for the program's own tests to drive the window. Only the program's
// test build (quellin_desktop_with_test_hook, never installed) carries it,
// and there it is off unless the variable QUELLIN_DESKTOP_TEST_HOOK names a
// socket path. A connection sends one JSON line and gets one back:
//   {"eval": "<body of an async function>"} -> {"ok":true,"value":<JSON>}
//       or {"ok":false,"error":"<text>"}: runs in the page, awaited;
//   {"snapshot": "<file.png>"}          -> {"ok":true,"value":[width,height]}:
//       saves what the window shows on screen;
//   {"close": true}                     -> {"ok":true,"value":null}: closes
//       the window as its close button does.
// It gives the page nothing it could not already do; it only lets a test
// watch and poke the page from outside. The socket file is the hook's: a
// leftover one that nobody listens on any more is replaced at start, and
// the file is removed when the program ends.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <thread>

#include "quellin-core/result.h"
#include "quellin-platform/unix_socket.h"

namespace quellin::desktop {

inline constexpr const char* kTestHookVariable = "QUELLIN_DESKTOP_TEST_HOOK";

class TestHook {
 public:
  // Fails when `socket_path` is taken: by another program that listens on
  // it, or by anything that is not a socket.
  static Result<std::unique_ptr<TestHook>, std::string> start(const std::string& socket_path, WebKitWebView* view,
                                                               GtkWidget* window);
  ~TestHook();

  // Removes the socket file. For the program's way out, which ends the
  // process without running destructors.
  void remove_socket_file() const;

 private:
  TestHook(std::string socket_path, UnixListener listener, WebKitWebView* view, GtkWidget* window);
  void serve();
  std::string answer(const std::string& line);

  std::string socket_path_;
  UnixListener listener_;
  WebKitWebView* view_;
  GtkWidget* window_;
  std::thread thread_;
};

}  // namespace quellin::desktop
