#pragma once
// Test helper: turns DataFatalError (and DataFatalErrorAndExit) into a C++ exception carrying the message
// ("caption: message" for the titled form), for the life of a scope.
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/services.hpp"

namespace morvellian::test {

struct FatalErrorRaised : std::runtime_error {
	using std::runtime_error::runtime_error;
};

class FatalCapture {
public:
	FatalCapture()
	    : previous_(SetDataFatalErrorHandler([](std::string_view message) { throw FatalErrorRaised(std::string(message)); }))
	    , previousTitled_(SetDataTitledFatalErrorHandler([](std::string_view caption, std::string_view message) {
		    throw FatalErrorRaised(std::string(caption) + ": " + std::string(message));
	    }))
	{
	}
	~FatalCapture()
	{
		SetDataFatalErrorHandler(previous_);
		SetDataTitledFatalErrorHandler(previousTitled_);
	}
	FatalCapture(const FatalCapture &) = delete;
	FatalCapture &operator=(const FatalCapture &) = delete;

private:
	FatalErrorHandler previous_;
	TitledFatalErrorHandler previousTitled_;
};

/// Runs fn and returns the fatal message it raised, or "<no fatal error>".
template <typename Fn>
std::string FatalMessageOf(Fn &&fn)
{
	FatalCapture capture;
	try {
		fn();
	} catch (const FatalErrorRaised &e) {
		return e.what();
	}
	return "<no fatal error>";
}

} // namespace morvellian::test
