#include "loader/quilt.hpp"

#include "net/download.hpp"

namespace morva::loader::quilt {

Result<void> download_maybe_sha1(const net::HttpClient& client, const std::string& url,
                                 const std::filesystem::path& path, const std::optional<std::string>& sha1) {
  return net::download(client, net::DownloadJob{url, path, sha1, std::nullopt});
}

}  // namespace morva::loader::quilt
