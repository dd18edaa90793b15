#pragma once
// Collects what every host module logs while it lives: its sink joins the default logger (whose sinks new
// module loggers copy) and every logger registered so far, at info level and above.
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) {
    sink_->set_pattern("%l %v");
    const auto fallback = spdlog::default_logger();
    fallback->sinks().push_back(sink_);
    // The registry's lock is held while apply_all runs: the default logger is not asked for inside.
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) {
      if (l != fallback) l->sinks().push_back(sink_);
      if (l->level() > spdlog::level::info) l->set_level(spdlog::level::info);
    });
  }
  ~LogCapture() {
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) {
      auto& sinks = l->sinks();
      sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    });
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return text_.str(); }
  bool contains(std::string_view s) const { return text().find(s) != std::string::npos; }
  std::size_t count(std::string_view s) const {
    const std::string t = text();
    std::size_t n = 0;
    for (std::size_t at = t.find(s); at != std::string::npos; at = t.find(s, at + s.size())) ++n;
    return n;
  }

 private:
  std::ostringstream text_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};
