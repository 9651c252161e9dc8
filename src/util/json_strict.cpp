/*
 * Turns JSON text into a tree in which repeated keys are refused, then reads records from such
 * trees field by field. The as_ functions judge a single value and return either it or an error
 * text. The Fields getters look a key up, convert its value and store a failure in one error slot
 * shared by the whole record. That slot keeps the first message, so a caller can run through all
 * getters and test the outcome once at the end.
 */
#include "util/json_strict.hpp"

#include <limits>
#include <set>

#include <fmt/format.h>

namespace morva::sjson {

namespace {
// Thrown out of the parser callback to stop the parse at once. It is not a json::exception, so
// parse() can tell it from a syntax error.
struct DuplicateKey {
  std::string key;
};
}  // namespace

std::expected<json, std::string> parse(std::string_view text) {
  // One set of keys per object still open, innermost last. The same key may therefore occur in a
  // parent and its child: {"a":{"a":1}} passes, while {"a":1,"a":2} fails at the second key.
  std::vector<std::set<std::string>> seen;
  auto cb = [&seen](int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: seen.emplace_back(); break;
      case json::parse_event_t::object_end: seen.pop_back(); break;
      case json::parse_event_t::key:
        if (!seen.back().insert(parsed.get<std::string>()).second) throw DuplicateKey{parsed.get<std::string>()};
        break;
      default: break;
    }
    // True keeps the parsed element; false would drop it from the result.
    return true;
  };
  try {
    // The two flags make syntax errors throw, which the handlers below rely on, and refuse
    // comments in the text.
    return json::parse(text.begin(), text.end(), cb, true, false);
  } catch (const DuplicateKey& d) {
    return std::unexpected(fmt::format("duplicate field `{}`", d.key));
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    // dump() supplies the surrounding quotes and escapes the text, so the format string adds none.
    case json::value_t::string: return fmt::format("string {}", v.dump());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

namespace {
std::string invalid(const json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}
}  // namespace

// The parser stores non-negative integers as unsigned, but a value built in code from a signed
// integer is kept as signed, so both kinds are accepted. Floats are refused, even 1.0.
std::expected<std::uint64_t, std::string> as_u64(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // This test is also true for unsigned numbers, which is why they are handled first.
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u64", n));
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(invalid(v, "u64"));
}

std::expected<std::uint32_t, std::string> as_u32(const json& v) {
  if (!v.is_number_integer() && !v.is_number_unsigned()) return std::unexpected(invalid(v, "u32"));
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    // The range is checked before narrowing: 4294967295 passes, while 4294967296 would otherwise
    // wrap to 0.
    if (n > std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
    return static_cast<std::uint32_t>(n);
  }
  auto n = v.get<std::int64_t>();
  if (n < 0 || n > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", n));
  return static_cast<std::uint32_t>(n);
}

std::expected<std::string, std::string> as_string(const json& v) {
  if (!v.is_string()) return std::unexpected(invalid(v, "a string"));
  return v.get<std::string>();
}

std::expected<bool, std::string> as_bool(const json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid(v, "a boolean"));
  return v.get<bool>();
}

// Stores a copy of the record, so pointers handed out by value() refer to this object and not to
// the caller's JSON. On a wrong type or length the stored value stays null, lookups find nothing,
// and the error recorded here outlives the missing field errors that follow.
Fields::Fields(const json& value, std::initializer_list<std::string_view> names, std::size_t required,
               std::string_view record) {
  if (value.is_object()) {
    object_ = value;
  } else if (value.is_array()) {
    if (value.size() < required) {
      fail(fmt::format("invalid length {}, expected {} with {} elements", value.size(), record, required));
    } else if (value.size() > names.size()) {
      fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    } else {
      object_ = json::object();
      std::size_t i = 0;
      // Pairs values with names by position. With names a, b, c and required 2, the array [1,2]
      // becomes {"a":1,"b":2}, and c then counts as missing, just as in the object form.
      for (auto name : names) {
        if (i >= value.size()) break;
        object_[std::string(name)] = value[i++];
      }
    }
  } else {
    fail(invalid(value, fmt::format("{}", record)));
  }
}

// Later messages are dropped, because getters go on returning defaults after a failure and could
// report follow-up errors that hide the cause.
void Fields::fail(std::string message) {
  if (!error_) error_ = std::move(message);
}

const json* Fields::find(std::string_view key) const {
  // Guards the state left by a failed constructor, where there is no object to search.
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(std::string(key));
  return it == object_.end() ? nullptr : &*it;
}

// A key present with the value null gives a non-null pointer to a JSON null; only an absent key
// gives nullptr.
const json* Fields::value(std::string_view key, bool required) {
  const json* v = find(key);
  if (!v && required) fail(fmt::format("missing field `{}`", key));
  return v;
}

// Common path of the plain getters. An absent key yields the fallback without a new error, since
// value() has already recorded one if the field was required. A present value that does not
// convert, null included, records the error and yields the fallback too.
template <class F>
static auto take(Fields& f, const json* v, F conv, std::decay_t<decltype(conv(*v).value())> fallback) {
  if (!v) return fallback;
  auto r = conv(*v);
  if (!r) {
    f.fail(r.error());
    return fallback;
  }
  return *r;
}

std::string Fields::str(std::string_view key) { return take(*this, value(key), as_string, std::string{}); }

std::optional<std::string> Fields::opt_str(std::string_view key) {
  const json* v = value(key, false);
  if (!v || v->is_null()) return std::nullopt;
  auto r = as_string(*v);
  // The comma runs fail() first and then returns the empty optional, so a wrong type looks like an
  // absent field until the error is checked.
  if (!r) return fail(r.error()), std::nullopt;
  return *r;
}

std::uint32_t Fields::u32(std::string_view key) { return take(*this, value(key), as_u32, 0u); }

std::optional<std::uint32_t> Fields::opt_u32(std::string_view key) {
  const json* v = value(key, false);
  if (!v || v->is_null()) return std::nullopt;
  auto r = as_u32(*v);
  if (!r) return fail(r.error()), std::nullopt;
  return *r;
}

std::uint64_t Fields::u64(std::string_view key) {
  return take(*this, value(key), as_u64, std::uint64_t{0});
}

std::optional<std::uint64_t> Fields::opt_u64(std::string_view key) {
  const json* v = value(key, false);
  if (!v || v->is_null()) return std::nullopt;
  auto r = as_u64(*v);
  if (!r) return fail(r.error()), std::nullopt;
  return *r;
}

std::int64_t Fields::i64(std::string_view key) {
  const json* v = value(key);
  if (!v) return 0;
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  // An unsigned value is compared as unsigned before the cast, so 9223372036854775807 is accepted
  // and anything larger falls through to the error below.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  fail(invalid(*v, "i64"));
  return 0;
}

bool Fields::boolean(std::string_view key) { return take(*this, value(key), as_bool, false); }

bool Fields::boolean_or(std::string_view key, bool fallback) {
  return take(*this, value(key, false), as_bool, fallback);
}

// A fallback makes the key optional, but it excuses absence alone: null, a non-string or an
// unlisted word still records an error, even though the fallback is returned.
std::string Fields::one_of(std::string_view key, std::initializer_list<std::string_view> allowed,
                           std::optional<std::string_view> fallback) {
  const json* v = value(key, !fallback.has_value());
  if (!v) return fallback ? std::string(*fallback) : std::string{};
  if (!v->is_string()) {
    fail(invalid(*v, "a string"));
    return std::string(fallback.value_or(""));
  }
  auto s = v->get<std::string>();
  for (auto a : allowed)
    if (s == a) return s;
  // Builds the list for the message; allowed values a and b give "`a`, `b`".
  std::string list;
  for (auto a : allowed) list += (list.empty() ? "`" : ", `") + std::string(a) + "`";
  fail(fmt::format("unknown variant `{}`, expected one of {}", s, list));
  return std::string(fallback.value_or(""));
}

}  // namespace morva::sjson
