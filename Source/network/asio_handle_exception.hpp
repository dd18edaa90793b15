#pragma once
// The hook through which the standalone asynchronous I/O library, used without exceptions
// (ASIO_NO_EXCEPTIONS), reports the errors it would throw: the fatal-error dialog, which never returns.
// A transport that uses the library includes this header after defining ASIO_NO_EXCEPTIONS.
#include <string_view>

#include <asio/detail/throw_exception.hpp>

namespace morvellian::net {

/// Shows the fatal error "ASIO Error" with the library's message and ends the process.
[[noreturn]] void asio_handle_exception(std::string_view message);

} // namespace morvellian::net

#ifdef ASIO_NO_EXCEPTIONS
namespace asio::detail {

template <typename Exception>
void throw_exception(const Exception &e)
{
	morvellian::net::asio_handle_exception(e.what());
}

} // namespace asio::detail
#endif
