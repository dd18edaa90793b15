#pragma once
// Whether an input script drives the game (it has steps left, follows its file or holds an armed tick
// stop): the host's own input systems then leave the pointer to it. A missing `ScriptRunState` counts as
// inactive. The script module (app/tools/script) keeps it up to date.
namespace skarvendel_host::app::script {

struct ScriptRunState {
  bool active = false;
};

}  // namespace skarvendel_host::app::script
