// The text of an answer as the page's bridge script reads it.
#pragma once
#include <string>

#include "app/dispatcher.hpp"

namespace morva {

// {"ok":true,"value":...} or {"ok":false,"error":"..."}. An array of at least kTableMinRows records that all have
// the same keys in the same order goes as {"ok":true,"table":{"keys":[k1,k2],"cells":[a1,a2,b1,b2,...]}}: the
// keys once, not once per record; the script turns it back into the records.
inline constexpr std::size_t kTableMinRows = 16;

// JSON text for the page (answers and event payloads); invalid UTF-8 is replaced.
std::string json_text(const OJson& j);

// May move the value out of `r`, leaving it in `r` to be freed once the text is on its way.
std::string answer_text(Reply& r);
std::string answer_text(Reply&& r);

}  // namespace morva
