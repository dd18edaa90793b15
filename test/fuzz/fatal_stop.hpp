#pragma once
// Fuzz helpers: the data layer's fatal errors (plain and titled) throw `Stopped` instead of ending the
// process, so that a table that is refused ends one fuzz input only; and every asset read can answer with
// the current input's bytes.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

/// The bytes every asset read answers with once InstallAssetContentReader has run.
inline std::string& AssetContent() {
  static std::string content;
  return content;
}

/// Installs the stopping fatal handlers and an asset reader that answers every path with AssetContent().
inline void InstallAssetContentReader() {
  static const bool installed = [] {
    InstallStoppingFatalHandlers();
    SetAssetReader([](std::string_view, std::vector<std::byte>& bytes) {
      const std::string& content = AssetContent();
      bytes.resize(content.size());
      for (std::size_t i = 0; i < content.size(); ++i) bytes[i] = static_cast<std::byte>(content[i]);
      return AssetReadStatus::Ok;
    });
    return true;
  }();
  (void)installed;
}

}  // namespace morvellian::fuzz
