/*
 * Checks how prefers_dark and ColorSchemeWatcher turn the desktop's "color-scheme" setting into
 * dark, light or nothing, away from the user's own session. The fixture starts a private bus,
 * FakePortal takes the portal's name on it through a connection of its own, and Seen stores what
 * the watcher reports. FakePortal's answers are dispatched from the same main context that
 * Seen::wait_for iterates, so a test has to wait before it compares the calls.
 */
#include "shell/color_scheme.hpp"

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "test_env.hpp"

namespace morva::shell {
namespace {

constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kInterface[] = "org.freedesktop.portal.Settings";

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;
// The g_variant_new functions return a floating reference. Sinking it gives the Variant a full
// reference to drop, so the caller must not unref the value as well.
Variant own(GVariant* v) { return Variant(g_variant_ref_sink(v)); }

// The desktop portal's Settings object on the test bus, answering "color-scheme" with `value` (an error when
// there is none). Older portals have Read alone, which wraps the value in one more variant.
class FakePortal {
 public:
  FakePortal(std::optional<guint32> value, bool has_read_one) : value_(value) {
    GError* error = nullptr;
    // A connection separate from the shared session one, so closing it in the destructor cuts off
    // this portal alone. The message-bus flag makes GDBus register with the daemon, which has to
    // happen before a name can be requested.
    bus_ = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) ADD_FAILURE() << error->message;
    // When ReadOne is left out of the XML, GDBus itself answers such a call with an unknown-method
    // error and on_call does not run, just as with an older portal.
    std::string xml = std::string("<node><interface name='") + kInterface +
                      "'><method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                      "<arg type='v' direction='out'/></method>" +
                      (has_read_one ? "<method name='ReadOne'><arg type='s' direction='in'/>"
                                      "<arg type='s' direction='in'/><arg type='v' direction='out'/></method>"
                                    : "") +
                      "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
                      "</interface></node>";
    node_ = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus_, kPath, node_->interfaces[0], &vtable, this, nullptr, nullptr);
    // The object is registered before the name is requested, so whoever sees the name can already
    // call it. Flag 4 means "do not queue": a name held by someone else gives an error code at
    // once, and 1 says that this connection is the primary owner.
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 got = 0;
    if (r) g_variant_get(r, "(u)", &got), g_variant_unref(r);
    EXPECT_EQ(got, 1u) << "the portal's name is not ours";
  }
  ~FakePortal() {
    // Given back before the connection closes, so that the next portal of the test can take the name at once.
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "ReleaseName",
                                              g_variant_new("(s)", "org.freedesktop.portal.Desktop"), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_dbus_node_info_unref(node_);
  }

  // Broadcasts to every subscriber on the bus. The message takes over a floating `value`, so
  // callers pass a fresh one and do not free it.
  void emit(const char* ns, const char* key, GVariant* value) {
    g_dbus_connection_emit_signal(bus_, nullptr, kPath, kInterface, "SettingChanged",
                                  g_variant_new("(ssv)", ns, key, value), nullptr);
  }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* params, GDBusMethodInvocation* call, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    const char* ns = nullptr;
    const char* key = nullptr;
    // "&s" lends pointers into `params`, so there is nothing to free.
    g_variant_get(params, "(&s&s)", &ns, &key);
    if (!self->value_ || std::string(ns) != "org.freedesktop.appearance" || std::string(key) != "color-scheme") {
      g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.portal.Error.NotFound", "not found");
      return;
    }
    GVariant* value = g_variant_new_uint32(*self->value_);
    // With value_ 1, ReadOne answers (<uint32 1>) and Read answers (<<uint32 1>>): "(v)" below
    // adds one variant, this line the other.
    if (std::string(method) == "Read") value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
  }

  std::optional<guint32> value_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
};

// A watcher's calls, in order.
struct Seen {
  std::vector<std::optional<bool>> calls;
  // The callback keeps `this`, so a Seen must stay in place and outlive its watcher. The tests
  // declare it first, which destroys it last.
  ColorSchemeWatcher::Callback record() {
    return [this](std::optional<bool> dark) { calls.push_back(dark); };
  }
  // Runs the main context until `n` calls came (a hang guard, not a time limit on the code).
  void wait_for(std::size_t n) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (calls.size() < n && std::chrono::steady_clock::now() < end) {
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

// A private session bus for each test.
class ColorSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    g_free(daemon);
    ASSERT_NE(daemon, nullptr) << "dbus-daemon is missing (scripts/deps.sh installs it)";
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Also points DBUS_SESSION_BUS_ADDRESS at the new daemon. FakePortal reads it from there, so a
    // portal can be made only after this.
    g_test_dbus_up(bus_);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, when no bus was made.
    if (!bus_) return;
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  test::EnvVar address_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};  // put back after the test
  GTestDBus* bus_ = nullptr;
};

TEST(ColorSchemeValue, MapsToDarkLightOrNothing) {
  struct Case {
    const char* name;
    GVariant* value;
    std::optional<bool> dark;
  } cases[] = {
      {"0: no preference", g_variant_new_uint32(0), std::nullopt},
      {"1: dark", g_variant_new_uint32(1), true},
      {"2: light", g_variant_new_uint32(2), false},
      {"3: unknown", g_variant_new_uint32(3), std::nullopt},
      {"1 in a variant", g_variant_new_variant(g_variant_new_uint32(1)), true},
      {"2 in two variants", g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(2))), false},
      {"1 as a string", g_variant_new_string("1"), std::nullopt},
      {"1 as an int32", g_variant_new_int32(1), std::nullopt},
  };
  // The type counts as well as the number: 1 as a string or an int32 gives nothing, while any
  // nesting of variants tried here is unwrapped.
  for (const auto& c : cases) EXPECT_EQ(prefers_dark(own(c.value).get()), c.dark) << c.name;
  EXPECT_EQ(prefers_dark(nullptr), std::nullopt);
}

TEST_F(ColorSchemeTest, ReadsThePreferenceAtStart) {
  struct Case {
    const char* name;
    std::optional<guint32> value;  // none: the portal answers with an error
    bool has_read_one;
    std::optional<bool> dark;
  } cases[] = {
      {"dark, Read alone", 1, false, true},   {"light, Read alone", 2, false, false},
      {"none, Read alone", 0, false, {}},     {"dark, ReadOne", 1, true, true},
      {"light, ReadOne", 2, true, false},     {"none, ReadOne", 0, true, {}},
      {"an error", std::nullopt, true, {}},
  };
  for (const auto& c : cases) {
    // A new portal for each case on the same bus, so the name must be free again by the end of the
    // loop body.
    FakePortal portal(c.value, c.has_read_one);
    Seen seen;
    ColorSchemeWatcher watcher(seen.record());
    seen.wait_for(1);
    EXPECT_EQ(seen.calls, std::vector<std::optional<bool>>{c.dark}) << c.name;
  }
}

TEST_F(ColorSchemeTest, FollowsChangesOfTheColorSchemeOnly) {
  FakePortal portal(1, true);
  Seen seen;
  ColorSchemeWatcher watcher(seen.record());
  seen.wait_for(1);
  portal.emit("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(2));
  portal.emit("org.freedesktop.appearance", "accent-color", g_variant_new("(ddd)", 1.0, 0.0, 0.0));
  portal.emit("org.gnome.desktop.interface", "color-scheme", g_variant_new_uint32(1));
  portal.emit("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(0));
  portal.emit("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
  // Five signals are sent, and two of them must be dropped: a different key and a different
  // namespace. With the call at start that leaves 1 + 3 = 4. The last signal is one that counts
  // and D-Bus keeps a sender's order, so by the fourth call the two others have been passed over.
  seen.wait_for(4);
  EXPECT_EQ(seen.calls, (std::vector<std::optional<bool>>{true, false, std::nullopt, true}));
}

// The bus runs, but nobody owns the portal's name and no service directory was added from which it
// could be started.
TEST_F(ColorSchemeTest, NoPortalGivesNoPreference) {
  Seen seen;
  ColorSchemeWatcher watcher(seen.record());
  seen.wait_for(1);
  EXPECT_EQ(seen.calls, std::vector<std::optional<bool>>{std::nullopt});
}

TEST(ColorSchemeWithoutBus, GivesNoPreference) {
  test::TempDir dir;
  // A socket path in a fresh directory where nothing listens, so connecting itself fails. The
  // watcher must still report once.
  test::EnvVar address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
  Seen seen;
  ColorSchemeWatcher watcher(seen.record());
  seen.wait_for(1);
  EXPECT_EQ(seen.calls, std::vector<std::optional<bool>>{std::nullopt});
}

}  // namespace
}  // namespace morva::shell
