// Baseline of the start-up benchmark: a bare GTK + WebKitGTK window that serves the same embedded page under
// app:// and answers one bridge message. Prints "startup-probe answered <CLOCK_MONOTONIC ns>" and ends.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "../bare_page.hpp"

namespace {

// The reply arrives as text and is parsed before `probe` is told, so the measured time includes
// decoding. A rejected call is reported through `probe` too, which ends the program instead of
// leaving it waiting.
const char* const kScript = R"JS(document.addEventListener('DOMContentLoaded', function () {
  var h = window.webkit.messageHandlers;
  h.bench.postMessage(JSON.stringify({ kind: 'invoke', cmd: 'list_instances', args: {} }))
    .then(function (text) { JSON.parse(text); h.probe.postMessage('answered'); },
          function (e) { h.probe.postMessage('failed ' + e); });
});
)JS";

// Replies at once with an empty list, as a JSON string because the script parses it. TRUE tells
// WebKit that the message was handled.
gboolean answer(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* r = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":[]}");
  webkit_script_message_reply_return_value(reply, r);
  g_object_unref(r);
  return TRUE;
}

gboolean probe(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*, gpointer) {
  // The clock is read before the text is converted and printed, so neither adds to the measured
  // time.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char* what = jsc_value_to_string(value);
  std::printf("startup-probe %s %lld\n", what, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  // Stdout is block-buffered when it goes to a pipe; flushing lets a reader have the line before
  // the window shuts down.
  std::fflush(stdout);
  g_free(what);
  gtk_main_quit();
  return TRUE;
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  WebKitWebContext* web = bench::page_context();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injection at document start registers the listener before DOMContentLoaded fires; a later
  // injection could miss the event.
  WebKitUserScript* script = webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The name must match both the script's messageHandlers entry and the signal detail after `::`.
  // Both handlers are connected before the page is loaded.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(answer), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "probe", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::probe", G_CALLBACK(probe), nullptr);

  // The context and content manager are construct-only properties, so they cannot be set once the
  // view exists.
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 760);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Closing the window by hand also leaves the main loop, without a probe line.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
