#pragma once
// File helpers of the archive tool: strict UTF-8 paths, parent folder creation, and output files that
// are written under a temporary name and renamed into place only when complete.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace v2atool {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Opens `path` with the C `mode`; none (nullptr) when the path is not valid UTF-8 or the open fails.
std::FILE* fopen_utf8(const std::string& path, const char* mode);

// Creates the missing folders above `path`. An empty parent succeeds at once.
bool create_parent_dirs(const std::string& path);

// An output file written beside its target under a temporary name. `commit` closes it and renames it
// over the target; destroying it uncommitted removes the temporary file.
class PendingFile {
 public:
  explicit PendingFile(std::string target);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool open();
  bool write(std::span<const unsigned char> bytes);
  bool commit();

 private:
  std::string target_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace v2atool
