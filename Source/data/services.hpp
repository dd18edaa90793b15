#pragma once
// Narrow seams through which the data layer reaches services owned by other areas.
//
// - The fatal-error path: `DataFatalError` hands a message to the installed handler (the engine installs
//   its message box; tests install one that throws), `DataFatalErrorAndExit` a caption and a message.
//   Without a handler the text goes to stderr and the process exits with status 1. Neither returns.
// - Asset reading: `LoadDataFile` reads a table through the installed asset reader (the asset locator
//   installs one that looks in loose files and the registered archives). Without a reader every asset is
//   reported missing.
#include <cstddef>
#include <string>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

namespace morvellian {

using FatalErrorHandler = void (*)(std::string_view message);

/// Installs the handler of `DataFatalError`; nullptr restores the default. Returns the previous handler.
FatalErrorHandler SetDataFatalErrorHandler(FatalErrorHandler handler);

/// Ends the program with the message through the installed handler.
[[noreturn]] void DataFatalError(std::string_view message);

using TitledFatalErrorHandler = void (*)(std::string_view caption, std::string_view message);

/// Installs the handler of `DataFatalErrorAndExit`; nullptr restores the default. Returns the previous handler.
TitledFatalErrorHandler SetDataTitledFatalErrorHandler(TitledFatalErrorHandler handler);

/// Ends the program with a message under its own caption ("Adding Item Failed") through the installed
/// handler; without one, "caption: message" goes to stderr and the process exits with status 1.
[[noreturn]] void DataFatalErrorAndExit(std::string_view caption, std::string_view message);

/// Thrown by `RunWithDataErrorsThrown` in place of ending the program.
struct DataLoadFailed : std::runtime_error {
	using std::runtime_error::runtime_error;
};

/// Runs the load with both fatal paths throwing `DataLoadFailed` (the message, or "caption: message")
/// instead of ending the program, for loads that a caller can refuse, such as a mod script's; the
/// previous handlers are back when it returns or throws.
void RunWithDataErrorsThrown(void (*load)(void *context), void *context);

template <typename Load>
void RunWithDataErrorsThrown(Load &&load)
{
	RunWithDataErrorsThrown([](void *context) { (*static_cast<std::remove_reference_t<Load> *>(context))(); }, &load);
}

/// The outcome of reading one asset whole.
enum class AssetReadStatus {
	Ok,         ///< `bytes` holds the whole asset.
	NotFound,   ///< no loose file and no archive holds the path.
	OpenFailed, ///< the asset was found but could not be opened.
	ReadFailed, ///< the asset was opened but could not be read in full.
};

/// Reads the whole asset at an archive-relative path ("txtdata\\monsters\\monstdat.tsv") into `bytes`.
using AssetReader = AssetReadStatus (*)(std::string_view path, std::vector<std::byte> &bytes);

/// Installs the reader that `LoadDataFile` uses; nullptr removes it. Returns the previous reader.
AssetReader SetAssetReader(AssetReader reader);

/// Reads an asset through the installed reader; NotFound when none is installed.
AssetReadStatus ReadAsset(std::string_view path, std::vector<std::byte> &bytes);

} // namespace morvellian
