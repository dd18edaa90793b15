#pragma once
// The input-script interpreter as other modules see it: whether a script is active (it holds queued
// lines or waits for a target tick), and its system set. A missing `ScriptRunState` counts as inactive.
namespace skarvendel_host::app::script {

struct ScriptRunState {
  bool active = false;
};

struct ScriptSystems {};

}  // namespace skarvendel_host::app::script
