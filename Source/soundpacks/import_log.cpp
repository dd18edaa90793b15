/*
 * Keeps one callback behind a mutex, so that one thread can log while another replaces it.
 * `ImportLog` copies the callback under the lock and calls the copy outside it, so a callback may
 * itself log or install another without a deadlock. A callback that was just replaced can
 * therefore still get a line.
 */
#include "soundpacks/import_log.hpp"

#include <mutex>
#include <utility>

#include "utils/log.hpp"

namespace morvellian {

namespace {

std::mutex callbackMutex;
ImportLogCallback importLog;

} // namespace

ImportLogCallback SetImportLogCallback(ImportLogCallback callback)
{
	std::lock_guard lock(callbackMutex);
	return std::exchange(importLog, std::move(callback));
}

void ImportLog(int level, std::string_view text)
{
	ImportLogCallback callback;
	{
		std::lock_guard lock(callbackMutex);
		callback = importLog;
	}
	if (callback)
		callback(level, text);
}

bool HasImportLogCallback()
{
	std::lock_guard lock(callbackMutex);
	return static_cast<bool>(importLog);
}

void ImportLogToSdl(int level, std::string_view text)
{
	// Indexed by the level, so the order must stay that of levels 0 to 3.
	static constexpr SDL_LogPriority Priorities[] = { SDL_LOG_PRIORITY_VERBOSE, SDL_LOG_PRIORITY_INFO, SDL_LOG_PRIORITY_WARN, SDL_LOG_PRIORITY_ERROR };
	if (level < 0 || level > 3)
		return;
	if (IsLogLevel(Priorities[level]))
		LogMessage(LogCategory::Application, Priorities[level], text);
}

} // namespace morvellian
