#include "engine/fatal_error.hpp"

#include <atomic>
#include <string>

#include <fmt/format.h>

#include "VhorakUI/error_dialog.hpp"
#include "data/services.hpp"
#include "game/lifecycle.hpp"
#include "hostinterface/host_interface.hpp"
#include "mvlnet/network.hpp"
#include "text/translate.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

// Set once by the first fatal error and never cleared; the game thread ends right after.
std::atomic<bool> fatalErrorInProgress { false };
std::atomic<SDL_threadID> fatalErrorThread { 0 };

void SdlDelay(uint32_t milliseconds)
{
	SDL_Delay(milliseconds);
}

std::atomic<FatalErrorDelay> fatalErrorDelay { SdlDelay };

/// Formats a translated pattern; a translation whose placeholders do not fit falls back to the original.
template <typename... Args>
std::string FormatTranslated(std::string_view pattern, const Args &...args)
{
	try {
		return fmt::format(fmt::runtime(TranslateText(pattern)), args...);
	} catch (const fmt::format_error &) {
		return fmt::format(fmt::runtime(pattern), args...);
	}
}

} // namespace

void FatalErrorAndExit(std::string_view caption, std::string_view message)
{
	// One test-and-set, so that of two threads failing at once exactly one goes on and the other waits.
	const SDL_threadID self = SDL_ThreadID();
	bool inProgress = false;
	if (!fatalErrorInProgress.compare_exchange_strong(inProgress, true) && fatalErrorThread.load() != self)
		fatalErrorDelay.load()(20000);
	fatalErrorThread.store(self);

	if (MultiplayerFlag) {
		if (LeaveNetworkGame(3))
			fatalErrorDelay.load()(2000);
	}
	DestroyNetworkProvider();

	if (RecordEmbeddedStartupError(caption, message))
		UiErrorOkDialog(caption, message, 1);
	else
		LogError("{}: {}", caption, message);

	CleanupAndExit(1);
}

FatalErrorDelay SetFatalErrorDelay(FatalErrorDelay delay)
{
	return fatalErrorDelay.exchange(delay != nullptr ? delay : SdlDelay);
}

void FatalError(std::string_view message)
{
	FatalErrorAndExit(TranslateText("Error"), message);
}

void FatalErrorAtLine(const char *caption, std::string_view message, std::string_view file, int line)
{
	FatalErrorAndExit(caption, FormatTranslated("{:s}\n\nThe error occurred at: {:s} line {:d}", message, file, line));
}

void ShowDataArchiveError(std::string_view path)
{
	FatalErrorAndExit(TranslateText("Data File Error"),
	    FormatTranslated("Unable to open main data archive ({:s}).\n\nMake sure that it is in the game folder.", path));
}

void ShowReadOnlyDirectoryError(std::string_view path)
{
	FatalErrorAndExit(TranslateText("Read-Only Directory Error"), FormatTranslated("Unable to write to location:\n{:s}", path));
}

void InstallDataFatalErrorHandler()
{
	SetDataFatalErrorHandler([](std::string_view message) { FatalError(message); });
	SetDataTitledFatalErrorHandler([](std::string_view caption, std::string_view message) { FatalErrorAndExit(caption, message); });
}

} // namespace morvellian
