/*
 * Puts a script into a web view's content manager and turns the one message that script posts back
 * into a timestamped line on stdout, after which the GTK main loop ends. A rejected bridge call is
 * posted too, so it also ends the run, with a "failed ..." text in the line. An unset or empty
 * environment variable leaves the content manager untouched.
 */
#include "shell/startup_probe.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace morva::shell {

namespace {

const char* const kProbeScript = R"JS(document.addEventListener('DOMContentLoaded', function () {
  var done = function (what) { window.webkit.messageHandlers.morvaStartupProbe.postMessage(what); };
  window.morvaIpc.invoke('list_instances', {}).then(function () { done('answered'); },
                                                    function (e) { done('failed ' + e); });
});
)JS";

gboolean on_probe(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*, gpointer) {
  timespec now{};
  // Read before the message is converted and printed, so that neither adds to the measured time.
  clock_gettime(CLOCK_MONOTONIC, &now);
  char* what = jsc_value_to_string(value);
  std::printf("startup-probe %s %lld\n", what, static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  // Stdout is block-buffered when it goes to a pipe or file; flushing lets a reader see the line
  // at once.
  std::fflush(stdout);
  g_free(what);
  gtk_main_quit();
  return TRUE;
}

}  // namespace

void install_startup_probe(WebKitUserContentManager* content) {
  const char* flag = std::getenv("MORVA_STARTUP_PROBE");
  if (!flag || !*flag) return;
  WebKitUserScript* script = webkit_user_script_new(kProbeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "morvaStartupProbe", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::morvaStartupProbe", G_CALLBACK(on_probe), nullptr);
}

}  // namespace morva::shell
