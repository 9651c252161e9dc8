// Baseline of the memory benchmark: a bare GTK + WebKitGTK window showing the same embedded page under app://.
// Its page bridge answers from a file of recorded answers ({"<command> <args JSON>": value} with a per-command
// fallback "<command>"), so the page shows the same data without a backend.
// usage: bench_memory_bare [--automation] [answers.json]   (--automation: driven by WebKitWebDriver)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "../bare_page.hpp"

namespace {

// The answers are JSON, which is a valid script expression.
const char* const kBridge = R"JS((function () {
  const answers = __ANSWERS__;
  const key = (cmd, args) => cmd + ' ' + JSON.stringify(args, Object.keys(args || {}).sort());
  const answer = (cmd, args) => {
    const k = key(cmd, args);
    if (Object.prototype.hasOwnProperty.call(answers, k)) return Promise.resolve(structuredClone(answers[k]));
    if (Object.prototype.hasOwnProperty.call(answers, cmd)) return Promise.resolve(structuredClone(answers[cmd]));
    return Promise.reject('not available in the bare window: ' + cmd);
  };
  Object.defineProperty(window, 'morvaIpc', {
    value: Object.freeze({
      invoke: (cmd, args) => answer(cmd, args || {}),
      listen: () => Promise.resolve(() => undefined),
      openUrl: () => Promise.resolve(null),
    }),
  });
})();
)JS";

// The only web view. main sets it before entering the main loop, and create_view hands it to the
// automation session.
GtkWidget* g_view = nullptr;

// Returns the view already in the window instead of making a new one, so the driver works on the
// very page being measured.
WebKitWebView* create_view(WebKitAutomationSession*, gpointer) { return WEBKIT_WEB_VIEW(g_view); }

// Describes this program to the driver and connects the handler that supplies the view. The
// session keeps its own reference to the info, so the local one is dropped.
void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-window");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_view), nullptr);
}

// Without a path, or when the file is missing or empty, the answers are "{}" and every invoke is
// rejected.
std::string bridge_script(const char* path) {
  std::string answers = "{}";
  if (path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    if (!ss.str().empty()) answers = ss.str();
  }
  std::string script = kBridge;
  // Only the placeholder in the template is replaced, even if the answers contain the same word.
  // The file goes in verbatim: if it isn't valid JSON, the script may fail to parse and the page
  // gets no bridge.
  script.replace(script.find("__ANSWERS__"), std::string_view("__ANSWERS__").size(), answers);
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  const char* answers = nullptr;
  for (int i = 1; i < argc; ++i) {
    // Any other argument is taken as the answers file, and the last one counts.
    if (std::string_view(argv[i]) == "--automation") automation = true;
    else answers = argv[i];
  }
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  WebKitWebContext* web = bench::page_context();
  if (automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(automation_started), nullptr);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start so that the bridge exists before the page's own scripts look for
  // it, and in the top frame only.
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(answers).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  // These properties can be set only at construction, hence g_object_new with all of them at once.
  g_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 760);
  gtk_container_add(GTK_CONTAINER(window), g_view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The view can be closed by script or by the driver without the window being destroyed, so this
  // signal ends the main loop too. The plus sign turns the lambda into the plain function pointer
  // that G_CALLBACK can cast.
  g_signal_connect(g_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { gtk_main_quit(); }), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(g_view), "app://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
