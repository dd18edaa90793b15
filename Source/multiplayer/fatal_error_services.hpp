#pragma once
// What the network turns take from the core engine: the end of the program when a step of the network
// layer fails, with the step's name as the text.
#include <string_view>

#include "engine/fatal_error.hpp"

namespace morvellian {

/// Ends the program with a fatal error whose text is the failing step's name.
[[noreturn]] inline void NetFatalError(std::string_view name)
{
	FatalError(name);
}

} // namespace morvellian
