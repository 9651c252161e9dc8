// Finding installed Java runtimes and asking them for their version.
#include <cstdlib>
#include <vector>

#include "java/java.hpp"
#include "util/process.hpp"
#include "util/unicode.hpp"

namespace morva::java {

namespace {

// Accepts one leading '+' and then digits only, so "+8" gives 8, while "+", "" and "8u" give none.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps n within 32 bits before the next multiplication, so the
    // 64-bit sum cannot wrap: "4294967295" passes, "4294967296" gives none.
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace

std::optional<std::uint32_t> major_from_version_output(std::string_view text) {
  std::string_view line;
  bool found = false;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view l = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (l.find("version") != std::string_view::npos) {
      line = l;
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;
  // Only the first matching line is examined; if it has no quote the result is none, whatever
  // later lines hold.
  std::size_t q = line.find('"');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view quoted = line.substr(q + 1);
  quoted = quoted.substr(0, quoted.find('"'));
  std::size_t dot = quoted.find('.');
  std::string_view first = quoted.substr(0, dot);
  // In the old numbering the major is the second number: "1.8.0_392" leaves rest "8.0_392", and
  // the text before its first dot gives 8.
  if (first == "1") {
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view rest = quoted.substr(dot + 1);
    return parse_u32(rest.substr(0, rest.find('.')));
  }
  return parse_u32(first);
}

std::optional<std::uint32_t> probe(const fs::path& java, std::chrono::milliseconds limit) {
  proc::SpawnOptions o;
  o.argv = {java.string(), "-version"};
  auto out = proc::run_capture(o, limit);
  if (!out || out->timed_out) return std::nullopt;
  // Java prints -version to standard error, so that text is searched first. The exit status plays
  // no part in the result.
  return major_from_version_output(unicode::lossy_utf8(out->err) + unicode::lossy_utf8(out->out));
}

std::optional<JavaInstall> find_compatible(std::uint32_t required, const fs::path& jvm_root) {
  std::vector<fs::path> candidates;
  // A relative or empty JAVA_HOME would name a program relative to the working folder: not used.
  if (const char* home = std::getenv("JAVA_HOME"); home && unicode::is_valid_utf8(home)) {
    fs::path h(home);
    if (h.is_absolute()) candidates.push_back(h / "bin" / "java");
  }
  candidates.emplace_back("java");
  std::error_code ec;
  // A missing or unreadable jvm_root sets ec and simply adds no candidates.
  for (fs::directory_iterator it(jvm_root, ec), end; !ec && it != end; it.increment(ec))
    candidates.push_back(it->path() / "bin" / "java");

  std::optional<JavaInstall> best;
  for (const auto& c : candidates) {
    auto major = probe(c);
    if (!major || *major < required) continue;
    // The strict comparison keeps the earlier of two equals: with 17 required and answers 21, 17,
    // 17, the second candidate wins.
    if (!best || *major < best->major) best = JavaInstall{c, *major};
  }
  return best;
}

}  // namespace morva::java
