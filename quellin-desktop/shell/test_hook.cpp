#include "quellin-desktop/shell/test_hook.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <utility>

#include <fmt/format.h>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-desktop/shell/bridge_message.h"
#include "quellin-desktop/shell/shell.h"

namespace quellin::desktop {
namespace {

using Answer = std::shared_ptr<std::promise<std::string>>;

void finish_eval(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    (*answer)->set_value(rejected_reply(error ? error->message : "script failed"));
    if (error) g_error_free(error);
    return;
  }
  char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  (*answer)->set_value(resolved_reply(text ? text : "null"));
  g_free(text);
  g_object_unref(value);
}

// Removes the socket at `path` when it was left by a program that ended
// without removing it: a socket that refuses connections. A live one, or a
// file of another kind, stays, and listening on its path then fails.
void remove_leftover_socket(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return;
  auto connection = connect_unix_socket(path);
  if (!connection && connection.error().code == ECONNREFUSED) ::unlink(path.c_str());
}

}  // namespace

Result<std::unique_ptr<TestHook>, std::string> TestHook::start(const std::string& socket_path, WebKitWebView* view,
                                                              GtkWidget* window) {
  remove_leftover_socket(socket_path);
  auto listener = UnixListener::listen(socket_path, 0600);
  if (!listener) return unexpected("test hook: " + listener.error().text);
  return std::unique_ptr<TestHook>(new TestHook(socket_path, std::move(*listener), view, window));
}

void TestHook::remove_socket_file() const { ::unlink(socket_path_.c_str()); }

TestHook::TestHook(std::string socket_path, UnixListener listener, WebKitWebView* view, GtkWidget* window)
    : socket_path_(std::move(socket_path)),
      listener_(std::move(listener)),
      view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      window_(GTK_WIDGET(g_object_ref(window))) {
  thread_ = std::thread([this] { serve(); });
}

TestHook::~TestHook() {
  listener_.interrupt();
  thread_.join();
  remove_socket_file();
  g_object_unref(view_);
  g_object_unref(window_);
}

void TestHook::serve() {
  for (;;) {
    auto connection = listener_.accept();
    if (!connection) {
      if (connection.error().code == ECANCELED) return;
      continue;
    }
    std::string line;
    char buffer[4096];
    while (line.find('\n') == std::string::npos) {
      auto got = connection->read(buffer, sizeof buffer);
      if (!got || *got == 0) break;
      line.append(buffer, *got);
    }
    if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
    (void)connection->write_all(answer(line) + "\n");
  }
}

std::string TestHook::answer(const std::string& line) {
  auto request = json::parse(line);
  if (!request) return rejected_reply(request.error().text());
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  if (const json::Value* script = request->find("eval"); script && script->is_string()) {
    run_on_main_thread([this, body = script->as_string(), promise] {
      webkit_web_view_call_async_javascript_function(view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                     &finish_eval, new Answer(promise));
    });
  } else if (const json::Value* file = request->find("snapshot"); file && file->is_string()) {
    run_on_main_thread([this, path = file->as_string(), promise] {
      GdkWindow* shown = gtk_widget_get_window(window_);
      const int width = shown ? gdk_window_get_width(shown) : 0;
      const int height = shown ? gdk_window_get_height(shown) : 0;
      GdkPixbuf* pixels = shown ? gdk_pixbuf_get_from_window(shown, 0, 0, width, height) : nullptr;
      GError* error = nullptr;
      if (pixels == nullptr) {
        promise->set_value(rejected_reply("the window shows nothing"));
      } else if (!gdk_pixbuf_save(pixels, path.c_str(), "png", &error, nullptr)) {
        promise->set_value(rejected_reply(error->message));
        g_error_free(error);
      } else {
        promise->set_value(resolved_reply(fmt::format("[{},{}]", width, height)));
      }
      if (pixels) g_object_unref(pixels);
    });
  } else if (const json::Value* close = request->find("close"); close && close->is_bool()) {
    // As the user's click on the title bar's close button.
    run_on_main_thread([this, promise] {
      gtk_window_close(GTK_WINDOW(window_));
      promise->set_value(resolved_reply("null"));
    });
  } else {
    return rejected_reply("unknown test hook request");
  }
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    return rejected_reply("no answer within 30 s");
  }
  return future.get();
}

}  // namespace quellin::desktop
