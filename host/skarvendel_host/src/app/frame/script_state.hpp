#pragma once
// The input script as the modules below it see it. `ScriptRunState`: whether a script drives the game (it
// has steps left, follows its file or holds an armed tick stop); the host's own input systems then leave
// the pointer to it, and a missing one counts as inactive. `ScriptSystems`: the set the script's steps run
// in. `SavedScreenshots`: the screenshots the script saved. The script module (app/tools/script) keeps them
// up to date.
#include <cstdint>
#include <string>
#include <vector>

namespace skarvendel_host::app::script {

struct ScriptRunState {
  bool active = false;
};

struct ScriptSystems {};

// The screenshots the script has saved since the module that inserted this resource last took them (the
// offline audio capture does, to cut its sound track at them): each file's path and the game tick. Without
// the resource nothing is kept.
struct SavedScreenshot {
  std::string path;
  std::uint32_t tick = 0;
};
struct SavedScreenshots {
  std::vector<SavedScreenshot> shots;
};

}  // namespace skarvendel_host::app::script
