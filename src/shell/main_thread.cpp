/*
 * Hands a function to the thread that owns the default main context, or runs it directly when the
 * caller is that thread.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

namespace morva::shell {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

void post_to_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  using Fn = std::function<void()>;
  GSource* source = g_idle_source_new();
  // Idle sources start with a lower priority, which would let ordinary events hold this work back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        (*static_cast<Fn*>(p))();
        return G_SOURCE_REMOVE;
      },
      new Fn(std::move(fn)), [](gpointer p) { delete static_cast<Fn*>(p); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace morva::shell
