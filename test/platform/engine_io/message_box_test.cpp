/*
 * Checks that show_message_box returns false and logs a reason when no box can be shown, by hiding
 * the display variables and catching spdlog's output in a string.
 */
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "engine/window/window.hpp"

namespace {

// Unsets an environment variable for its lifetime.
class UnsetEnvironment {
 public:
  // The value is copied before unsetenv, which may invalidate the pointer from getenv. The name is
  // kept as a bare pointer and must outlive this object.
  explicit UnsetEnvironment(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
    unsetenv(name);
  }
  ~UnsetEnvironment() {
    if (value_) setenv(name_, value_->c_str(), 1);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

TEST(MessageBoxTest, AFailureIsLoggedWithSdlsReasonAndNotTheTextAgain) {
  // Without a display no message box can be shown.
  const UnsetEnvironment display("DISPLAY"), wayland("WAYLAND_DISPLAY");
  std::ostringstream out;
  auto previous = spdlog::default_logger();
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%v");
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
  const bool shown = engine::show_message_box(engine::MessageBoxLevel::Error, "Title", "the caller's own text");
  // Restored before the first ASSERT, whose early return would leave the logger writing to a dead
  // stream.
  spdlog::set_default_logger(previous);

  ASSERT_FALSE(shown);
  const std::string log = out.str();
  const std::string prefix = "engine::window: cannot show the message box \"Title\": ";
  ASSERT_EQ(log.rfind(prefix, 0), 0u) << log;
  // The extra 1 covers the line end after the message.
  EXPECT_GT(log.size(), prefix.size() + 1) << "SDL's reason follows: " << log;
  EXPECT_EQ(log.find("the caller's own text"), std::string::npos) << log;
}

}  // namespace
