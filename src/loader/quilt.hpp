// Quilt loader installation.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "app/error.hpp"
#include "net/http.hpp"

namespace morva::loader::quilt {

// The library download of every loader install: a present file is kept when no SHA-1 is given or when its
// SHA-1 equals `sha1`; otherwise the file is fetched through its ".part" file and, with a SHA-1, compared
// before the rename (`HashMismatch` on a difference).
Result<void> download_maybe_sha1(const net::HttpClient& client, const std::string& url,
                                 const std::filesystem::path& path, const std::optional<std::string>& sha1);

}  // namespace morva::loader::quilt
