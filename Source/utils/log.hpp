#pragma once
// Logging through SDL's log, formatted with {fmt}.
//
// Each helper takes a format and arguments and writes one line at its priority in the application
// category (the `*In` forms take the category). A line is only formatted when its priority is enabled for
// the category, so verbose logging costs one priority query when it is off.
#include <string_view>
#include <utility>

#include <SDL.h>
#include <fmt/format.h>

namespace morvellian {

enum class LogCategory : int {
	Application = SDL_LOG_CATEGORY_APPLICATION,
	System = SDL_LOG_CATEGORY_SYSTEM,
};

/// True when lines of the priority are written for the category.
inline bool IsLogLevel(SDL_LogPriority priority, LogCategory category = LogCategory::Application)
{
	return SDL_LogGetPriority(static_cast<int>(category)) <= priority;
}

/// Writes an already formatted line.
void LogMessage(LogCategory category, SDL_LogPriority priority, std::string_view text);

template <typename... Args>
void LogAt(LogCategory category, SDL_LogPriority priority, fmt::format_string<Args...> format, Args &&...args)
{
	if (!IsLogLevel(priority, category))
		return;
	LogMessage(category, priority, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void LogVerbose(fmt::format_string<Args...> format, Args &&...args)
{
	LogAt(LogCategory::Application, SDL_LOG_PRIORITY_VERBOSE, format, std::forward<Args>(args)...);
}

template <typename... Args>
void LogDebug(fmt::format_string<Args...> format, Args &&...args)
{
	LogAt(LogCategory::Application, SDL_LOG_PRIORITY_DEBUG, format, std::forward<Args>(args)...);
}

template <typename... Args>
void LogInfo(fmt::format_string<Args...> format, Args &&...args)
{
	LogAt(LogCategory::Application, SDL_LOG_PRIORITY_INFO, format, std::forward<Args>(args)...);
}

template <typename... Args>
void LogWarn(fmt::format_string<Args...> format, Args &&...args)
{
	LogAt(LogCategory::Application, SDL_LOG_PRIORITY_WARN, format, std::forward<Args>(args)...);
}

template <typename... Args>
void LogError(fmt::format_string<Args...> format, Args &&...args)
{
	LogAt(LogCategory::Application, SDL_LOG_PRIORITY_ERROR, format, std::forward<Args>(args)...);
}

template <typename... Args>
void LogCritical(fmt::format_string<Args...> format, Args &&...args)
{
	LogAt(LogCategory::Application, SDL_LOG_PRIORITY_CRITICAL, format, std::forward<Args>(args)...);
}

/// Writes a finished text as one warning line of the program log.
inline void ProgramLog(std::string_view text)
{
	LogWarn("{}", text);
}

/// Writes `format` with its one "{}" filled by `text` as an error line.
inline void LogErrorWithText(fmt::format_string<std::string_view> format, std::string_view text)
{
	LogError(format, std::string_view(text));
}

/// Logs a failed SDL call that the core can go on from ("name: SDL's error") and clears SDL's error.
void LogSdlError(std::string_view call);

} // namespace morvellian
