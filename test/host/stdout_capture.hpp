#pragma once
// The standard output of the test process, captured: the validation layers (switched on through
// VK_INSTANCE_LAYERS) print their messages there when the host installs no messenger of its own, so a
// check for validation messages must read it as well as the log.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Without a messenger of the host's own, the validation layers print their messages on the standard output:
// while it lives, that goes to a file, and `text` reads what came so far; at its end what came (the test's
// own failures among it) goes on to the standard output.
class StdoutCapture {
 public:
  explicit StdoutCapture(std::filesystem::path path) : path_(std::move(path)) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved_ >= 0 && fd >= 0) ::dup2(fd, STDOUT_FILENO);
    if (fd >= 0) ::close(fd);
  }
  ~StdoutCapture() {
    const std::string came = text();
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
    std::fwrite(came.data(), 1, came.size(), stdout);
    std::fflush(stdout);
    std::filesystem::remove(path_);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  std::string text() const {
    std::fflush(stdout);
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
  int saved_ = -1;
};

// True when `text` holds a validation message of the layers or of the engine's messenger.
inline bool has_validation_message(const std::string& text) {
  return text.find("VUID-") != std::string::npos || text.find("Validation Error") != std::string::npos ||
         text.find("engine::render: validation") != std::string::npos;
}
