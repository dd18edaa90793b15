/*
 * Writes one log line with the function name and source position, then ends the process through
 * std::abort, so neither function returns to its caller.
 */
#include "network/net_abort.hpp"

#include <cstdlib>

#include "utils/log.hpp"

namespace morvellian::net {

void AbortNet(std::string_view function, std::source_location where)
{
	LogCritical("ABORT: {} @ {}:{}", function, where.file_name(), where.line());
	std::abort();
}

void AbortUnimplemented(std::string_view function, std::source_location where)
{
	LogDebug("UNIMPLEMENTED: {} @ {}:{}", function, where.file_name(), where.line());
	std::abort();
}

} // namespace morvellian::net
