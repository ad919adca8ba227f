// A desktop of the test's own for the desktop program: an X server (Xvfb)
// and a session bus, both private to one test, and a home folder in a
// temporary folder, so that nothing of the real user's session is touched
// and tests can run side by side.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/child_process.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin::testing {

class DesktopSession {
 public:
  DesktopSession() {
    auto folder = [&](const char* name) {
      std::filesystem::create_directories(home_ / name);
      return (home_ / name).string();
    };
    runtime_ = folder("run");
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    env_ = {
        {"HOME", home_.path().string()},
        {"XDG_DATA_HOME", folder("data")},
        {"XDG_CONFIG_HOME", folder("config")},
        {"XDG_CACHE_HOME", folder("cache")},
        {"XDG_STATE_HOME", folder("state")},
        {"XDG_RUNTIME_DIR", runtime_},
        {"APPDATA", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
        {"NO_AT_BRIDGE", "1"},
        {"GDK_BACKEND", "x11"},
    };
    x_ = start_printing("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp"},
                        "x");
    bus_ = start_printing("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"}, "bus");
    auto display = first_line(*x_, "x");
    auto bus = first_line(*bus_, "bus");
    if (display && bus) {
      env_["DISPLAY"] = ":" + *display;
      env_["DBUS_SESSION_BUS_ADDRESS"] = *bus;
      bus_address_ = *bus;
    }
  }

  bool ready() const { return !bus_address_.empty(); }

  // The variables a program started on this desktop gets.
  const std::map<std::string, std::optional<std::string>>& env() const { return env_; }
  const std::filesystem::path& home() const { return home_.path(); }
  const std::string& bus_address() const { return bus_address_; }

 private:
  std::unique_ptr<ChildProcess> start_printing(const char* program, std::vector<std::string> args, const char* name) {
    ChildOptions options;
    options.args = std::move(args);
    // What the bus starts on demand (the accessibility bus) keeps its files
    // in the test's home too.
    options.env = env_;
    options.output_folder = logs_ / name;
    std::filesystem::create_directories(options.output_folder);
    return std::make_unique<ChildProcess>(program, std::move(options));
  }

  // The first line the program prints (the display number, the bus address).
  std::optional<std::string> first_line(const ChildProcess& child, const char* name) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string out = child.output();
      if (auto end = out.find('\n'); end != std::string::npos) return out.substr(0, end);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << name << " did not start: " << child.errors();
    return std::nullopt;
  }

  TempFolder home_;
  TempFolder logs_;
  std::string runtime_;
  std::map<std::string, std::optional<std::string>> env_;
  std::unique_ptr<ChildProcess> x_;
  std::unique_ptr<ChildProcess> bus_;
  std::string bus_address_;
};

// The tray menu of a program as the notification area sees it: the
// dbusmenu the indicator exports on the session bus.
class TrayMenuClient {
 public:
  explicit TrayMenuClient(const std::string& bus_address) {
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus_ == nullptr) {
      ADD_FAILURE() << "session bus: " << error->message;
      g_error_free(error);
    }
  }
  ~TrayMenuClient() {
    if (bus_) g_object_unref(bus_);
  }

  struct Item {
    int id = 0;
    std::string label;  // "---" for a separator
  };

  // Finds the menu of the program with process id `pid`, waiting until it
  // is exported.
  bool find(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& name : names_of(pid)) {
        owner_ = name;
        if (!items(200).empty()) return true;
      }
      owner_.clear();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::vector<Item> items(int timeout_ms = 5000) {
    std::vector<Item> result;
    GVariant* layout = call("GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                            timeout_ms);
    if (layout == nullptr) return result;
    guint revision = 0;
    GVariant* root = nullptr;
    g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* properties = nullptr;
      GVariant* grandchildren = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &id, &properties, &grandchildren);
      Item item{id, ""};
      const char* text = nullptr;
      if (g_variant_lookup(properties, "label", "&s", &text)) item.label = text;
      if (g_variant_lookup(properties, "type", "&s", &text) && std::string(text) == "separator") item.label = "---";
      result.push_back(item);
      g_variant_unref(grandchildren);
      g_variant_unref(properties);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    return result;
  }

  // Clicks the item with `label`, as the notification area does; true when
  // the program answered the click.
  bool click(const std::string& label) { return send_click(label); }

  // Clicks an item that ends the program. Its answer may never come: the
  // program can be gone before it is sent. The caller waits for the end.
  void click_to_end(const std::string& label) { send_click(label); }

 private:
  // Whether the program answered; a missing item is a failure of the test.
  bool send_click(const std::string& label) {
    for (const auto& item : items()) {
      if (item.label != label) continue;
      GVariant* done = call("Event",
                            g_variant_new("(isvu)", item.id, "clicked", g_variant_new_int32(0), guint32(0)), 5000);
      if (done) g_variant_unref(done);
      return done != nullptr;
    }
    ADD_FAILURE() << "no menu item " << label;
    return false;
  }

  static constexpr const char* kMenuPath = "/org/ayatana/NotificationItem/main/Menu";

  GVariant* call(const char* method, GVariant* args, int timeout_ms) {
    if (bus_ == nullptr || owner_.empty()) return nullptr;
    return g_dbus_connection_call_sync(bus_, owner_.c_str(), kMenuPath, "com.canonical.dbusmenu", method, args,
                                       nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, nullptr);
  }

  // The bus names that the process holds.
  std::vector<std::string> names_of(pid_t pid) {
    std::vector<std::string> result;
    if (bus_ == nullptr) return result;
    GVariant* names = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListNames", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (names == nullptr) return result;
    GVariantIter* iter = nullptr;
    const char* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &name)) {
      if (name[0] != ':') continue;
      GVariant* owner = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                    g_variant_new("(s)", name), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                    2000, nullptr, nullptr);
      if (owner == nullptr) continue;
      guint32 owner_pid = 0;
      g_variant_get(owner, "(u)", &owner_pid);
      g_variant_unref(owner);
      if (static_cast<pid_t>(owner_pid) == pid) result.emplace_back(name);
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return result;
  }

  GDBusConnection* bus_ = nullptr;
  std::string owner_;
};

}  // namespace quellin::testing
