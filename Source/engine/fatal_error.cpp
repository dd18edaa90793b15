/*
 * Turns a failure into translated text and ends the program with it. The error functions only
 * build a caption and message; the teardown is all in `FatalErrorAndExit`, which goes from network
 * to report to exit. The delay, network hooks and reporter it uses sit in atomics, so one thread
 * can install them while another is failing. The two install functions at the end route failures
 * of the data layer and the SDL wrappers into the same path.
 */
#include "engine/fatal_error.hpp"

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "data/services.hpp"
#include "engine/lifecycle.hpp"
#include "text/translate.hpp"
#include "text/translate_format.hpp"
#include "utils/file_util.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

// Set once by the first fatal error and never cleared; the game thread ends right after.
std::atomic<bool> fatalErrorInProgress { false };
// The thread that last entered the fatal path, 0 before the first. It lets a failure raised during
// the teardown, on the same thread, pass without the 20 s wait.
std::atomic<SDL_threadID> fatalErrorThread { 0 };

void SdlDelay(uint32_t milliseconds)
{
	SDL_Delay(milliseconds);
}

std::atomic<FatalErrorDelay> fatalErrorDelay { SdlDelay };
std::atomic<LeaveNetworkGameHook> leaveNetworkGame { nullptr };
std::atomic<DestroyNetworkHook> destroyNetwork { nullptr };
std::atomic<FatalErrorReporter> reporter { nullptr };

} // namespace

void SetFatalErrorNetworkHooks(LeaveNetworkGameHook leave, DestroyNetworkHook destroy)
{
	leaveNetworkGame.store(leave);
	destroyNetwork.store(destroy);
}

FatalErrorReporter SetFatalErrorReporter(FatalErrorReporter newReporter)
{
	return reporter.exchange(newReporter);
}

void FatalErrorAndExit(std::string_view caption, std::string_view message)
{
	// One test-and-set, so that of two threads failing at once exactly one goes on and the other waits.
	const SDL_threadID self = SDL_ThreadID();
	bool inProgress = false;
	// The exchange fails when the flag was already set, and only then is the thread compared.
	// Thread A fails first and goes straight on; if B fails next it waits 20000 ms, but A failing
	// again inside a hook does not.
	if (!fatalErrorInProgress.compare_exchange_strong(inProgress, true) && fatalErrorThread.load() != self)
		fatalErrorDelay.load()(20000);
	fatalErrorThread.store(self);

	// Without a network session there is nothing to leave, which counts as left.
	const LeaveNetworkGameHook leave = leaveNetworkGame.load();
	if (MultiplayerFlag) {
		// When `leave` returns false the 2 s wait is skipped, but the teardown goes on.
		if (leave == nullptr || leave(3))
			fatalErrorDelay.load()(2000);
	}
	// Runs outside a multiplayer game too, and its result is ignored.
	if (const DestroyNetworkHook destroy = destroyNetwork.load(); destroy != nullptr)
		destroy();

	if (const FatalErrorReporter report = reporter.load(); report != nullptr)
		report(caption, message);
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
	// `message` is passed as an argument, so braces in it are not read as format fields.
	FatalErrorAndExit(caption, FormatTranslated("{:s}\n\nThe error occurred at: {:s} line {:d}", message, file, line));
}

void ShowDataArchiveError(std::string_view path, std::span<const std::string> searchedFolders)
{
	std::string message = FormatTranslated("Unable to open main data archive ({:s}).\n\nMake sure that it is in the game folder.", path);
	if (!searchedFolders.empty()) {
		message.append("\n\n").append(TranslateText("Folders searched:"));
		for (const std::string &folder : searchedFolders) {
			message += '\n';
			if (!folder.empty()) {
				message += PlatformPath(folder);
				continue;
			}
			// With the error code, a failed lookup shows "." instead of throwing here.
			std::error_code error;
			const std::filesystem::path current = std::filesystem::current_path(error);
			message += FormatTranslated("{:s} (the working folder)", error ? std::string(".") : current.string());
		}
	}
	FatalErrorAndExit(TranslateText("Data File Error"), message);
}

void ShowReadOnlyDirectoryError(std::string_view path)
{
	FatalErrorAndExit(TranslateText("Read-Only Directory Error"), FormatTranslated("Unable to write to location:\n{:s}", path));
}

void ShowMissingSaveFolderError(std::string_view path)
{
	std::string shown = PlatformPath(path);
	// "/saves//" becomes "/saves", while a lone "/" keeps its one character.
	while (shown.size() > 1 && (shown.back() == '/' || shown.back() == '\\'))
		shown.pop_back();
	FatalErrorAndExit(TranslateText("Save Folder Error"), FormatTranslated("The save folder does not exist:\n{:s}", shown));
}

void InstallDataFatalErrorHandler()
{
	SetDataFatalErrorHandler([](std::string_view message) { FatalError(message); });
	SetDataTitledFatalErrorHandler([](std::string_view caption, std::string_view message) { FatalErrorAndExit(caption, message); });
}

void InstallSdlFailureHandler()
{
	SetSdlFailureHandler([](std::string_view sdlError, std::string_view file, int line) {
		FatalErrorAtLine("SDL Error", sdlError, file, line);
	});
}

} // namespace morvellian
