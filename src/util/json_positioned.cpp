/*
 * Parses JSON into a tree of nodes that know which bytes of the text they came from, so that a
 * typed read can report where a value went wrong. The nlohmann SAX parser pulls characters through
 * an iterator that writes its progress to a counter, and the event handler works out node ranges
 * from that counter. The read functions then check a node's type and return either a value or an
 * error with a byte offset, which with_position turns into a line and column.
 */
#include "util/json_positioned.hpp"

#include <fmt/format.h>

#include <iterator>
#include <limits>

namespace morva::sjson {

namespace {

// Input iterator that publishes how many bytes the parser has taken.
struct CountingIter {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char* base = nullptr;
  // Points at a count outside the iterator because the parser advances its own copy; a count kept
  // as a member would not reach the handler.
  std::size_t* consumed = nullptr;

  reference operator*() const { return *p; }
  CountingIter& operator++() {
    ++p;
    *consumed = static_cast<std::size_t>(p - base);
    return *this;
  }
  CountingIter operator++(int) {
    CountingIter old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIter& o) const { return p == o.p; }
};

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Turns parser events into nodes. An object's `keys`, `key_ends` and `items` run in parallel: a
// key event is followed by its value, which `add` appends at the same index, so repeated keys are
// all kept here. Positions hold only if the counter is read during the event, before the parser
// fetches its next token.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Builder(std::string_view text, const std::size_t* consumed) : text_(text), consumed_(consumed) {}

  bool null() override { return scalar(PNode{}, *consumed_); }
  bool boolean(bool b) override {
    PNode n;
    n.type = PNode::Type::Boolean;
    n.boolean = b;
    return scalar(std::move(n), *consumed_);
  }
  bool number_integer(number_integer_t v) override {
    PNode n;
    // Non-negative values are stored as Unsigned, so an Integer node is always negative; "-0"
    // arrives here as 0 and becomes Unsigned. The readers of u32 and u64 rely on this.
    if (v < 0) {
      n.type = PNode::Type::Integer;
      n.integer = v;
    } else {
      n.type = PNode::Type::Unsigned;
      n.unsigned_value = static_cast<std::uint64_t>(v);
    }
    return scalar(std::move(n), number_end());
  }
  bool number_unsigned(number_unsigned_t v) override {
    PNode n;
    n.type = PNode::Type::Unsigned;
    n.unsigned_value = v;
    return scalar(std::move(n), number_end());
  }
  // Integers too large for 64 bits also arrive here, so 18446744073709551616 becomes a Float node
  // and is later refused by read_u64 as an invalid type.
  bool number_float(number_float_t v, const string_t&) override {
    PNode n;
    n.type = PNode::Type::Float;
    n.number = v;
    return scalar(std::move(n), number_end());
  }
  bool string(string_t& s) override {
    PNode n;
    n.type = PNode::Type::String;
    n.text = std::move(s);
    return scalar(std::move(n), *consumed_);
  }
  // Raised for binary formats such as CBOR, not for JSON text.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(PNode::Type::Object); }
  bool key(string_t& k) override {
    stack_.back()->keys.push_back(std::move(k));
    stack_.back()->key_ends.push_back(*consumed_);
    last_end_ = *consumed_;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(PNode::Type::Array); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // Once the root is complete, the error can only concern surplus text, whatever the parser's
    // message says. For "12 x" the root ends at 2, the x has index 3, and the offset is 4, shown
    // as column 4.
    if (done_ && stack_.empty()) {
      std::size_t i = root_.end;
      while (i < text_.size() && is_ws(text_[i])) ++i;
      error_ = ReadError{"trailing characters", i + 1};
    } else if (what.find("unexpected end of input") != std::string::npos ||
               what.find("missing closing quote") != std::string::npos) {
      // An open string is named first, then the innermost open container: "[1, {" gives "an
      // object" and an empty text "a value".
      const char* where = "a value";
      if (what.find("missing closing quote") != std::string::npos)
        where = "a string";
      else if (!stack_.empty())
        where = stack_.back()->type == PNode::Type::Object ? "an object" : "a list";
      error_ = ReadError{fmt::format("EOF while parsing {}", where), text_.size()};
    } else {
      // "[json.exception.parse_error.101] parse error at line 1, column 5: <what went wrong>"
      std::string msg = what;
      // Keeps only the part after the position, since with_position adds its own; without these
      // markers the message stays whole.
      if (auto col = what.find("column "); col != std::string::npos) {
        if (auto colon = what.find(": ", col); colon != std::string::npos) msg = what.substr(colon + 2);
      }
      error_ = ReadError{std::move(msg), position};
    }
    return false;
  }

  PNode take_root() { return std::move(root_); }
  const std::optional<ReadError>& error() const { return error_; }

 private:
  // The lexer reads one byte past a number before it knows the number has ended.
  std::size_t number_end() const {
    // In "12," the comma has been taken, so the count is 3 and the end is 2. In "12" at the end of
    // the text nothing follows, the last byte taken is still a digit, and the count of 2 is the
    // end.
    std::size_t c = *consumed_;
    return (c > 0 && is_number_char(text_[c - 1])) ? c : c - 1;
  }

  // First byte of the value whose token ends now: skip what lies between it and the previous token.
  std::size_t token_start() const {
    // For `{"a": 12}` the key ends at 4; skipping the colon and the space gives 6 as the start of
    // 12.
    std::size_t i = last_end_;
    while (i < text_.size() && (is_ws(text_[i]) || text_[i] == ',' || text_[i] == ':')) ++i;
    return i;
  }

  PNode& add(PNode n) {
    if (stack_.empty()) {
      root_ = std::move(n);
      return root_;
    }
    stack_.back()->items.push_back(std::move(n));
    return stack_.back()->items.back();
  }

  bool scalar(PNode n, std::size_t end) {
    // The start depends on `last_end_` still marking the previous token, so it must be worked out
    // before that is overwritten.
    n.start = token_start();
    n.end = end;
    last_end_ = end;
    add(std::move(n));
    if (stack_.empty()) done_ = true;
    return true;
  }

  bool open(PNode::Type type) {
    PNode n;
    n.type = type;
    // The bracket is the last byte taken when this event arrives, so it sits one before the count.
    n.start = *consumed_ - 1;
    last_end_ = *consumed_;
    // `add` must run before the push, while the top of the stack is still the parent. The pointer
    // stays valid because the parent's `items` cannot grow, and so cannot reallocate, until this
    // container closes.
    stack_.push_back(&add(std::move(n)));
    return true;
  }

  bool close() {
    stack_.back()->end = *consumed_;
    last_end_ = *consumed_;
    stack_.pop_back();
    if (stack_.empty()) done_ = true;
    return true;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  std::size_t last_end_ = 0;
  PNode root_;
  std::vector<PNode*> stack_;  // open containers; a container's parent gets no new item while it is open
  bool done_ = false;
  std::optional<ReadError> error_;
};

std::string float_text(double d) {
  std::string s = fmt::format("{}", d);
  // The "n" in the set keeps "inf" and "nan" from gaining a ".0".
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // serde writes 1000.0, not 1000
  return s;
}

}  // namespace

ReadResult<PNode> parse_positioned(std::string_view text) {
  std::size_t consumed = 0;
  Builder b(text, &consumed);
  CountingIter first{text.data(), text.data(), &consumed};
  CountingIter last{text.data() + text.size(), text.data(), &consumed};
  // The first flag makes the parser reject text after the root value, the second refuses comments.
  bool ok = nlohmann::json::sax_parse(first, last, &b, nlohmann::json::input_format_t::json, true, false);
  if (!ok || b.error()) {
    if (b.error()) return std::unexpected(*b.error());
    // Covers a handler that stopped the parse without recording an error.
    return std::unexpected(ReadError{"invalid JSON", consumed});
  }
  return b.take_root();
}

std::string with_position(std::string_view text, const ReadError& e) {
  std::size_t n = std::min(e.offset, text.size());
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format("{} at line {} column {}", e.message, line, column);
}

std::string describe(const PNode& v) {
  switch (v.type) {
    case PNode::Type::Null:
      return "null";
    case PNode::Type::Boolean:
      return fmt::format("boolean `{}`", v.boolean);
    case PNode::Type::Integer:
      return fmt::format("integer `{}`", v.integer);
    case PNode::Type::Unsigned:
      return fmt::format("integer `{}`", v.unsigned_value);
    case PNode::Type::Float:
      return fmt::format("floating point `{}`", float_text(v.number));
    case PNode::Type::String:
      // Dumping through JSON adds the quotes and escapes, so control characters cannot break up
      // the message.
      return fmt::format("string {}", nlohmann::json(v.text).dump());
    case PNode::Type::Array:
      return "sequence";
    case PNode::Type::Object:
      return "map";
  }
  return "value";
}

ReadError invalid_type(const PNode& v, std::string_view expected) {
  // A scalar has been read when the mismatch shows; a map or sequence is refused at its first byte.
  bool compound = v.type == PNode::Type::Array || v.type == PNode::Type::Object;
  return ReadError{fmt::format("invalid type: {}, expected {}", describe(v), expected), compound ? v.start : v.end};
}

ReadResult<std::string> read_string(const PNode& v) {
  if (v.type != PNode::Type::String) return std::unexpected(invalid_type(v, "a string"));
  return v.text;
}

ReadResult<std::uint64_t> read_u64(const PNode& v) {
  if (v.type == PNode::Type::Unsigned) return v.unsigned_value;
  // A negative number has the right type but is out of range, hence "invalid value" rather than
  // "invalid type".
  if (v.type == PNode::Type::Integer)
    return std::unexpected(ReadError{fmt::format("invalid value: integer `{}`, expected u64", v.integer), v.end});
  return std::unexpected(invalid_type(v, "u64"));
}

ReadResult<std::uint32_t> read_u32(const PNode& v) {
  if (v.type == PNode::Type::Unsigned) {
    if (v.unsigned_value > std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(
          ReadError{fmt::format("invalid value: integer `{}`, expected u32", v.unsigned_value), v.end});
    return static_cast<std::uint32_t>(v.unsigned_value);
  }
  if (v.type == PNode::Type::Integer)
    return std::unexpected(ReadError{fmt::format("invalid value: integer `{}`, expected u32", v.integer), v.end});
  return std::unexpected(invalid_type(v, "u32"));
}

ReadResult<bool> read_bool(const PNode& v) {
  if (v.type != PNode::Type::Boolean) return std::unexpected(invalid_type(v, "a boolean"));
  return v.boolean;
}

nlohmann::json to_json(const PNode& v) {
  switch (v.type) {
    case PNode::Type::Null:
      return nullptr;
    case PNode::Type::Boolean:
      return v.boolean;
    case PNode::Type::Integer:
      return v.integer;
    case PNode::Type::Unsigned:
      return v.unsigned_value;
    case PNode::Type::Float:
      return v.number;
    case PNode::Type::String:
      return v.text;
    case PNode::Type::Array: {
      auto out = nlohmann::json::array();
      for (const auto& item : v.items) out.push_back(to_json(item));
      return out;
    }
    case PNode::Type::Object: {
      auto out = nlohmann::json::object();
      // Assigning by key lets the last of several equal keys win, as insert_or_assign does in
      // read_map.
      for (std::size_t i = 0; i < v.keys.size(); ++i) out[v.keys[i]] = to_json(v.items[i]);
      return out;
    }
  }
  return nullptr;
}

ReadResult<std::map<std::string, nlohmann::json>> read_map(const PNode& v) {
  if (v.type != PNode::Type::Object) return std::unexpected(invalid_type(v, "a map"));
  std::map<std::string, nlohmann::json> out;
  for (std::size_t i = 0; i < v.keys.size(); ++i) out.insert_or_assign(v.keys[i], to_json(v.items[i]));
  return out;
}

ReadResult<std::vector<nlohmann::json>> read_value_list(const PNode& v) {
  return read_list<nlohmann::json>(v, [](const PNode& item) -> ReadResult<nlohmann::json> { return to_json(item); });
}

// Accepts a record as a list in field order or as an object in any order. `on_field` runs as items
// are met, so earlier fields may already have been delivered when an error is returned.
ReadResult<void> read_record(const PNode& v, std::string_view record, std::span<const FieldSpec> fields,
                             const std::function<ReadResult<void>(std::size_t, const PNode&)>& on_field) {
  if (v.type == PNode::Type::Array) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // In list form even an Optional field needs its place, if only as null; a shorter list is an
      // error.
      if (i >= v.items.size())
        return std::unexpected(ReadError{
            fmt::format("invalid length {}, expected {} with {} elements", v.items.size(), record, fields.size()),
            v.end});
      const PNode& item = v.items[i];
      if (item.is_null() && fields[i].presence == Presence::Optional) continue;
      if (auto r = on_field(i, item); !r) return r;
    }
    if (v.items.size() > fields.size())
      return std::unexpected(ReadError{"trailing characters", v.items[fields.size()].start + 1});
    return {};
  }
  if (v.type != PNode::Type::Object) return std::unexpected(invalid_type(v, record));
  std::vector<bool> seen(fields.size(), false);
  for (std::size_t k = 0; k < v.keys.size(); ++k) {
    std::size_t idx = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == v.keys[k]) {
        idx = i;
        break;
      }
    // Unknown keys are ignored, even when repeated.
    if (idx == fields.size()) continue;
    if (seen[idx]) return std::unexpected(ReadError{fmt::format("duplicate field `{}`", v.keys[k]), v.key_ends[k]});
    // Marked before the null check, so a null still counts as present: a second occurrence is a
    // duplicate, and `on_field` is not called for an Optional null.
    seen[idx] = true;
    const PNode& item = v.items[k];
    if (item.is_null() && fields[idx].presence == Presence::Optional) continue;
    if (auto r = on_field(idx, item); !r) return r;
  }
  // Checked last, so a bad value or a duplicate is reported ahead of a missing field. Absent
  // fields that are not Required pass without a call to `on_field`.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!seen[i] && fields[i].presence == Presence::Required)
      return std::unexpected(ReadError{fmt::format("missing field `{}`", fields[i].name), v.end});
  return {};
}

}  // namespace morva::sjson
