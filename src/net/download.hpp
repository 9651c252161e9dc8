// Checked downloads and download streams: keep rules, ".part" temporary files, SHA-1 while streaming (curl multi).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "net/http.hpp"

namespace morva::net {

namespace fs = std::filesystem;

// One file to bring into place. Keep rules, checked in this order:
//  - `size` set and the present file (links followed) has exactly that length: kept unread;
//  - present file and no `sha1`: kept unread;
//  - present file whose SHA-1 (40 lowercase hex digits) equals `sha1` byte for byte: kept.
// Otherwise the body goes to temp_path(path), hashed chunk by chunk, and is renamed onto `path` when the digest
// equals `sha1` (or when there is no `sha1`); on a mismatch the temporary file is deleted (`HashMismatch`).
// The temporary file is made afresh (a leftover is removed first), never through a link. A body longer than
// `size` (kDefaultMaxStreamed without one), or announced longer, is refused with `Http` "answer too large: ..."
// and leaves no temporary file.
struct DownloadJob {
  std::string url;
  fs::path path;
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
};

// `path` with its last extension replaced by "part": 1.21.4.jar -> 1.21.4.part, a.tar.gz -> a.tar.part,
// a name without one gains ".part".
fs::path temp_path(const fs::path& path);

// Whether the keep rules above accept what is at `job.path` now.
bool keep_present(const DownloadJob& job);

// The jobs of a stream, produced one at a time when a slot is free; nullopt ends the list. An error ends the
// stream with it.
using JobSource = std::function<Result<std::optional<DownloadJob>>()>;
// Called on the stream's thread after each successful job, with the job's index in creation order.
using JobDone = std::function<void(std::size_t index)>;

struct StreamOptions {
  std::size_t max_in_flight = 0;  // 0: every job at once
  // A failed job and the transfers dropped after a failure delete their temporary files, so that nothing
  // half-written stays behind; otherwise those files stay.
  bool discard_partial = false;
};

// Runs jobs concurrently on the calling thread through one curl multi handle: at most `max_in_flight` jobs at
// once (0: every job at once), the next one started after each completion. Results are taken as jobs finish;
// the first failure ends the stream with its error and drops the transfers still running (their partial
// temporary files stay unless `discard_partial`). Jobs that would write the same temporary file, in this
// stream or in another one of the process, run one after the other; a job applies its keep rules once it holds
// that name, so one that had to wait keeps the file the other one put in place.
Result<void> run_stream(const HttpClient& client, const JobSource& next, const StreamOptions& options,
                        const JobDone& done = {});
Result<void> run_stream(const HttpClient& client, const JobSource& next, std::size_t max_in_flight,
                        const JobDone& done = {});
Result<void> run_stream(const HttpClient& client, std::vector<DownloadJob> jobs, std::size_t max_in_flight,
                        const JobDone& done = {});

// A stream of one job.
Result<void> download(const HttpClient& client, DownloadJob job);

}  // namespace morva::net
