// The bare baseline windows of the benchmarks: the app:// scheme that serves the embedded page.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/page_assets.hpp"

namespace bench {

// Answers an app:// request with the embedded page file (with its Content-Type header), or "not found".
inline void serve_page(WebKitURISchemeRequest* request, gpointer) {
  auto file =
      morva::shell::resolve_page_file(morva::shell::embedded_page_files(), webkit_uri_scheme_request_get_path(request));
  if (!file) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  auto* owner = new std::string(std::move(file->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      owner->data(), owner->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owner);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_content_type(response, file->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A web context that serves the embedded page under app://, as the launcher's does.
inline WebKitWebContext* page_context() {
  WebKitWebContext* web = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_web_context_register_uri_scheme(web, "app", serve_page, nullptr, nullptr);
  return web;
}

}  // namespace bench
