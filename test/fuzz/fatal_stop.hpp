#pragma once
// Fuzz helper: the data layer's fatal errors (plain and titled) throw `Stopped` instead of ending the
// process, so that a table that is refused ends one fuzz input only.
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/services.hpp"

namespace morvellian::fuzz {

struct Stopped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Installs both handlers once.
inline void InstallStoppingFatalHandlers() {
  static const bool installed = [] {
    SetDataFatalErrorHandler([](std::string_view message) { throw Stopped(std::string(message)); });
    SetDataTitledFatalErrorHandler(
        [](std::string_view, std::string_view message) { throw Stopped(std::string(message)); });
    return true;
  }();
  (void)installed;
}

}  // namespace morvellian::fuzz
