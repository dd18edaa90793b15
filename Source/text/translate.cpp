#include "text/translate.hpp"

namespace morvellian {

std::string_view TranslateText(std::string_view message)
{
	return message; // identity translation until a catalogue is loaded
}

std::string_view TranslateWithContext(std::string_view /*context*/, std::string_view message)
{
	return message;
}

} // namespace morvellian
