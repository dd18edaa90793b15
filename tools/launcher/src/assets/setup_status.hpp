// One line of the launcher's setup status, and the report of all ten lines that a status refresh
// computes. Every check of the classic data, the HD pack, the converted components and the sound
// packs yields one line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace launcher::assets {

struct SetupStatus {
  std::string message;                        // for the user: a summary, a problem or the next step
  std::optional<std::filesystem::path> path;  // the folder or file the check looked at or resolved
  bool ok = false;
  bool operator==(const SetupStatus&) const = default;
};

struct SetupCheck {
  SetupStatus executable;
  SetupStatus data;
  SetupStatus hd;
  SetupStatus models;
  SetupStatus environment;
  SetupStatus interface;
  SetupStatus portal;
  SetupStatus v2_sounds;
  SetupStatus v2a_classic_sounds;
  SetupStatus v2a_remastered_sounds;
  bool operator==(const SetupCheck&) const = default;
};

}  // namespace launcher::assets
