/*
 * Asks the desktop portal over the session bus for a light or dark preference and hands the
 * answers to a callback, through which follow_color_scheme sets a GTK property. Control runs
 * through asynchronous GIO steps: g_bus_get leads to on_bus, which subscribes to the change signal
 * and then calls read_setting, whose answer arrives in on_read. Each step carries a heap-allocated
 * weak pointer to the shared State, so an answer that comes after the watcher is gone finds
 * nothing to call. Values from the read and from the signal both pass through prefers_dark.
 */
#include "shell/color_scheme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstring>

namespace morva::shell {

namespace {

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettings[] = "org.freedesktop.portal.Settings";
constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kColorScheme[] = "color-scheme";

using State = ColorSchemeWatcher::State;
using Weak = std::weak_ptr<State>;

// The watcher an asynchronous answer belongs to, if it still exists; frees the handle passed as user data.
std::shared_ptr<State> take(gpointer data) {
  auto* weak = static_cast<Weak*>(data);
  auto state = weak->lock();
  delete weak;
  return state;
}

// Declared ahead because on_read calls it for a second attempt, while it needs on_read for its own
// callback.
void read_setting(const std::shared_ptr<State>& s, const char* method);

}  // namespace

struct ColorSchemeWatcher::State {
  Callback on_change;
  // Shared by the bus request and the reads, so one cancel ends whichever is pending.
  GCancellable* cancel = g_cancellable_new();
  GDBusConnection* bus = nullptr;
  guint subscription = 0;

  ~State() {
    // Unsubscribing needs the connection, so it comes before the bus reference is dropped.
    if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
    if (bus) g_object_unref(bus);
    g_object_unref(cancel);
  }
};

namespace {

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                        gpointer data) {
  // This handle belongs to the subscription and serves every signal, so it is only locked here,
  // not freed as take() would do.
  auto s = static_cast<Weak*>(data)->lock();
  if (!s || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // "&s" borrows the strings from params, while "v" gives a new reference that is released below.
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  if (std::strcmp(ns, kAppearance) == 0 && std::strcmp(key, kColorScheme) == 0) s->on_change(prefers_dark(value));
  g_variant_unref(value);
}

// ReadOne answers with the value itself; Read, which older portals alone have, wraps it in one more variant.
void on_read(GObject* source, GAsyncResult* result, gpointer data, bool read_one) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  auto s = take(data);
  // Only a failed ReadOne leads to a second attempt; the Read call passes read_one as false, so
  // the chain ends there. The callback is not run for the first failure.
  if (s && !reply && read_one && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
    read_setting(s, "Read");
  } else if (s) {
    std::optional<bool> dark;
    if (reply) {
      GVariant* value = g_variant_get_child_value(reply, 0);
      dark = prefers_dark(value);
      g_variant_unref(value);
    }
    s->on_change(dark);
  }
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
}

void read_setting(const std::shared_ptr<State>& s, const char* method) {
  bool read_one = std::strcmp(method, "ReadOne") == 0;
  g_dbus_connection_call(
      s->bus, kPortal, kPortalPath, kSettings, method, g_variant_new("(ss)", kAppearance, kColorScheme),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, s->cancel,
      read_one ? +[](GObject* o, GAsyncResult* r, gpointer d) { on_read(o, r, d, true); }
               : +[](GObject* o, GAsyncResult* r, gpointer d) { on_read(o, r, d, false); },
      new Weak(s));
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (error) g_error_free(error);
  // The connection is fetched first, so that one arriving after the watcher has gone can still be
  // released.
  auto s = take(data);
  if (!s) {
    if (bus) g_object_unref(bus);
    return;
  }
  if (!bus) {
    s->on_change(std::nullopt);
    return;
  }
  // State takes over this reference and drops it in its destructor.
  s->bus = bus;
  // Subscribed before the read, so that no change between the two is missed.
  s->subscription = g_dbus_connection_signal_subscribe(
      bus, kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
      on_setting_changed, new Weak(s), [](gpointer d) { delete static_cast<Weak*>(d); });
  read_setting(s, "ReadOne");
}

}  // namespace

std::optional<bool> prefers_dark(GVariant* value) {
  if (!value) return std::nullopt;
  // Holds one reference at a time: the inner value is fetched before the outer one is released. A
  // uint32 1 inside two variants takes two turns and gives true.
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<bool> dark;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
    switch (g_variant_get_uint32(v)) {
      case 1: dark = true; break;
      case 2: dark = false; break;
      default: break;
    }
  }
  g_variant_unref(v);
  return dark;
}

ColorSchemeWatcher::ColorSchemeWatcher(Callback on_change) : state_(std::make_shared<State>()) {
  state_->on_change = std::move(on_change);
  g_bus_get(G_BUS_TYPE_SESSION, state_->cancel, on_bus, new Weak(state_));
}

// State is released after this, so callbacks of the cancelled calls, run later by the loop, can no
// longer lock it.
ColorSchemeWatcher::~ColorSchemeWatcher() { g_cancellable_cancel(state_->cancel); }

void follow_color_scheme() {
  static ColorSchemeWatcher* watcher = nullptr;  // lives as long as the program
  GtkSettings* settings = gtk_settings_get_default();
  if (watcher || !settings) return;
  gboolean own = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &own, nullptr);
  // `own` keeps the value found before any change. If it is FALSE and the portal reports dark,
  // then no preference, the property goes to TRUE and back to FALSE.
  watcher = new ColorSchemeWatcher([settings, own, changed = false](std::optional<bool> dark) mutable {
    if (!dark && !changed) return;  // no preference: GTK's own value stays
    changed = true;
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark.value_or(own) ? TRUE : FALSE, nullptr);
  });
}

}  // namespace morva::shell
