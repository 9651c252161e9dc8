// Strict JSON records read with source positions: "missing field `id` at line 1 column 17".
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morva::sjson {

// One value of a document, with the byte offsets it came from. Object keys keep their document order and
// repeats, so that a reader can tell a repeated key from a free value's "last one wins".
struct PNode {
  enum class Type : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  std::int64_t integer = 0;  // negative integers
  std::uint64_t unsigned_value = 0;
  double number = 0;
  std::string text;               // string value
  std::vector<PNode> items;       // array elements, or object values in document order
  std::vector<std::string> keys;  // object keys in document order
  std::vector<std::size_t> key_ends;
  std::size_t start = 0;  // offset of the value's first byte
  std::size_t end = 0;    // offset just after its last byte

  bool is_null() const { return type == Type::Null; }
  bool is_object() const { return type == Type::Object; }
};

// A reading failure; `offset` is how many bytes had been read when it was found.
struct ReadError {
  std::string message;
  std::size_t offset = 0;
};
template <class T>
using ReadResult = std::expected<T, ReadError>;

// Parses a whole document; only whitespace may follow the value ("trailing characters").
ReadResult<PNode> parse_positioned(std::string_view text);

// "{message} at line {line} column {column}" for an error found in `text`.
std::string with_position(std::string_view text, const ReadError& e);

// "integer `-1`", "floating point `1.5`", "string \"x\"", "null", "map", "sequence", "boolean `true`".
std::string describe(const PNode& v);
ReadError invalid_type(const PNode& v, std::string_view expected);

ReadResult<std::string> read_string(const PNode& v);
ReadResult<std::uint64_t> read_u64(const PNode& v);
ReadResult<std::uint32_t> read_u32(const PNode& v);
ReadResult<bool> read_bool(const PNode& v);
// A free value; inside it a repeated key keeps the value given last.
nlohmann::json to_json(const PNode& v);
// A map of free values ordered by key; a repeated key keeps its last value.
ReadResult<std::map<std::string, nlohmann::json>> read_map(const PNode& v);
// A free value that must be an array.
ReadResult<std::vector<nlohmann::json>> read_value_list(const PNode& v);

// Reads a list whose elements `read` converts.
template <class T, class F>
ReadResult<std::vector<T>> read_list(const PNode& v, F read) {
  if (v.type != PNode::Type::Array) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) {
    auto r = read(item);
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

enum class Presence : std::uint8_t {
  Required,  // must be there, null refused
  Optional,  // missing or null: absent
  Defaulted  // missing: default; null refused
};
struct FieldSpec {
  std::string_view name;
  Presence presence;
};

// Reads one record: an object (declared keys at most once, unknown keys skipped, wrong values reported in
// document order before missing keys in field order) or an array holding every field in order.
// `on_field(index, value)` converts one field; it is not called for an optional field given as null.
ReadResult<void> read_record(const PNode& v, std::string_view record, std::span<const FieldSpec> fields,
                             const std::function<ReadResult<void>(std::size_t, const PNode&)>& on_field);

// Stores a conversion's value.
template <class T>
ReadResult<void> assign(T& out, ReadResult<T> r) {
  if (!r) return std::unexpected(r.error());
  out = std::move(*r);
  return {};
}
template <class T>
ReadResult<void> assign(std::optional<T>& out, ReadResult<T> r) {
  if (!r) return std::unexpected(r.error());
  out = std::move(*r);
  return {};
}

}  // namespace morva::sjson
