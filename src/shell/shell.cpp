// The desktop shell: GTK 3 windows with WebKitGTK web views, the app:// scheme, the page bridge and the
// application handle that commands use for events and windows.
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/app_handle.hpp"
#include "app/answer.hpp"
#include "app/dispatcher.hpp"
#include "app/run.hpp"
#include "commands/registry.hpp"
#include "commands/instances.hpp"
#include "shell/bridge_script.hpp"
#include "shell/color_scheme.hpp"
#include "shell/context.hpp"
#include "shell/glib_log.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_assets.hpp"
#include "shell/startup_probe.hpp"
#include "shell/url_policy.hpp"

namespace morva {

namespace shell {

namespace {

namespace fs = std::filesystem;

// The window's X11 class; the desktop entry names it as StartupWMClass.
constexpr char kWindowClass[] = "morva-launcher";

// ShellHandle::emit drops names that are not listed here, so a new event must be added before the
// page can receive it.
constexpr std::string_view kEvents[] = {"install:progress", "game:log",   "game:exit",
                                        "auth:success",     "auth:error", "update:progress"};

// State of the running shell. run_shell owns it; GTK and WebKit callbacks get plain pointers to
// it, so it must outlive the loop. It owns `app`, which points back weakly, so the two do not keep
// each other alive.
struct Shell {
  AppContext context;
  std::shared_ptr<AppState> state;
  std::shared_ptr<AppHandle> app;
  RunOptions options;
  WebKitWebContext* web = nullptr;
  // Borrowed: the view belongs to its window, and on_window_destroy sets this back to null.
  WebKitWebView* main_view = nullptr;
  std::map<std::string, GtkWidget*, std::less<>> windows;  // by label
  // Atomic because open_window reads it from worker threads while the main thread writes it.
  std::atomic<bool> loop_running{false};

  ~Shell() {
    if (web) g_object_unref(web);
  }
};

// One pending answer to the page. Touched on the main thread only; the last owner may be a worker, so an
// unanswered call is answered from the main thread.
class ReplyBox {
 public:
  // Takes its own references, so that the answer can be sent after the message handler has
  // returned.
  ReplyBox(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  ReplyBox(const ReplyBox&) = delete;
  ReplyBox& operator=(const ReplyBox&) = delete;
  ~ReplyBox() {
    if (!reply_) return;
    auto* reply = std::exchange(reply_, nullptr);
    auto* js = std::exchange(js_, nullptr);
    // The lambda takes over both pointers with their references, since this object may be gone by
    // the time the queued work runs.
    post_to_main(
        [reply, js] { send(reply, js, answer_text(std::unexpected(std::string("the launcher dropped the call")))); });
  }

  // Main thread only.
  void answer(const std::string& text) {
    // The first answer empties reply_, so a later one is ignored and the destructor has nothing
    // left to send.
    if (!reply_) return;
    send(std::exchange(reply_, nullptr), std::exchange(js_, nullptr), text);
  }

 private:
  // Uses up the references passed in: both are released here, and the caller must not touch the
  // pointers again.
  static void send(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& text) {
    JSCValue* value = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

// Passes the name and the payload to the script as arguments `e` and `p` instead of pasting them
// into its text, so quotes in them need no escaping. The payload stays JSON text, which the bridge
// parses. The typeof test skips a page in which the bridge has not defined the function.
void deliver_event(WebKitWebView* view, const std::string& event, const std::string& payload) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "e", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "p", g_variant_new_string(payload.c_str()));
  auto body = fmt::format("if (typeof window.{0} === 'function') window.{0}(e, p);", kEventDeliveryFunction);
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (JSCValue* v =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error))
          g_object_unref(v);
        if (error) {
          logger()->debug("event not delivered: {}", error->message);
          g_error_free(error);
        }
      },
      nullptr);
}

Result<void> open_popup(Shell& s, WebWindowSpec spec);

// The handle that commands use, from worker threads too. Its methods move GTK work to the main
// thread and lock the weak pointer there, so work that runs after the Shell is gone finds nothing
// and touches no window.
class ShellHandle final : public AppHandle {
 public:
  explicit ShellHandle(std::weak_ptr<Shell> shell) : shell_(std::move(shell)) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    if (std::find(std::begin(kEvents), std::end(kEvents), event) == std::end(kEvents)) {
      logger()->warn("event {} is not one the page knows; dropped", event);
      return;
    }
    // The name and the payload are turned into owned text on the calling thread, because the
    // references need not outlive this call.
    post_to_main([weak = shell_, name = std::string(event), text = json_text(payload)] {
      auto s = weak.lock();
      if (s && s->main_view) deliver_event(s->main_view, name, text);
    });
  }

  Result<void> open_window(WebWindowSpec spec) override {
    {
      // The block lets go of the Shell before the wait below, so a waiting worker does not keep it
      // alive.
      auto s = shell_.lock();
      if (!s || !s->loop_running) return fail(LauncherError::other("the desktop shell is not running"));
      if (on_main_thread()) return open_popup(*s, std::move(spec));
    }
    // Shared with the queued lambda because this method can give up and return first; the lambda
    // then still has a valid promise to set. It also keeps the lambda copyable, as std::function
    // requires.
    auto done = std::make_shared<std::promise<Result<void>>>();
    auto created = done->get_future();
    post_to_main([weak = shell_, spec = std::move(spec), done] {
      auto s = weak.lock();
      done->set_value(s ? open_popup(*s, spec) : fail(LauncherError::other("the desktop shell is not running")));
    });
    // The loop may end before it takes the request; do not wait for ever then.
    while (created.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      auto s = shell_.lock();
      if (!s || !s->loop_running) return fail(LauncherError::other("the desktop shell is not running"));
    }
    return created.get();
  }

  void close_window(std::string_view label) override {
    post_to_main([weak = shell_, label = std::string(label)] {
      auto s = weak.lock();
      if (!s) return;
      // Destroying the window runs on_window_destroy, which erases this entry, so `it` must not be
      // used afterwards. An unknown label is ignored.
      if (auto it = s->windows.find(label); it != s->windows.end()) gtk_widget_destroy(it->second);
    });
  }

 private:
  std::weak_ptr<Shell> shell_;
};

// ---- windows ----

struct WindowData {
  // Plain pointer: the Shell has to be alive whenever a tracked window is destroyed.
  Shell* shell;
  std::string label;
};

void on_window_destroy(GtkWidget* window, gpointer data) {
  auto* d = static_cast<WindowData*>(data);
  auto& s = *d->shell;
  // The pointer is compared as well as the label, so an entry that meanwhile belongs to another
  // window stays.
  if (auto it = s.windows.find(d->label); it != s.windows.end() && it->second == window) s.windows.erase(it);
  if (d->label == s.context.main_window.label) s.main_view = nullptr;
  // The loop ends with the last window, not with the main one: an open sign-in window keeps the
  // program running. The flag guards against quitting a loop that has not started.
  if (s.windows.empty() && s.loop_running) gtk_main_quit();
}

// Enters the window under its label and ties the entry to the window's life. The WindowData is
// freed together with the signal connection.
void track_window(Shell& s, const std::string& label, GtkWidget* window) {
  s.windows[label] = window;
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(on_window_destroy), new WindowData{&s, label},
      [](gpointer p, GClosure*) { delete static_cast<WindowData*>(p); }, GConnectFlags(0));
}

void on_view_close(WebKitWebView* view, gpointer) {
  // For a view that sits in no window, GTK returns the topmost widget it finds, which need not be
  // a toplevel; hence the second test.
  if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view)); top && gtk_widget_is_toplevel(top))
    gtk_widget_destroy(top);
}

std::string request_uri(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri ? uri : "";
}

void open_externally(const std::string& url) {
  if (!is_openable_url(url)) {
    logger()->warn("not opening {}: only mailto:, tel:, http:// and https:// addresses go to the desktop", url);
    return;
  }
  // A failure is only logged, since the page that asked for the window gets no answer through this
  // path.
  if (auto r = commands::xdg_open(url); !r) logger()->warn("{}", r.error().message());
}

// Main window: only the application's own pages; new windows go to the browser.
gboolean on_main_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer) {
  // FALSE leaves the decision to WebKit's default handling. A request for a new window thus goes
  // on to the "create" signal, where on_main_create sends it to the desktop.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto url =
      request_uri(webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  if (is_app_url(url)) return FALSE;
  logger()->warn("main window: navigation to {} refused", url);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_main_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  // The address goes to the desktop, and the null below tells WebKit that no view was made for it.
  open_externally(request_uri(action));
  return nullptr;
}

// Sign-in windows: every navigation goes through the window's hook; no new windows.
struct PopupData {
  std::function<bool(const std::string&)> on_navigation;
};

gboolean on_popup_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* d = static_cast<PopupData*>(data);
  // A window opened without a hook may navigate anywhere.
  if (!d->on_navigation) return FALSE;
  auto url =
      request_uri(webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  // A std::exception from the hook is caught below because this handler is called from C code.
  // `allow` then keeps its starting value and the navigation goes on.
  bool allow = true;
  try {
    allow = d->on_navigation(url);
  } catch (const std::exception& e) {
    logger()->error("navigation hook failed: {}", e.what());
  }
  if (allow) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_popup_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void set_window_icon(GtkWidget* window, const IconPixels& icon) {
  // The pixels are not copied, so `icon` must outlive the pixbuf; both callers pass the icon
  // stored in the Shell's context.
  GBytes* bytes = g_bytes_new_static(icon.data(), icon.size());
  // Four channels of 8 bits in 32 x 32 pixels, so each row takes 32 * 4 = 128 bytes.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize, kIconSize * 4);
  gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

// Main thread only. The label must be free, since `windows` holds one window for each label and
// track_window would overwrite the entry.
Result<void> open_popup(Shell& s, WebWindowSpec spec) {
  if (s.windows.contains(spec.label))
    return fail(LauncherError::other(fmt::format("a window with the label `{}` already exists", spec.label)));
  // A fresh content manager, without the bridge script or its message handler, so pages in this
  // window cannot reach the launcher's commands through the bridge.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.web, "user-content-manager", content, nullptr));
  // The view holds its own reference from here on.
  g_object_unref(content);
  // The hook moves into a PopupData that lives as long as the signal connection, so it can be
  // called long after this function has returned.
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(on_popup_decide_policy), new PopupData{std::move(spec.on_navigation)},
      [](gpointer p, GClosure*) { delete static_cast<PopupData*>(p); }, GConnectFlags(0));
  g_signal_connect(view, "create", G_CALLBACK(on_popup_create), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  set_window_icon(window, s.context.icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  track_window(s, spec.label, window);
  webkit_web_view_load_uri(view, spec.url.c_str());
  gtk_widget_show_all(window);
  return {};
}

// ---- the bridge ----

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  // Returning TRUE tells WebKit that the reply is taken care of here. Each branch either answers
  // through `box` or hands a copy of it to the responder; if nobody answers, the last owner's
  // destructor sends an error, so the page's promise does not stay open.
  auto& s = *static_cast<Shell*>(data);
  auto box = std::make_shared<ReplyBox>(reply, jsc_value_get_context(value));
  // Holds `box` by reference, so it is for use within this call only; the responder below takes a
  // copy.
  auto refuse = [&box](std::string text) { box->answer(answer_text(std::unexpected(std::move(text)))); };

  if (!jsc_value_is_string(value)) {
    refuse("malformed bridge message");
    return TRUE;
  }
  nlohmann::json message;
  {
    char* text = jsc_value_to_string(value);
    // With exceptions turned off, invalid text gives a discarded value. That is not an object, so
    // field() returns null and the message is refused as malformed.
    message = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
  }
  auto field = [&message](const char* key) -> const nlohmann::json* {
    if (!message.is_object()) return nullptr;
    auto it = message.find(key);
    return it == message.end() ? nullptr : &*it;
  };
  const auto* kind = field("kind");
  if (!kind || !kind->is_string()) {
    refuse("malformed bridge message");
    return TRUE;
  }

  if (*kind == "openUrl") {
    const auto* url = field("url");
    if (!url || !url->is_string()) {
      refuse("malformed bridge message");
      return TRUE;
    }
    auto target = url->get<std::string>();
    if (!is_openable_url(target)) {
      refuse(fmt::format("not allowed to open the url {}", target));
      return TRUE;
    }
    auto r = commands::xdg_open(target);
    // Success has no result of its own, so the page receives the value null.
    box->answer(answer_text(r ? Reply(OJson(nullptr)) : Reply(std::unexpected(r.error().message()))));
    return TRUE;
  }

  if (*kind == "invoke") {
    const auto* cmd = field("cmd");
    if (!cmd || !cmd->is_string()) {
      refuse("malformed bridge message");
      return TRUE;
    }
    std::string name = cmd->get<std::string>();
    Payload payload;
    // A message without "args" leaves the payload as it was constructed.
    if (const auto* args = field("args")) payload.value = *args;
    // May run on a worker thread. The reply becomes text there, and only the text is posted to the
    // main thread, where `box` has to be used. The copy of `box` keeps the pending reply alive
    // until then.
    Responder respond = [box, name](Reply r) {
      post_to_main([box, name, ok = r.has_value(), text = answer_text(r)] {
        box->answer(text);
        logger()->debug("bridge: {} answered ({})", name, ok ? "ok" : "error");
      });
      // the answer's tree is freed here, on the worker, after its text was handed on
    };
    try {
      // A false result is reported to the page as an unknown command. Should the responder have
      // answered before an exception arrives here, the refusal is dropped, because ReplyBox sends
      // one answer only.
      if (!dispatch_command(command_table(), s.state, s.app, name, std::move(payload), respond))
        refuse(command_not_found(name));
    } catch (const std::exception& e) {
      refuse(fmt::format("the launcher could not run {}: {}", name, e.what()));
    }
    return TRUE;
  }

  refuse("malformed bridge message");
  return TRUE;
}

// ---- the app:// scheme ----

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& s = *static_cast<Shell*>(data);
  // Views of sign-in windows share the web context and so reach this handler too, but only the
  // main view is served.
  if (webkit_uri_scheme_request_get_web_view(request) != s.main_view) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not served to this window");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  const char* raw = webkit_uri_scheme_request_get_path(request);
  // Table paths are plain text, so "/a%20b.js" has to become "/a b.js" before the lookup. An
  // invalid escape gives null, and the raw path is then used as it stands.
  char* decoded = g_uri_unescape_string(raw ? raw : "/", nullptr);
  std::string path = decoded ? decoded : (raw ? raw : "/");
  g_free(decoded);

  auto file = resolve_page_file(s.context.page_files, path);
  if (!file) {
    GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", path.c_str());
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  // WebKit reads the stream after this function has returned, so the bytes move to the heap; the
  // GBytes deletes the string with its last reference.
  auto* bytes_owner = new std::string(std::move(file->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_owner->data(), bytes_owner->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes_owner);
  auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream keeps its own reference to the bytes, and the response below does the same with the
  // stream.
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, file->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(length).c_str());
  // The response takes ownership of `headers`, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// ---- automation (test build) ----

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  // Automation is given the existing main view instead of a new one; open_main_window marks it as
  // controlled when the automation option is set.
  return static_cast<Shell*>(data)->main_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& s = *static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, s.context.product_name.c_str());
  webkit_application_info_set_version(info, s.context.version.major, s.context.version.minor, s.context.version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session asks for its view through this signal; without the handler it would have none to
  // drive.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), &s);
}

// ---- start-up ----

void create_web_context(Shell& s) {
  // The page's storage lives beside the data root, in a folder of the user's own.
  std::error_code ec;
  // The folder is a sibling of the root: root "/d/games" and identifier "x" give "/d/x". A
  // relative root is made absolute first, as parent_path() of a bare name would be empty.
  fs::path data_dir = fs::absolute(s.state->paths.root, ec).parent_path() / s.context.identifier;
  fs::path cache_dir = fs::path(g_get_user_cache_dir()) / s.context.identifier;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  s.web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.web);
  // Without these two registrations WebKit would treat the page's origin as insecure and refuse
  // CORS requests to the scheme. They and the handler must be in place before the main window
  // loads its address.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  webkit_web_context_register_uri_scheme(s.web, kAppScheme, on_app_request, &s, nullptr);

  if (s.options.test_build) {
    webkit_web_context_set_automation_allowed(s.web, TRUE);
    g_signal_connect(s.web, "automation-started", G_CALLBACK(on_automation_started), &s);
  }
}

void open_main_window(Shell& s) {
  const auto& cfg = s.context.main_window;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The name registered here, the detail in the signal's name and the name the script looks up
  // must agree. The script runs at document start and gives up if the handler is missing, so all
  // this precedes the load.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, nullptr);
  g_signal_connect(content, fmt::format("script-message-with-reply-received::{}", kBridgeHandler).c_str(),
                   G_CALLBACK(on_bridge_message), &s);
  if (s.options.test_build) install_startup_probe(content);

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.web, "user-content-manager", content,
                                   "is-controlled-by-automation", s.options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  // Set before the load starts, because on_app_request compares each request's view with it and
  // would refuse the first page otherwise.
  s.main_view = view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_main_decide_policy), &s);
  g_signal_connect(view, "create", G_CALLBACK(on_main_create), &s);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), cfg.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), cfg.width, cfg.height);
  // The default size is only where the window starts; this hint keeps the user from shrinking it
  // below 960 x 600.
  GdkGeometry limits{};
  limits.min_width = cfg.min_width;
  limits.min_height = cfg.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), cfg.resizable);
  set_window_icon(window, s.context.icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  track_window(s, cfg.label, window);
  webkit_web_view_load_uri(view, cfg.url.c_str());
  gtk_widget_show_all(window);
}

}  // namespace

}  // namespace shell

// Blocks until the last window is closed and then returns 0, or returns 101 when the context or
// the display cannot be had. Must run on the thread that is to own the GTK loop.
int run_shell(std::shared_ptr<AppState> state, const RunOptions& options) {
  shell::route_glib_logs();

  auto context = shell::create_context_on_thread();
  if (!context) {
    fmt::print(stderr, "{}\n", context.error().message());
    return 101;
  }
  // WM_CLASS is built from these: both parts the same, whatever name the executable was started under. GTK
  // derives the class from the program name while it parses its options, so the class is set after that and
  // before the display opens.
  g_set_prgname(shell::kWindowClass);
  gtk_parse_args(nullptr, nullptr);
  gdk_set_program_class(shell::kWindowClass);
  if (!gtk_init_check(nullptr, nullptr)) {
    fmt::print(stderr, "failed to run the desktop shell: cannot open the display\n");
    return 101;
  }
  // Needs the default GtkSettings, which exist only once the display is open. The portal's answer
  // arrives later, when the loop runs.
  shell::follow_color_scheme();

  auto s = std::make_shared<shell::Shell>();
  s->context = std::move(*context);
  s->state = std::move(state);
  s->options = options;
  // Made after the shared pointer exists, because the handle stores a weak pointer to it.
  s->app = std::make_shared<shell::ShellHandle>(s);

  shell::create_web_context(*s);
  shell::open_main_window(*s);

  // Set just before the loop starts, since on_window_destroy and open_window rely on it; clearing
  // it afterwards lets a worker waiting in open_window give up.
  s->loop_running = true;
  gtk_main();
  s->loop_running = false;
  return 0;
}

}  // namespace morva
