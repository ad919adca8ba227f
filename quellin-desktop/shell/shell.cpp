#include "quellin-desktop/shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "quellin-core/utf8.h"
#include "quellin-desktop/shell/bridge_message.h"
#include "quellin-desktop/shell/command_route.h"

namespace quellin::desktop {
namespace {

// Set once Shell::run's loop has returned: from then on nothing dispatches
// queued work any more.
std::atomic<bool> loop_ended{false};

std::filesystem::path profile_folder() {
  // g_get_user_data_dir follows XDG_DATA_HOME, else ~/.local/share.
  return std::filesystem::path(g_get_user_data_dir()) / std::string(kIdentifier);
}

// The displays GTK tried to open, as the environment names them; "none is
// set" when it names none.
std::string tried_displays() {
  std::string tried;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* display = g_getenv(variable);
    if (display == nullptr || *display == '\0') continue;
    if (!tried.empty()) tried += " or ";
    tried += display;
  }
  return tried.empty() ? "none is set" : tried;
}

// The page changes a few small boxes a second while a session runs (the
// countdown, the ring). WebKit then composites the whole window again for
// each frame unless told to composite only the part that changed; without a
// GPU that whole-window composite is most of what a frame costs. A WebKit
// that does not know the feature keeps compositing the whole window.
void composite_only_what_changed(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "UseDamagingInformationForCompositing")
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
  webkit_feature_list_unref(features);
}

// Whether `uri` lies on the page's own origin, quellin://localhost.
bool on_app_origin(const char* uri) {
  if (uri == nullptr) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool ours = scheme != nullptr && host != nullptr && std::string_view(scheme) == kAppScheme &&
                    std::string_view(host) == kAppHost && g_uri_get_port(parsed) == -1 &&
                    g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return ours;
}

// The answer to one script message. WebKit's objects belong to the main
// thread, so everything that touches them (the answer, and letting them go
// when no answer was given) is carried there.
class PageResponder : public Responder {
 public:
  PageResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

  ~PageResponder() override {
    if (reply_ == nullptr) return;
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    run_on_main_thread([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  void resolve(std::string value_json) override { answer(resolved_answer(value_json), true); }
  void resolve_text(std::string text) override { answer(resolved_text_answer(std::move(text)), true); }
  void reject(std::string error) override {
    // WebKit takes the message as UTF-8.
    if (!is_valid_utf8(error)) error = "error text is not UTF-8";
    answer(std::move(error), false);
  }

 private:
  void answer(std::string text, bool resolved) {
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    JSCContext* context = std::exchange(context_, nullptr);
    if (reply == nullptr) return;  // answered already
    run_on_main_thread([reply, context, resolved, text = std::move(text)] {
      if (resolved) {
        GBytes* bytes = g_bytes_new_static(text.data(), text.size());
        JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        g_bytes_unref(bytes);
      } else {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace

struct Shell::Gtk {
  Shell* shell = nullptr;
  GtkWidget* window = nullptr;  // the window "main"; null once destroyed
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;

  static void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* gtk = static_cast<Gtk*>(data);
    std::optional<Asset> asset;
    if (on_app_origin(webkit_uri_scheme_request_get_uri(request))) {
      asset = gtk->shell->context_.assets.get(webkit_uri_scheme_request_get_path(request));
    }
    GBytes* bytes = asset ? g_bytes_new(asset->bytes.data(), asset->bytes.size()) : g_bytes_new(nullptr, 0);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    if (asset) {
      const std::string type(asset->content_type);
      webkit_uri_scheme_response_set_content_type(response, type.c_str());
      webkit_uri_scheme_response_set_status(response, 200, "OK");
    } else {
      webkit_uri_scheme_response_set_content_type(response, "text/plain");
      webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // The page's calls. Only the main window's page on the app origin is
  // answered: the commands carry no permissions of their own, so a page
  // from anywhere else must never reach them.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* gtk = static_cast<Gtk*>(data);
    auto responder = std::make_shared<PageResponder>(reply, jsc_value_get_context(message));
    if (gtk->view == nullptr || !on_app_origin(webkit_web_view_get_uri(gtk->view))) {
      responder->reject("the shell answers only its own page");
      return TRUE;
    }
    if (!jsc_value_is_string(message)) {
      responder->reject("message must be JSON text");
      return TRUE;
    }
    char* text = jsc_value_to_string(message);
    auto call = parse_bridge_message(text);
    g_free(text);
    if (!call) {
      responder->reject(call.error());
      return TRUE;
    }
    gtk->shell->dispatch(call->command, call->args, std::move(responder));
    return TRUE;
  }

  // Navigation never leaves the app origin, in the window or in a frame,
  // and no new window is opened: the page's links to the outside go through
  // the help command instead.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && on_app_origin(webkit_uri_request_get_uri(request))) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* gtk = static_cast<Gtk*>(data);
    gtk->window = nullptr;
    gtk->view = nullptr;
    // The last window is gone: the program ends, tray and all.
    gtk->shell->exit(0);
  }

  static GList* icon_list(const AppContext& context) {
    GList* list = nullptr;
    for (const auto& image : context.icon) {
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
      if (loader == nullptr) continue;
      const bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(image.png.data()),
                                              image.png.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
      GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
      if (pixbuf != nullptr) list = g_list_append(list, g_object_ref(pixbuf));
      g_object_unref(loader);
    }
    return list;
  }

  void create_window(const AppContext& context) {
    GList* icons = icon_list(context);
    if (icons != nullptr) gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);

    const auto profile = profile_folder();
    const auto data_dir = profile.string();
    const auto cache_dir = (profile / "cache").string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    const std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), &Gtk::serve, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(web),
                                                                 scheme.c_str());

    content = webkit_user_content_manager_new();
    WebKitUserScript* shim = webkit_user_script_new(kBridgeShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, shim);
    webkit_user_script_unref(shim);
    g_signal_connect(content, "script-message-with-reply-received::quellin", G_CALLBACK(&Gtk::on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quellin", nullptr);

    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
    g_object_unref(web);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    composite_only_what_changed(settings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Gtk::on_decide_policy), this);

    const WindowConfig& config = context.window;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const std::string title(config.title);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_widget_set_name(window, std::string(config.label).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    GdkGeometry limits{};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(&Gtk::on_destroy), this);

    const std::string url(config.url);
    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
  }
};

Shell::Shell(const AppContext& context, ShellHooks hooks)
    : context_(context), hooks_(std::move(hooks)), gtk_(std::make_unique<Gtk>()) {
  gtk_->shell = this;
}

Shell::~Shell() = default;

void Shell::dispatch(const std::string& command, const json::Value& args, std::shared_ptr<Responder> responder) {
  switch (route_command(command, context_.window.label)) {
    case Route::Version:
      responder->resolve(fmt::format("\"{}\"", kVersion));
      return;
    case Route::Refused:
      responder->reject(refusal_text(command));
      return;
    case Route::Application:
      if (!hooks_.commands || !hooks_.commands(command, args, responder)) {
        responder->reject(unknown_command_text(command));
      }
      return;
  }
}

Result<int, std::string> Shell::run(const AppContext& context, ShellHooks hooks) {
  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) {
    return unexpected(fmt::format("failed to initialize GTK: cannot open display: {}", tried_displays()));
  }
  Shell shell(context, std::move(hooks));
  shell.gtk_->create_window(context);
  if (shell.hooks_.setup) {
    auto ready = shell.hooks_.setup(shell);
    if (!ready) return unexpected(ready.error());
  }
  if (!shell.exiting_) gtk_main();
  loop_ended = true;
  return shell.exit_code_;
}

void Shell::exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

GtkWidget* Shell::main_window() const { return gtk_->window; }

WebKitWebView* Shell::main_view() const { return gtk_->view; }

void Shell::present_window(std::string_view label) {
  if (label != context_.window.label || gtk_->window == nullptr) return;
  gtk_widget_show(gtk_->window);
  gtk_window_deiconify(GTK_WINDOW(gtk_->window));
  gtk_window_present(GTK_WINDOW(gtk_->window));
}

void run_on_main_thread(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool GtkMainThread::run_inline_here() const {
  return loop_ended || g_main_context_is_owner(g_main_context_default());
}

void run_on_main_thread_and_wait(std::function<void()> work) {
  if (g_main_context_is_owner(g_main_context_default())) {
    work();
    return;
  }
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  run_on_main_thread([&] {
    work();
    std::lock_guard lock(mutex);
    done = true;
    done_changed.notify_one();
  });
  std::unique_lock lock(mutex);
  done_changed.wait(lock, [&] { return done; });
}

}  // namespace quellin::desktop
