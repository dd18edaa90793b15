#pragma once
// The network layer's ends for a local caller that breaks a contract: a log line naming the function and
// the source location, then the process aborts.
#include <source_location>
#include <string_view>

namespace morvellian::net {

/// Logs "ABORT: {function} @ {file}:{line}" at critical priority and aborts.
[[noreturn]] void AbortNet(std::string_view function, std::source_location where = std::source_location::current());
/// Logs "UNIMPLEMENTED: {function} @ {file}:{line}" at debug priority and aborts.
[[noreturn]] void AbortUnimplemented(std::string_view function, std::source_location where = std::source_location::current());

} // namespace morvellian::net
