/*
 * Sends an error to the installed presenter, or to SDL's message box when there is none, with the
 * log as the last resort. The atomic presenter pointer is the only state the functions share.
 */
#include "VhorakUI/error_dialog.hpp"

#include <atomic>
#include <string>

#include <SDL.h>

#include "utils/log.hpp"

namespace morvellian {

namespace {

std::atomic<ErrorDialogPresenter> presenter { nullptr };

} // namespace

ErrorDialogPresenter SetErrorDialogPresenter(ErrorDialogPresenter newPresenter)
{
	return presenter.exchange(newPresenter);
}

bool HasErrorDialogPresenter()
{
	return presenter.load() != nullptr;
}

void UiErrorOkDialog(std::string_view caption, std::string_view message, uint8_t error)
{
	// A single load serves both the test and the call, so a concurrent swap to nullptr cannot slip
	// in between.
	if (ErrorDialogPresenter show = presenter.load(); show != nullptr) {
		show(caption, message);
		return;
	}
	ShowSdlMessageBox(caption, message, error != 0);
}

void ShowSdlMessageBox(std::string_view caption, std::string_view message, bool error)
{
	// A string_view need not end in a null character, which SDL's C strings require.
	const std::string title(caption);
	const std::string text(message);
	const Uint32 flags = error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING;
	if (SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) != 0) {
		LogSdlError("SDL_ShowSimpleMessageBox");
		// Without a dialog (no display, no dialog program) the log is the only place the text reaches.
		LogError("{}: {}", title, text);
	}
}

} // namespace morvellian
