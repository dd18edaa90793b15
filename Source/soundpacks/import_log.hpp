#pragma once
// The sound import's log channel: one process-wide callback (level, text). Levels: 0 verbose,
// 1 information, 2 warning, 3 error. Nothing is logged while no callback is set; the import tasks install
// `ImportLogToSdl`, the host's import its own.
#include <functional>
#include <string_view>

namespace morvellian {

using ImportLogCallback = std::function<void(int level, std::string_view text)>;

/// Replaces the callback (empty: none); returns the previous one.
ImportLogCallback SetImportLogCallback(ImportLogCallback callback);
/// Hands the line to the callback, if one is set.
void ImportLog(int level, std::string_view text);
/// A verbose line is only worth building when a callback will see it.
[[nodiscard]] bool HasImportLogCallback();
/// Writes the line to SDL's application log at the level's priority; other levels are dropped.
void ImportLogToSdl(int level, std::string_view text);

} // namespace morvellian
