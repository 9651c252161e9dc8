#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>

#include "test_env.hpp"

namespace morva {
namespace {

using nlohmann::json;

class DispatcherTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::shared_ptr<AppState> state = test::make_state(dir / "data");
};

TEST_F(DispatcherTest, ArgumentErrorsAnswerExactTexts) {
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
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST_F(DispatcherTest, UnknownNamesAreNotTaken) {
  for (const char* name : {"Launch_Instance", "list_instances ", "list_instance", "", "plugin:event|listen",
                           "a_very_long_command_name_that_exceeds_limits"}) {
    bool answered = false;
    bool taken = dispatch_command(command_table(), state, nullptr, name, {}, [&](Reply) { answered = true; });
    EXPECT_FALSE(taken) << name;
    EXPECT_FALSE(answered) << name;
  }
  EXPECT_EQ(command_not_found("Launch_Instance"), "Command Launch_Instance not found");
}

TEST_F(DispatcherTest, ExtraKeysAreIgnoredAndBytesPayloadFails) {
  auto r = test::call(state, "list_instances", json{{"whatever", 1}, {"id", "x"}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->dump(), "[]");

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
  std::optional<Reply> got;
  bool taken = dispatch_command(command_table(), state, nullptr, "tuning_check_password",
                                Payload{json{{"password", "nope"}}}, [&](Reply r) { got = std::move(r); });
  EXPECT_TRUE(taken);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(**got, false);
}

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
  EXPECT_EQ(LauncherError::io_errno(ENOENT).message(), "io: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace morva
