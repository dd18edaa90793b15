/*
 * Routes asio's would-be exceptions to the fatal error dialog, reporting this file's own line.
 */
#include "network/asio_handle_exception.hpp"

#include "engine/fatal_error.hpp"

namespace morvellian::net {

void asio_handle_exception(std::string_view message)
{
	FatalErrorAtLine("ASIO Error", message, SourceFileName(__FILE__), __LINE__);
}

} // namespace morvellian::net
