#pragma once
// The current hero of the core's hero selection on the stage: a converted model of its class standing by
// the dais, playing its idle clip.
//   spawn_character_preview  rebuilds the preview when the shown class or the model sources' revision
//                            changes while the front end is active (fourth of the front-end chain)
//   play_preview_idle        starts the chosen clip, looping, once the model file is loaded and its scene
//                            instantiated (fifth)
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "ecs/world.hpp"
#include "engine/animation/clip.hpp"
#include "engine/gltf/gltf.hpp"

namespace skarvendel_host::app::frontend {

// Which clip the preview plays: the idle clip found by name, a clip by number, or a clip by name.
struct PreviewIdle {
  friend bool operator==(const PreviewIdle&, const PreviewIdle&) = default;
};
using PreviewClip = std::variant<PreviewIdle, std::uint64_t, std::string>;

struct Preview {
  PreviewClip clip;
  std::optional<engine::Handle<engine::Gltf>> model;
  bool played = false;
};

// The imported model of the preview, with the clip names of the game's animations its resolution gave.
struct ImportedPreview {
  std::map<std::string, std::optional<std::string>> clips;
};

// The hero graphic code a class previews with (classes above 5 count as 5): 19, 20, 24, 24, 20, 21.
std::uint32_t preview_graphic(std::uint32_t hero_class);

// The clip of a loaded model: for the idle request the first named clip whose lower-cased name holds
// "idle" (in the table's order), else the first clip; a number out of range or a missing name gives none.
std::optional<engine::Handle<engine::AnimationClip>> preview_clip(const engine::Gltf& model, const PreviewClip& clip);

void spawn_character_preview(ecs::World& world);
void play_preview_idle(ecs::World& world);

}  // namespace skarvendel_host::app::frontend
