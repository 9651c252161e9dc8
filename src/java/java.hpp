// Java runtimes: discovery of installed ones, the -version probe, and the publisher's runtime download.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"
#include "core/paths.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"
#include "versions/install.hpp"

namespace morva::java {

namespace fs = std::filesystem;

struct JavaInstall {
  fs::path path;  // the java executable (a bare "java" is looked up through PATH)
  std::uint32_t major = 0;
};

// How long one `java -version` may run before it is killed and counts as no answer.
inline constexpr std::chrono::milliseconds kProbeLimit{15000};

// The major version in `java -version` output: the quoted text of the first line containing "version",
// "1.8.0_392" -> 8, "21.0.2" -> 21, "22-ea" -> none.
std::optional<std::uint32_t> major_from_version_output(std::string_view text);

// Runs `<java> -version` (standard error, then standard output) and reads its major version.
std::optional<std::uint32_t> probe(const fs::path& java, std::chrono::milliseconds limit = kProbeLimit);

// Probes $JAVA_HOME/bin/java (only an absolute JAVA_HOME), `java` on PATH, then <jvm_root>/*/bin/java; the
// smallest major >= required wins, the earliest candidate among equals.
std::optional<JavaInstall> find_compatible(std::uint32_t required, const fs::path& jvm_root);

// The runtime list below the launcher-metadata service.
inline constexpr std::string_view kRuntimeListPath =
    "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

// An installed Java of at least `major`, or else the publisher's runtime `component`.
Result<JavaInstall> ensure_java(const net::HttpClient& client, const net::Endpoints& endpoints, const Paths& paths,
                                std::string_view component, std::uint32_t major,
                                const ProgressFn& progress);

// The publisher's runtime `component` in <root>/java/<component>, downloaded when its bin/java does not answer.
// Progress stages: "java-manifest" (0/1, 1/1), "java" (every 8th entry and the last).
Result<JavaInstall> ensure_mojang_jre(const net::HttpClient& client, const net::Endpoints& endpoints,
                                      const Paths& paths, std::string_view component,
                                      const ProgressFn& progress);

}  // namespace morva::java
