#pragma once
// File helpers of the archive tool: strict UTF-8 paths and parent folder creation. Output files are
// written through platform/files (files::AtomicFile): beside the target, flushed, renamed into place.
#include <cstdio>
#include <string>

namespace v2atool {

// Opens `path` with the C `mode`; none (nullptr) when the path is not valid UTF-8 or the open fails.
std::FILE* fopen_utf8(const std::string& path, const char* mode);

// Creates the missing folders above `path`. An empty parent succeeds at once.
bool create_parent_dirs(const std::string& path);

}  // namespace v2atool
