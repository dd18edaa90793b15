#include "files/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace files {
namespace {

std::string reason(int err) { return std::system_category().message(err); }

}  // namespace

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path name = target.filename();
  name += "." + std::to_string(static_cast<long>(::getpid())) + "-" + std::to_string(counter++) + ".tmp";
  return target.parent_path() / name;
}

void sync_folder(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::error_code replace_file(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  if (::rename(temporary.c_str(), target.c_str()) != 0) return std::error_code(errno, std::system_category());
  sync_folder(target.parent_path());
  return {};
}

AtomicFile::AtomicFile(std::filesystem::path target)
    : target_(std::move(target)), temporary_(temporary_path_for(target_)) {}

AtomicFile::AtomicFile(Descriptor folder, std::string name)
    : folder_(std::move(folder)), target_(std::move(name)), temporary_(temporary_path_for(target_)) {}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
    ::unlinkat(at(), temporary_.c_str(), 0);
  }
}

int AtomicFile::at() const { return folder_ ? folder_.get() : AT_FDCWD; }

std::expected<void, std::string> AtomicFile::open() {
  if (file_ != nullptr) return {};
  // A link planted under the temporary name is not followed.
  const int fd = ::openat(at(), temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return std::unexpected("cannot create " + temporary_.string() + ": " + reason(error));
  }
  return {};
}

std::expected<void, std::string> AtomicFile::write(std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr) return std::unexpected("cannot write " + target_.string() + ": not open");
  if (!failure_.empty()) return std::unexpected(failure_);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failure_ = "cannot write " + temporary_.string() + ": " + reason(errno);
    return std::unexpected(failure_);
  }
  return {};
}

std::expected<void, std::string> AtomicFile::commit() {
  if (file_ == nullptr) return std::unexpected("cannot write " + target_.string() + ": not open");
  std::FILE* file = file_;
  file_ = nullptr;
  std::string failure = failure_;
  if (failure.empty() && std::fflush(file) != 0) failure = "cannot write " + temporary_.string() + ": " + reason(errno);
  if (failure.empty() && ::fsync(::fileno(file)) != 0 && errno != EINVAL && errno != EROFS) {
    failure = "cannot flush " + temporary_.string() + ": " + reason(errno);
  }
  if (std::fclose(file) != 0 && failure.empty()) failure = "cannot close " + temporary_.string() + ": " + reason(errno);
  if (failure.empty() && ::renameat(at(), temporary_.c_str(), at(), target_.c_str()) != 0) {
    failure = "cannot replace " + target_.string() + ": " + reason(errno);
  }
  if (!failure.empty()) {
    ::unlinkat(at(), temporary_.c_str(), 0);
    return std::unexpected(failure);
  }
  if (folder_)
    ::fsync(folder_.get());
  else
    sync_folder(target_.parent_path());
  return {};
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::span<const std::uint8_t> bytes) {
  AtomicFile file(target);
  if (auto opened = file.open(); !opened) return opened;
  if (auto written = file.write(bytes); !written) return written;
  return file.commit();
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view text) {
  return write_file_atomic(
      target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace files
