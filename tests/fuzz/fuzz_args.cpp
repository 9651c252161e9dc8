// The dispatcher's argument decoding: a bridge message's JSON text turned into a payload and read key by key.
#include "app/dispatcher.hpp"
#include "fuzz_common.hpp"
#include "launch/command.hpp"
#include "modpack/modpack.hpp"
#include "mods/mods.hpp"

using namespace morva;

namespace {
template <class F>
void decode(F f) {
  try {
    f();
  } catch (const ArgError& e) {
    FUZZ_CHECK(e.message.starts_with("invalid args `"));
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::text_of(data, size);
  // As the shell does: a message that does not parse is discarded.
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded()) return 0;
  Payload payload;
  if (message.is_object() && message.contains("args")) payload.value = message["args"];
  else payload.value = message;
  payload.bytes = !text.empty() && text[0] == ' ';
  Args a("fuzz_command", payload);
  for (const char* key : {"id", "name", "instanceId", "filename", "value"}) {
    decode([&] { (void)a.text(key); });
    decode([&] { (void)a.opt_text(key); });
    decode([&] { (void)a.u32(key); });
    decode([&] { (void)a.boolean(key); });
    decode([&] { (void)a.loader(key); });
  }
  decode([&] { (void)a.record("settings", settings_from_json); });
  decode([&] { (void)a.record("args", mods::install_mod_args_from_json); });
  decode([&] { (void)a.record("args", modpack::install_request_from_json); });
  decode([&] { (void)a.opt_record("server", launch::join_server_from_json); });
  return 0;
}
