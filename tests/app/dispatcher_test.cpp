/*
 * Pins the contract between the page and the command table: which names are taken, how arguments
 * are decoded, and the exact error texts. A call goes by name through dispatch_command, which
 * decodes the keys in order, stops at the first bad one and hands a Reply to the callback. Most
 * tests use test::call to get that Reply as a return value; those that care about the callback
 * itself call dispatch_command directly. The last test covers the texts of LauncherError.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include <fmt/format.h>

#include "test_env.hpp"

namespace morva {
namespace {

using nlohmann::json;

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and state
// and no instances are carried over.
class DispatcherTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // The initializer uses dir, so dir has to be declared first. Members are destroyed in reverse
  // order, which also drops this reference to the state before the folder object goes.
  std::shared_ptr<AppState> state = test::make_state(dir / "data");
};

TEST_F(DispatcherTest, ArgumentErrorsAnswerExactTexts) {
  // The cases pin order as well as wording. With only minRamMb = -1 given, the error names `id`,
  // because decoding stops at the first key that fails and never gets to the negative number. The
  // RAM limit is that of an unsigned 32-bit value: 4294967296 is one more than the largest,
  // 4294967295, and is refused instead of wrapping to 0.
  struct Case {
    const char* name;
    const char* command;
    json args;
    const char* error;
  } cases[] = {
      {"missing key", "create_instance", json{{"versionId", "1.21.4"}},
       "invalid args `name` for command `create_instance`: command create_instance missing required key name"},
      {"snake case key", "open_instance_folder", json{{"instance_id", "x"}},
       "invalid args `instanceId` for command `open_instance_folder`: command open_instance_folder missing required "
       "key instanceId"},
      {"first missing key is named", "update_instance_ram", json{{"minRamMb", -1}},
       "invalid args `id` for command `update_instance_ram`: command update_instance_ram missing required key id"},
      {"negative ram", "update_instance_ram", json{{"id", "x"}, {"minRamMb", -1}, {"maxRamMb", 1}},
       "invalid args `minRamMb` for command `update_instance_ram`: invalid value: integer `-1`, expected u32"},
      {"ram too large", "update_instance_ram", json{{"id", "x"}, {"minRamMb", 1}, {"maxRamMb", 4294967296ull}},
       "invalid args `maxRamMb` for command `update_instance_ram`: invalid value: integer `4294967296`, expected "
       "u32"},
      {"fractional ram", "update_instance_ram", json{{"id", "x"}, {"minRamMb", 2048.5}, {"maxRamMb", 1}},
       "invalid args `minRamMb` for command `update_instance_ram`: invalid type: floating point `2048.5`, expected "
       "u32"},
      {"loader case", "set_instance_loader", json{{"id", "x"}, {"loader", "Fabric"}},
       "invalid args `loader` for command `set_instance_loader`: unknown variant `Fabric`, expected one of "
       "`vanilla`, `fabric`, `forge`, `quilt`, `neoforge`"},
      {"password as number", "tuning_check_password", json{{"password", 123}},
       "invalid args `password` for command `tuning_check_password`: invalid type: integer `123`, expected a "
       "string"},
      {"name null", "rename_instance", json{{"id", "x"}, {"name", nullptr}},
       "invalid args `name` for command `rename_instance`: invalid type: null, expected a string"},
      {"settings missing ram", "save_settings", json{{"settings", {{"default_max_ram_mb", 1}}}},
       "invalid args `settings` for command `save_settings`: missing field `default_min_ram_mb`"},
      {"args not an object", "delete_instance", json::array(),
       "invalid args `id` for command `delete_instance`: command delete_instance missing required key id"},
  };
  for (auto& c : cases) {
    auto r = test::call(state, c.command, c.args);
    // This has to be an ASSERT: reading error() from a result that holds a value is undefined, so
    // the test must stop here.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST_F(DispatcherTest, UnknownNamesAreNotTaken) {
  // Names match only as a whole and with exact case: a capital letter, a trailing space or a lost
  // last letter is enough to miss.
  for (const char* name : {"Launch_Instance", "list_instances ", "list_instance", "", "plugin:event|listen",
                           "a_very_long_command_name_that_exceeds_limits"}) {
    bool answered = false;
    // A name that is not taken must also leave the callback alone, so the caller alone decides on
    // the answer and can build it with command_not_found without a second one arriving.
    bool taken = dispatch_command(command_table(), state, nullptr, name, {}, [&](Reply) { answered = true; });
    EXPECT_FALSE(taken) << name;
    EXPECT_FALSE(answered) << name;
  }
  EXPECT_EQ(command_not_found("Launch_Instance"), "Command Launch_Instance not found");
}

TEST_F(DispatcherTest, ExtraKeysAreIgnoredAndBytesPayloadFails) {
  // The command takes no arguments, so both keys are surplus, even `id`, which other commands do
  // read. The empty list comes from the fresh state.
  auto r = test::call(state, "list_instances", json{{"whatever", 1}, {"id", "x"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->dump(), "[]");

  // delete_instance is an asynchronous command, so its answer need not be there when
  // dispatch_command returns. The future waits for the callback.
  std::promise<Reply> p;
  dispatch_command(command_table(), state, nullptr, "delete_instance", Payload{json(), true},
                   [&](Reply r) { p.set_value(std::move(r)); });
  auto bytes = p.get_future().get();
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error(),
            "invalid args `id` for command `delete_instance`: command delete_instance expected a value for key id but "
            "the IPC call used a bytes payload");
}

TEST_F(DispatcherTest, SynchronousCommandsAnswerBeforeReturning) {
  // There is deliberately no waiting here: got is read right after dispatch_command returns, which
  // works only if the callback has already run by then.
  std::optional<Reply> got;
  bool taken = dispatch_command(command_table(), state, nullptr, "tuning_check_password",
                                Payload{json{{"password", "nope"}}}, [&](Reply r) { got = std::move(r); });
  EXPECT_TRUE(taken);
  ASSERT_TRUE(got.has_value());
  // The first star opens the optional, the second the Reply inside it. A wrong password is a
  // successful answer of false, not an error.
  EXPECT_EQ(**got, false);
}

// Every command in the table carries its mode and decodes exactly these keys, types and order.
TEST_F(DispatcherTest, TableCommandsDecodeTheirKeysInOrder) {
  // The kinds of argument a command can take. The two Opt kinds may be left out of a call; the
  // others are required.
  enum class Ty { Text, U32, Bool, LoaderName, Record, OptRecord, OptText };
  struct Case {
    const char* command;
    Mode mode;
    std::vector<std::pair<const char*, Ty>> args;
  };
  using enum Ty;
  const Mode A = Mode::Async, W = Mode::AsyncWithApp, S = Mode::Sync;
  // The order of the arguments in a row matters: the loop below expects each key to be checked
  // only after those before it have passed. A new command needs a row here, or the size check at
  // the end fails.
  const std::vector<Case> cases = {
      {"list_instances", A, {}},
      {"create_instance", A, {{"name", Text}, {"versionId", Text}}},
      {"rename_instance", A, {{"id", Text}, {"name", Text}}},
      {"duplicate_instance", A, {{"id", Text}}},
      {"delete_instance", A, {{"id", Text}}},
      {"update_instance_ram", A, {{"id", Text}, {"minRamMb", U32}, {"maxRamMb", U32}}},
      {"set_instance_loader", A, {{"id", Text}, {"loader", LoaderName}}},
      {"open_instance_folder", A, {{"instanceId", Text}}},
      {"get_settings", A, {}},
      {"save_settings", A, {{"settings", Record}}},
      {"auth_open_window", W, {}},
      {"auth_start", A, {}},
      {"auth_poll", A, {}},
      {"auth_cancel", A, {}},
      {"list_accounts", A, {}},
      {"set_active_account", A, {{"uuid", Text}}},
      {"remove_account", A, {{"uuid", Text}}},
      {"skin_current", A, {{"uuid", Text}}},
      {"skin_upload", A, {{"uuid", Text}, {"variant", Text}, {"pngBase64", Text}}},
      {"skin_reset", A, {{"uuid", Text}}},
      {"list_versions", A, {{"includeSnapshots", Bool}}},
      {"launch_instance", W, {{"instanceId", Text}, {"server", OptRecord}}},
      {"stop_instance", A, {{"instanceId", Text}}},
      {"install_mod", A, {{"args", Record}}},
      {"list_instance_mods", A, {{"instanceId", Text}}},
      {"remove_instance_mod", A, {{"instanceId", Text}, {"filename", Text}}},
      {"set_mod_enabled", A, {{"instanceId", Text}, {"filename", Text}, {"enabled", Bool}}},
      {"list_instance_resources", A, {{"instanceId", Text}, {"subdir", Text}}},
      {"install_resource", A,
       {{"instanceId", Text}, {"subdir", Text}, {"url", Text}, {"filename", Text}, {"sha1", OptText}}},
      {"remove_instance_resource", A, {{"instanceId", Text}, {"subdir", Text}, {"filename", Text}}},
      {"set_resource_enabled", A, {{"instanceId", Text}, {"subdir", Text}, {"filename", Text}, {"enabled", Bool}}},
      {"install_modpack", W, {{"args", Record}}},
      {"analyze_crash", A, {{"instanceId", Text}}},
      {"fix_oom", A, {{"instanceId", Text}, {"newMaxRamMb", U32}}},
      {"fix_crashing_mod", A, {{"instanceId", Text}, {"filename", Text}}},
      {"fix_outdated_mod", A, {{"instanceId", Text}, {"modId", Text}}},
      {"fix_missing_mod", A, {{"instanceId", Text}, {"modId", Text}}},
      {"tuning_detect_gpu", S, {}},
      {"tuning_check_password", S, {{"password", Text}}},
      {"tuning_set_pvp_boost", A, {{"instanceId", Text}, {"enable", Bool}}},
      {"set_pvp_settings", A, {{"instanceId", Text}, {"enable", Bool}}},
      {"tuning_list_resourcepacks", A, {{"instanceId", Text}}},
      {"tuning_set_resourcepack_enabled", A, {{"instanceId", Text}, {"filename", Text}, {"enabled", Bool}}},
      {"tuning_disable_all_resourcepacks", A, {{"instanceId", Text}}},
      {"tuning_ultra_boost", A, {{"instanceId", Text}}},
      {"tuning_revert_ultra_boost", A, {{"instanceId", Text}}},
      {"tuning_mega_boost", W, {{"instanceId", Text}}},
      {"tuning_set_fast_start", A, {{"enabled", Bool}}},
      {"tuning_set_aikar_flags", A, {{"enabled", Bool}}},
      {"tuning_install_lag_fix", A, {{"instanceId", Text}}},
      {"tuning_install_hardcore", A, {}},
      {"fps_boost", W, {{"instanceId", Text}}},
      {"check_update", A, {}},
      {"apply_update", W, {{"url", Text}}},
  };
  // Guards the list itself, so that a row lost in an edit is noticed even though a command missing
  // from the table is skipped below.
  ASSERT_EQ(cases.size(), 54u);
  // Supplies a value that lets decoding move on to the next key. The default "x" would not do for
  // a record, but the record and optional kinds stand last in their rows, so it is never sent for
  // them.
  auto good = [](Ty t) -> json {
    switch (t) {
      case U32: return 1;
      case Bool: return true;
      case LoaderName: return "fabric";
      default: return "x";
    }
  };
  // Supplies a value that decoding must refuse. For U32 and LoaderName the JSON type is right and
  // only the value is wrong, which tests the range and the exact spelling.
  auto bad = [](Ty t) -> json {
    switch (t) {
      case U32: return -1;
      case Bool: return "yes";
      case LoaderName: return "Fabric";
      default: return 1;  // a number is neither text nor a record
    }
  };
  std::size_t found = 0;
  for (const auto& c : cases) {
    const Command* cmd = command_table().find(c.command);
    if (!cmd) continue;  // body not built yet
    ++found;
    EXPECT_EQ(cmd->mode, c.mode) << c.command;
    // Each argument in turn: earlier ones valid, this one missing (when required) or of the wrong type, so the
    // body never runs and the error names exactly this key.
    json prefix = json::object();
    // For update_instance_ram the calls run like this: {} and {"id":1} must fail on id, then
    // {"id":"x"} and {"id":"x","minRamMb":-1} on minRamMb, and so on. Since each call has a fault,
    // no command body is started with these made-up values.
    for (const auto& [key, ty] : c.args) {
      std::string head = fmt::format("invalid args `{}` for command `{}`: ", key, c.command);
      // Leaving out an optional key is valid, so such a call would run the body. These kinds are
      // tried only with a wrong type.
      if (ty != OptRecord && ty != OptText) {
        auto missing = test::call(state, c.command, prefix);
        ASSERT_FALSE(missing.has_value()) << c.command << " " << key;
        EXPECT_EQ(missing.error(), head + fmt::format("command {} missing required key {}", c.command, key));
      }
      json wrong = prefix;
      wrong[key] = bad(ty);
      auto r = test::call(state, c.command, wrong);
      ASSERT_FALSE(r.has_value()) << c.command << " " << key;
      // Only the start is compared, because the rest of the text depends on the type that was
      // expected.
      EXPECT_TRUE(r.error().starts_with(head)) << c.command << ": " << r.error();
      prefix[key] = good(ty);
    }
  }
  // found counts the listed commands that exist, so a surplus in the table is a command without a
  // row. With 50 listed ones built and one unlisted, this compares 51 with 50 and fails.
  EXPECT_EQ(command_table().size(), found) << "a command outside the table of 54";
}

// Most kinds put a prefix before their detail, some have a fixed text and no detail, and `other`
// shows its text bare, which suits messages meant for the user as they are.
TEST(LauncherErrorText, KindsRenderTheirMessages) {
  struct Case {
    LauncherError e;
    const char* text;
  } cases[] = {
      {LauncherError::io("denied"), "io: denied"},
      {LauncherError::http("boom"), "http: boom"},
      {LauncherError::json("bad"), "json: bad"},
      {LauncherError::zip("bad"), "zip: bad"},
      {LauncherError::auth("x"), "auth: x"},
      {LauncherError(ErrorKind::AuthDeclined), "auth declined"},
      {LauncherError(ErrorKind::AuthExpired), "auth expired"},
      {LauncherError(ErrorKind::NoAccount), "no account selected"},
      {LauncherError::instance_not_found("abc"), "instance not found: abc"},
      {LauncherError::version_not_found("9.9"), "version not found: 9.9"},
      {LauncherError(ErrorKind::NoJava), "no compatible java found"},
      {LauncherError::hash_mismatch("/d/x.jar"), "hash mismatch for /d/x.jar"},
      {LauncherError::other("Nur Text"), "Nur Text"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.message(), c.text);
  // The text comes from the system's own error message, with the number added; ENOENT is 2.
  EXPECT_EQ(LauncherError::io_errno(ENOENT).message(), "io: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace morva
