#pragma once
// Names resolved beneath a root folder without leaving it. Each component of a name is opened inside the
// folder opened before it and may not be a symbolic link, so a link placed inside the root cannot lead a
// read or a write elsewhere, and the check cannot be raced by swapping a folder for a link. Names are
// relative with components separated by '/'; empty and "." components are passed over, ".." and absolute
// names are refused. The root itself is opened as given (it may be a link).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace files {

// An open file descriptor, closed with the object.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens the folder `relative` beneath `root` (the root itself for an empty name). With `create`, missing
// folders are made on the way, the root included. The error names the path and the reason.
std::expected<Descriptor, std::string> open_folder_beneath(const std::filesystem::path& root, std::string_view relative,
                                                           bool create);

// Opens the regular file `relative` beneath `root` for reading; anything else (a folder, a device, a
// link) is refused. The error names the path and the reason; a name that does not exist gives
// "file not found: " and the path.
std::expected<Descriptor, std::string> open_file_beneath(const std::filesystem::path& root, std::string_view relative);

}  // namespace files
