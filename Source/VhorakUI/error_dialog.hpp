#pragma once
// The modal error box of the front end.
//
// The front end shows it with its own art once that is loaded and installs its presenter for that;
// without one the box is SDL's simple message box.
#include <cstdint>
#include <string_view>

namespace morvellian {

using ErrorDialogPresenter = void (*)(std::string_view caption, std::string_view message);

/// Installs the presenter of `UiErrorOkDialog`; nullptr restores SDL's message box. Returns the previous one.
ErrorDialogPresenter SetErrorDialogPresenter(ErrorDialogPresenter presenter);

/// A presenter is installed (the front end's own box).
bool HasErrorDialogPresenter();

/// Shows the error with an OK button and returns when it is dismissed. `error` marks an error box (1).
void UiErrorOkDialog(std::string_view caption, std::string_view message, uint8_t error);

/// SDL's simple message box without a parent window, an error or a warning box; returns when it is
/// dismissed. Where no box can be shown (no display) the text goes to the log.
void ShowSdlMessageBox(std::string_view caption, std::string_view message, bool error);

} // namespace morvellian
