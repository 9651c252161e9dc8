// AppHandle: what command bodies may ask of the running application (events to the page, windows).
#pragma once
#include <string_view>

#include <nlohmann/json.hpp>

namespace morva {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends an event to the page. Failures are ignored; events are not replayed or retried.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace morva
