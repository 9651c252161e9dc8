/*
 * Pins the JSON text that launch events turn into, key order included, and checks that reporting
 * them cannot break a launch. One test dumps sample events and compares text; the other sends
 * events through the reporter and through a direct send to a recording handle, a throwing handle
 * and a null one.
 */
#include "launch/events.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "test_env.hpp"

namespace morva::launch {
namespace {

using OJson = nlohmann::ordered_json;

// An application whose every emit fails.
struct FailingApp : AppHandle {
  int attempts = 0;
  void emit(std::string_view, const OJson&) override {
    // Counted before the throw, so a swallowed failure can be told apart from an emit that was not
    // tried.
    ++attempts;
    throw std::runtime_error("window gone");
  }
};

TEST(Events, PayloadKeysInOrder) {
  struct Case {
    const char* name;
    OJson got;
    std::string want;
  } cases[] = {
      {"progress of a modpack", to_json(InstallProgress{"modpack", "mrpack", 3, 10}),
       R"({"instance_id":"modpack","stage":"mrpack","current":3,"total":10})"},
      {"log line", to_json(LogLine{"i1", "stderr", "boom"}), R"({"instance_id":"i1","stream":"stderr","line":"boom"})"},
      {"exit code", to_json(GameExit{"i1", 1}), R"({"instance_id":"i1","code":1})"},
      {"exit by signal", to_json(GameExit{"i1", std::nullopt}), R"({"instance_id":"i1","code":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.dump(), c.want) << c.name;
}

TEST(Events, ProgressReporterSendsAndNeverFails) {
  auto app = std::make_shared<test::RecordingApp>();
  auto report = progress_reporter(app, "inst");
  report("libraries", 4, 9);
  report("assets", 50, 120);
  auto events = app->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "install:progress");
  EXPECT_EQ(events[0].second.dump(), R"({"instance_id":"inst","stage":"libraries","current":4,"total":9})");
  EXPECT_EQ(events[1].second["stage"], "assets");

  auto failing = std::make_shared<FailingApp>();
  auto quiet = progress_reporter(failing, "inst");
  EXPECT_NO_THROW(quiet("client", 1, 1));
  EXPECT_NO_THROW(send(failing.get(), GameExit{"inst", 0}));
  // One attempt came from the reporter and one from the direct send, so both reached emit and
  // neither tried again.
  EXPECT_EQ(failing->attempts, 2);
  EXPECT_NO_THROW(progress_reporter(nullptr, "inst")("x", 0, 1));
}

}  // namespace
}  // namespace morva::launch
