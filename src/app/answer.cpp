#include "app/answer.hpp"

#include <optional>
#include <utility>

namespace morva {

std::string json_text(const OJson& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

namespace {

// The records of `v` as keys and cells, the cells moved out of `v`; none when `v` is not such an array.
std::optional<OJson> as_table(OJson& v) {
  if (!v.is_array() || v.size() < kTableMinRows) return std::nullopt;
  const auto& first = v.front();
  if (!first.is_object() || first.empty()) return std::nullopt;
  for (const auto& e : v) {
    if (!e.is_object() || e.size() != first.size()) return std::nullopt;
    auto a = e.begin();
    for (auto b = first.begin(); b != first.end(); ++a, ++b)
      if (a.key() != b.key()) return std::nullopt;
  }
  OJson keys = OJson::array();
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  // the cells of all records in one array, record after record: no array per record
  OJson cells = OJson::array();
  auto& out = cells.get_ref<OJson::array_t&>();
  out.reserve(v.size() * first.size());
  for (auto& e : v)
    for (auto& [key, cell] : e.get_ref<OJson::object_t&>()) out.push_back(std::move(cell));
  OJson table = OJson::object();
  table["keys"] = std::move(keys);
  table["cells"] = std::move(cells);
  return table;
}

}  // namespace

std::string answer_text(Reply& r) {
  if (!r) {
    OJson out = OJson::object();
    out["ok"] = false;
    out["error"] = r.error();
    return json_text(out);
  }
  // the value goes into the envelope as text: a large answer is not copied as a tree first
  if (auto table = as_table(*r)) {
    *r = std::move(*table);
    return R"({"ok":true,"table":)" + json_text(*r) + "}";
  }
  return R"({"ok":true,"value":)" + json_text(*r) + "}";
}

std::string answer_text(Reply&& r) { return answer_text(r); }

}  // namespace morva
