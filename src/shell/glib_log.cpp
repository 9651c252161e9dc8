/*
 * Sends GLib's structured log messages to spdlog: the writer picks the message and domain out of
 * the fields, lets GLib's own filter drop what it would not print, maps the level and logs under
 * the domain's name. If logger() has nothing to give, the message goes to GLib's default writer.
 */
#include "shell/glib_log.hpp"

#include <glib.h>
#include <spdlog/spdlog.h>

#include <cstring>
#include <string_view>

#include "app/run.hpp"

namespace morva::shell {

namespace {

GLogWriterOutput write_to_spdlog(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
  std::string_view message, domain;
  for (gsize i = 0; i < n_fields; ++i) {
    const auto& f = fields[i];
    // A negative length marks a zero-terminated string; otherwise the length counts the bytes.
    auto value = [&f] {
      return f.length < 0 ? std::string_view(static_cast<const char*>(f.value))
                          : std::string_view(static_cast<const char*>(f.value), static_cast<std::size_t>(f.length));
    };
    if (std::strcmp(f.key, "MESSAGE") == 0) message = value();
    if (std::strcmp(f.key, "GLIB_DOMAIN") == 0) domain = value();
  }
  std::string domain_text(domain);
  if (g_log_writer_default_would_drop(level, domain.empty() ? nullptr : domain_text.c_str()))
    return G_LOG_WRITER_HANDLED;

  spdlog::level::level_enum l = spdlog::level::info;
  if (level & G_LOG_LEVEL_ERROR)
    l = spdlog::level::critical;
  else if (level & G_LOG_LEVEL_CRITICAL)
    l = spdlog::level::err;
  else if (level & G_LOG_LEVEL_WARNING)
    l = spdlog::level::warn;
  else if (level & G_LOG_LEVEL_DEBUG)
    l = spdlog::level::debug;
  auto log = logger();
  if (!log) return g_log_writer_default(level, fields, n_fields, nullptr);
  log->log(l, "[{}] {}", domain.empty() ? std::string_view("glib") : domain, message);
  // GLib aborts the process after a message of this level, so buffered lines would be lost without
  // a flush.
  if (level & G_LOG_LEVEL_ERROR) log->flush();
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

std::shared_ptr<spdlog::logger> logger() {
  auto log = spdlog::get(kShellLog);
  return log ? log : spdlog::default_logger();
}

void route_glib_logs() { g_log_set_writer_func(write_to_spdlog, nullptr, nullptr); }

}  // namespace morva::shell
