// An application handle that records windows and events and lets a test drive the window's navigation.
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "test_env.hpp"

namespace morva::test {

// One mutex guards the counter and both lists, because events and window calls may come from
// another thread than the test's.
class FakeWindowApp : public RecordingApp {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    // The base must record the event before the count rises, otherwise a test woken by
    // wait_for_events could read a list that still lacks it.
    RecordingApp::emit(event, payload);
    std::lock_guard lock(mutex_);
    ++emitted_;
    cv_.notify_all();
  }
  Result<void> open_window(WebWindowSpec spec) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("open " + spec.label);
    // A refused window stays in calls_ but never reaches opened_.
    if (refuse_) return fail(LauncherError::other("window refused"));
    opened_.push_back(std::move(spec));
    return {};
  }
  void close_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("close " + std::string(label));
  }

  void refuse_windows() { refuse_ = true; }
  std::vector<WebWindowSpec> opened() const {
    // Hands out a copy, so a test can run a window's on_navigation without holding the lock that
    // close_window needs.
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Blocks until `n` events have been emitted in all.
  void wait_for_events(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The count is never reset, so a later wait must pass the running total.
    cv_.wait(lock, [&] { return emitted_ >= n; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t emitted_ = 0;
  bool refuse_ = false;
  std::vector<WebWindowSpec> opened_;
  std::vector<std::string> calls_;
};

}  // namespace morva::test
