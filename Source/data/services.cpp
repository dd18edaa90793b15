/*
 * Holds three process-wide function pointers, for plain fatal errors, titled fatal errors and
 * asset reads, and routes calls through them. Each setter swaps its pointer atomically and returns
 * the old one, which lets RunWithDataErrorsThrown install throwing handlers around a load and put
 * the previous ones back.
 */
#include "data/services.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace morvellian {

namespace {
std::atomic<FatalErrorHandler> fatalHandler { nullptr };
std::atomic<TitledFatalErrorHandler> titledFatalHandler { nullptr };
std::atomic<AssetReader> assetReader { nullptr };
} // namespace

FatalErrorHandler SetDataFatalErrorHandler(FatalErrorHandler handler)
{
	return fatalHandler.exchange(handler);
}

namespace {

[[noreturn]] void ThrowDataError(std::string_view message)
{
	// The exception owns a copy of the text, since the view may refer to a temporary that
	// unwinding destroys.
	throw DataLoadFailed(std::string(message));
}

[[noreturn]] void ThrowTitledDataError(std::string_view caption, std::string_view message)
{
	throw DataLoadFailed(std::string(caption) + ": " + std::string(message));
}

} // namespace

void RunWithDataErrorsThrown(void (*load)(void *context), void *context)
{
	const FatalErrorHandler previous = SetDataFatalErrorHandler(ThrowDataError);
	const TitledFatalErrorHandler previousTitled = SetDataTitledFatalErrorHandler(ThrowTitledDataError);
	try {
		load(context);
	} catch (...) {
		// Restoring the saved handlers, not null, lets such calls nest.
		SetDataFatalErrorHandler(previous);
		SetDataTitledFatalErrorHandler(previousTitled);
		throw;
	}
	SetDataFatalErrorHandler(previous);
	SetDataTitledFatalErrorHandler(previousTitled);
}

void DataFatalError(std::string_view message)
{
	// Loaded once, so the null test and the call see the same pointer. A handler that returns
	// falls through to the exit below, which keeps the function from returning.
	if (FatalErrorHandler handler = fatalHandler.load(); handler != nullptr)
		handler(message);
	std::fprintf(stderr, "Error: %.*s\n", static_cast<int>(message.size()), message.data());
	std::fflush(stderr);
	std::exit(EXIT_FAILURE);
}

TitledFatalErrorHandler SetDataTitledFatalErrorHandler(TitledFatalErrorHandler handler)
{
	return titledFatalHandler.exchange(handler);
}

void DataFatalErrorAndExit(std::string_view caption, std::string_view message)
{
	if (TitledFatalErrorHandler handler = titledFatalHandler.load(); handler != nullptr)
		handler(caption, message);
	std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(), static_cast<int>(message.size()), message.data());
	std::fflush(stderr);
	std::exit(EXIT_FAILURE);
}

AssetReader SetAssetReader(AssetReader reader)
{
	return assetReader.exchange(reader);
}

AssetReadStatus ReadAsset(std::string_view path, std::vector<std::byte> &bytes)
{
	AssetReader reader = assetReader.load();
	// `bytes` is left untouched here.
	if (reader == nullptr)
		return AssetReadStatus::NotFound;
	return reader(path, bytes);
}

} // namespace morvellian
