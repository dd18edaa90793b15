#pragma once
// System sets that engine modules fill and other modules order against. They live in the kernel so that
// a module can order its systems against a set without linking the module that fills it.
//   InputProcessing (PreUpdate, input), CameraUpdate (PostUpdate, cameras), UiPrepare and UiLayout
//   (PostUpdate, interface), RenderSet::ExtractCommands ... Cleanup (the render world's Render schedule).

namespace engine::inline app {

struct InputProcessing {};
struct CameraUpdate {};
struct UiPrepare {};
struct UiLayout {};
enum class RenderSet {
  ExtractCommands,
  PrepareAssets,
  PrepareMeshes,
  Queue,
  PrepareResources,
  PrepareBindGroups,
  Draw,
  Cleanup
};

}  // namespace engine::inline app
