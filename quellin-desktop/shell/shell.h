// The desktop shell: the GTK event loop, the window "main" with its web view
// on the app scheme, and the command bridge between the page and the
// application's handler. GTK and WebKit stay behind this header and the
// tray's; the rest of the program runs and is tested without a display.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "quellin-core/result.h"
#include "quellin-desktop/app/main_thread.h"
#include "quellin-desktop/shell/app_context.h"
#include "quellin-desktop/shell/page_call.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace quellin::desktop {

class Shell;

struct ShellHooks {
  CommandHandler commands;
  // Called once on the main thread when the loop is ready and the window
  // exists; an error ends the start-up.
  std::function<Result<void, std::string>(Shell&)> setup;
};

class Shell {
 public:
  // Opens the display, creates the window and runs the loop until the
  // program is asked to end; gives the exit code asked for. An error when
  // the shell cannot run at all (no display) or the setup hook failed.
  static Result<int, std::string> run(const AppContext& context, ShellHooks hooks);

  // Ends the loop with `code` (main thread). The first request wins.
  void exit(int code);

  // Shows, unminimizes and activates the window with `label`; nothing when
  // there is none (it is never created again).
  void present_window(std::string_view label);

  // The default window icon: the context's images decoded, or none.
  const AppContext& context() const { return context_; }

  // The window "main" and its web view, for the program's test build to
  // drive from outside (test_hook.h); null once the window is gone.
  GtkWidget* main_window() const;
  WebKitWebView* main_view() const;

  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  ~Shell();

 private:
  struct Gtk;
  Shell(const AppContext& context, ShellHooks hooks);

  // Routes one call from the page: the version query, a refused built-in,
  // or the application's handler (which may not know the name).
  void dispatch(const std::string& command, const json::Value& args, std::shared_ptr<Responder> responder);

  const AppContext& context_;
  ShellHooks hooks_;
  std::unique_ptr<Gtk> gtk_;
  int exit_code_ = 0;
  bool exiting_ = false;
};

// Runs `work` on the main thread's loop: at once when called there, else
// as soon as the loop gets to it. Safe from any thread; work queued after
// the loop has ended never runs.
void run_on_main_thread(std::function<void()> work);

// The loop's thread as the code without a display sees it.
class GtkMainThread : public MainThread {
 public:
  bool run_inline_here() const override;
  void post(std::function<void()> work) override { run_on_main_thread(std::move(work)); }
};

// As run_on_main_thread, and waits for `work` to have run. Never call it
// from the main thread's own work while holding what that work needs.
void run_on_main_thread_and_wait(std::function<void()> work);

}  // namespace quellin::desktop
