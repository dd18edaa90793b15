#pragma once
// The HD sprites of dungeon objects: hd/objects.txt (the game's assets first, then the HD pack) holds clip
// records and bindings from the classic frames of an object graphic to clips:
//
//   static KEY FRAME CLIP       one classic frame shows frame 0 of the clip
//   anim KEY FIRST LAST CLIP    a range of classic frames plays the clip
//   trans KEY FROM TO CLIP      the change from one classic frame to another plays the clip once
//
// KEY is the object graphic's name, frames are 1-based. A binding may name a clip declared later in the
// file. Transitions play at 60 frames per second when an object drawn on screen changes its frame (a door
// swinging open). Game thread only.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/surface.hpp"
#include "hd_packs/hd_clips.hpp"

namespace morvellian {

struct DungeonObject;

enum class HdObjectBindingKind : uint8_t {
	Static,
	Anim,
	Trans,
};

struct HdObjectBinding {
	HdObjectBindingKind kind = HdObjectBindingKind::Static;
	std::string key;
	int32_t first = 0;
	int32_t second = 0;
	std::string clipName;
	int32_t clip = -1; ///< into the table's clips
};

struct HdObjectTable {
	std::vector<HdClip> clips;
	std::vector<HdObjectBinding> bindings;
	std::unordered_map<std::string, std::vector<int32_t>, HdClipNameHash, std::equal_to<>> keys;
	std::vector<std::string> errors;
};

/// The classic state of an object as drawn.
struct HdObjectState {
	int32_t frame = 0;
	bool animating = false;
	int32_t tickCounter = 0;
	int32_t frameDelay = 0;
	float progress = 0;
};

struct HdObjectChoice {
	int32_t binding = -1;
	int32_t frame = 0;
};

[[nodiscard]] HdObjectTable ParseHdObjects(std::string_view text);
/// Loads hd/objects.txt once the sprite index has settled; true when it is loaded with bindings.
bool EnsureHdObjectsLoaded();
void LoadHdObjects(std::string_view text, std::string_view source);
[[nodiscard]] const HdObjectTable &GetHdObjectTable();
/// The binding positions of a key, or null.
[[nodiscard]] const std::vector<int32_t> *FindObjectBindings(std::string_view key);
/// The anim binding of the frame while animating (or without a static one), else the static binding.
[[nodiscard]] HdObjectChoice ChooseObjectBinding(std::string_view key, const HdObjectState &state);
[[nodiscard]] int32_t FindTransitionBinding(std::string_view key, int32_t from, int32_t to);
/// The clip frame `elapsed` (in 50 ms) into a transition of `frames` frames; -1 once it is over.
[[nodiscard]] int32_t TransitionClipFrame(int32_t frames, float elapsed);
/// The transition binding the object plays now (with its clip frame in `frame`), or -1.
int32_t TrackObjectTransition(const DungeonObject &object, std::string_view key, int32_t &frame);
/// True when the object was queued in HD (its classic sprite is then not drawn).
bool DrawHdObject(const Surface &out, const DungeonObject &object, Point position, int32_t width, int32_t light);
/// Forgets the index, its load state and the transitions (a test's fresh start).
void ResetHdObjects();

} // namespace morvellian
