#include "files/beneath.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "files/utf8.hpp"

namespace files {
namespace {

// Why a step failed: the system's error number, or a component that is a link.
struct Failure {
  int error = 0;
  bool link = false;
};

std::string describe(const Failure& failure) {
  return failure.link ? std::string("it leads through a link") : std::system_category().message(failure.error);
}

// The components of a relative name; none when the name is absolute, climbs with ".." or holds a control
// character (a NUL would end the name where the system reads it).
std::optional<std::vector<std::string>> components(std::string_view relative) {
  if (!relative.empty() && relative.front() == '/') return std::nullopt;
  if (has_control_character(relative)) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = relative.find('/', start);
    const std::string_view part =
        relative.substr(start, slash == std::string_view::npos ? relative.npos : slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

Failure failure_at(int folder, const std::string& name, int error) {
  struct stat info;
  const bool link = ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
  return Failure{error, link};
}

// Opens the root, then each of the first `count` components as a folder inside the one before.
std::expected<Descriptor, Failure> walk(const std::filesystem::path& root, const std::vector<std::string>& parts,
                                        std::size_t count, bool create) {
  if (create && !root.empty()) {
    std::error_code ignored;  // a failure shows in the open below
    std::filesystem::create_directories(root, ignored);
  }
  Descriptor folder(::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::unexpected(Failure{errno, false});
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = parts[i];
    int fd = ::openat(folder.get(), name.c_str(), flags);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
        return std::unexpected(Failure{errno, false});
      fd = ::openat(folder.get(), name.c_str(), flags);
    }
    if (fd < 0) return std::unexpected(failure_at(folder.get(), name, errno));
    folder = Descriptor(fd);
  }
  return folder;
}

// The path as text, control characters shown as \xNN.
std::string shown(const std::filesystem::path& root, std::string_view relative) {
  return escape_control_characters(relative.empty() ? root.string() : (root / std::string(relative)).string());
}

std::string refusal(const std::filesystem::path& root, std::string_view relative) {
  return "cannot open " + shown(root, relative) +
         (has_control_character(relative) ? ": the name holds a control character" : ": the name leaves its folder");
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::expected<Descriptor, std::string> open_folder_beneath(const std::filesystem::path& root, std::string_view relative,
                                                           bool create) {
  const auto parts = components(relative);
  if (!parts) return std::unexpected(refusal(root, relative));
  auto folder = walk(root, *parts, parts->size(), create);
  if (!folder) return std::unexpected("cannot open " + shown(root, relative) + ": " + describe(folder.error()));
  return std::move(*folder);
}

std::expected<Descriptor, std::string> open_file_beneath(const std::filesystem::path& root, std::string_view relative) {
  const auto parts = components(relative);
  if (!parts) return std::unexpected(refusal(root, relative));
  if (parts->empty()) return std::unexpected("not a file: " + shown(root, relative));
  auto failed = [&](const Failure& failure) -> std::unexpected<std::string> {
    if (failure.error == ENOENT && !failure.link) return std::unexpected("file not found: " + shown(root, relative));
    return std::unexpected("cannot open " + shown(root, relative) + ": " + describe(failure));
  };
  auto folder = walk(root, *parts, parts->size() - 1, false);
  if (!folder) return failed(folder.error());
  // Without blocking, so that a named pipe in place of the file cannot stall the caller.
  const std::string& name = parts->back();
  Descriptor file(::openat(folder->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return failed(failure_at(folder->get(), name, errno));
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return failed(Failure{errno, false});
  if (!S_ISREG(info.st_mode)) return std::unexpected("not a file: " + shown(root, relative));
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  return file;
}

}  // namespace files
