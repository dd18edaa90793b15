// Helpers of the job tests: a context over a fresh channel, draining a job's messages, temporary
// folders and process checks.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "jobs/worker.hpp"

namespace launcher::test {

namespace fs = std::filesystem;

// A JobContext whose receiving end the test holds.
struct TestContext {
  std::pair<jobs::Sender<jobs::WorkerMessage>, jobs::Receiver<jobs::WorkerMessage>> channel =
      jobs::make_channel<jobs::WorkerMessage>(jobs::kChannelCapacity);
  jobs::JobContext context{channel.first, {}, std::make_shared<std::atomic<bool>>(false)};
  jobs::Receiver<jobs::WorkerMessage>& messages = channel.second;

  TestContext() { channel.first.release(); }
  // The log texts queued so far, taken from the channel.
  std::vector<std::string> take_logs() {
    std::vector<std::string> logs;
    while (auto m = messages.try_receive()) {
      if (auto* log = std::get_if<jobs::Log>(&*m)) logs.push_back(log->text);
    }
    return logs;
  }
};

// Takes messages until Finished arrives (or a minute passes, which fails the test by returning
// without Finished).
inline std::vector<jobs::WorkerMessage> drain_until_finished(jobs::Receiver<jobs::WorkerMessage>& messages) {
  std::vector<jobs::WorkerMessage> out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < until) {
    auto m = messages.try_receive();
    if (!m) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const bool finished = std::holds_alternative<jobs::Finished>(*m);
    out.push_back(std::move(*m));
    if (finished) break;
  }
  return out;
}

inline std::vector<std::string> log_texts(const std::vector<jobs::WorkerMessage>& messages) {
  std::vector<std::string> logs;
  for (const auto& m : messages) {
    if (const auto* log = std::get_if<jobs::Log>(&m)) logs.push_back(log->text);
  }
  return logs;
}

// A fresh empty folder for one test, removed when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& name) {
    path_ = fs::temp_directory_path() / ("sk-launcher-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// True once the process has ended: no such process, or a zombie nobody has reaped yet.
inline bool ends_soon(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace launcher::test
