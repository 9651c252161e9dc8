// Strict JSON reading: duplicate keys, missing fields and wrong types fail the whole record.
#pragma once
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace morva::sjson {

using nlohmann::json;

// Parses a whole document. A key given twice in one object fails; only whitespace may follow the value.
std::expected<json, std::string> parse(std::string_view text);

// Short description of a value's type for error texts, e.g. "integer `-1`", "string \"x\"".
std::string describe(const json& v);

// Reads the fields of one record. The record may be a JSON object (keys matched exactly, unknown keys ignored)
// or a JSON array of the field values in field order. Each getter records the first error and returns a
// default value; check ok()/error() after reading all fields.
class Fields {
 public:
  // `names` are the record's fields in order; `required` is how many leading fields an array must carry.
  Fields(const json& value, std::initializer_list<std::string_view> names, std::size_t required,
         std::string_view record = "struct");

  std::string str(std::string_view key);
  std::optional<std::string> opt_str(std::string_view key);  // missing or null -> none
  std::uint32_t u32(std::string_view key);
  std::optional<std::uint32_t> opt_u32(std::string_view key);
  std::uint64_t u64(std::string_view key);
  std::optional<std::uint64_t> opt_u64(std::string_view key);
  std::int64_t i64(std::string_view key);
  bool boolean(std::string_view key);                      // required
  bool boolean_or(std::string_view key, bool fallback);    // missing -> fallback (null is an error)
  // Raw access: the value, or nullptr when missing (records a "missing field" error when required).
  const json* value(std::string_view key, bool required = true);
  // Text that must be one of `allowed` (an enum written as a string).
  std::string one_of(std::string_view key, std::initializer_list<std::string_view> allowed,
                     std::optional<std::string_view> fallback = std::nullopt);

  void fail(std::string message);
  bool ok() const { return !error_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  const json* find(std::string_view key) const;
  json object_;  // the array form is turned into an object once
  std::optional<std::string> error_;
};

// Number readers shared by the records and the command arguments.
std::expected<std::uint32_t, std::string> as_u32(const json& v);
std::expected<std::uint64_t, std::string> as_u64(const json& v);
std::expected<std::string, std::string> as_string(const json& v);
std::expected<bool, std::string> as_bool(const json& v);

}  // namespace morva::sjson
