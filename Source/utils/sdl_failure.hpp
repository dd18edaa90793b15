#pragma once
// The end of the run after a failed SDL call in the platform wrappers (`SdlMutex`, `SDLWrap`).
//
// The wrappers sit below the engine's fatal-error path, which the host interface installs here at start
// (`SetSdlFailureHandler`). Without a handler the failure goes to stderr and the process exits with
// status 1. It never returns.
#include <string_view>

namespace morvellian {

/// The source file name relative to the tree's Source/ folder (the whole text when it has none).
constexpr std::string_view SourceFileName(std::string_view file)
{
	const size_t at = file.rfind("Source/");
	return at == std::string_view::npos ? file : file.substr(at);
}

/// Receives SDL's error text and the location of the failed check; must not return.
using SdlFailureHandler = void (*)(std::string_view sdlError, std::string_view file, int line);

/// Installs the handler of `FailSdlCall`; nullptr restores the default. Returns the previous handler.
SdlFailureHandler SetSdlFailureHandler(SdlFailureHandler handler);

/// Ends the program with SDL's current error text through the installed handler.
[[noreturn]] void FailSdlCall(std::string_view file, int line);

} // namespace morvellian

/// Ends the program after a failed SDL call in a platform wrapper.
#define FailedSdlCall() ::morvellian::FailSdlCall(::morvellian::SourceFileName(__FILE__), __LINE__)
