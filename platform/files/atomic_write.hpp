#pragma once
// Files replaced whole: written beside the target under a process-unique temporary name, flushed to
// disk, renamed over the target, and the folder flushed after the rename where the system allows.
// A failed or abandoned write leaves the old file as it was and removes the temporary file.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "files/beneath.hpp"

namespace files {

// Writes `bytes` as the new content of `target`. The error names the path and the system's reason.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::span<const std::uint8_t> bytes);
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view text);

// The same, for output produced piece by piece. `commit` flushes, renames and reports; destroying an
// uncommitted file removes its temporary file. The folder form writes the file `name` inside an open
// folder (see beneath.hpp), so that the write stays in that folder whatever happens to its path.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target);
  AtomicFile(Descriptor folder, std::string name);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  std::expected<void, std::string> open();
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  std::expected<void, std::string> commit();

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary() const { return temporary_; }

 private:
  int at() const;  // the folder that names are relative to

  Descriptor folder_;  // none: target_ and temporary_ are paths
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  std::string failure_;
};

// The temporary name used beside `target`: the whole file name, the process id and a counter, so
// targets that differ only in extension, and two processes, never share one.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Flushes the folder entry of `folder` (after a rename); a system without the call succeeds.
void sync_folder(const std::filesystem::path& folder);

// Renames `temporary`, a complete file that another program wrote and flushed beside `target`, over the
// target and flushes the folder; the system's error when the rename fails.
std::error_code replace_file(const std::filesystem::path& temporary, const std::filesystem::path& target);

}  // namespace files
