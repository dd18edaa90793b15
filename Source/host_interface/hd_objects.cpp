/*
 * Parses the object binding text, registers its clips and queues an HD sprite in place of an
 * object's classic one. Text goes through ParseHdObjects into a table, and LoadHdObjects then adds
 * one handle for each clip. At draw time DrawHdObject turns the object type into a key, asks
 * TrackObjectTransition for a running transition first and falls back to ChooseObjectBinding. Both
 * give a position in the table's bindings, whose clip number leads to the handle that is queued.
 * The table, handles and per-object transition slots live in one static index, so the table must
 * be loaded before lookups find anything.
 */
#include "host_interface/hd_objects.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "engine/gameplay_services.hpp"
#include "hd_packs/hd_poses.hpp"
#include "host_interface/hd_items.hpp"
#include "host_interface/hd_sprites.hpp"
#include "levels/level_grids.hpp"
#include "objects/object.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_sprite_index.hpp"
#include "utils/log.hpp"
#include "view/animation.hpp"
#include "world/object_data.hpp"

namespace morvellian {

namespace {

// Longest gap between two draws of an object for which a frame change still counts as seen
// happening. A change found after a longer gap shows the new frame at once, without a transition.
constexpr uint32_t TransitionWindowMs = 250;
// An object with a longer delay than this is drawn as standing still, even when its animated flag
// is set.
constexpr int32_t MaxAnimatingDelay = 999;

// What was last seen of one entry of the Objects array. The type 255 makes a fresh slot differ
// from an object of any other type, so the first sighting only records it.
struct TransitionSlot {
	uint32_t type = 255;
	int32_t x = 0, y = 0;
	int32_t frame = -1;
	uint32_t lastSeen = 0;
	int32_t transition = -1;
	uint32_t start = 0;
};

// handles runs parallel to table.clips: handles[i] belongs to clips[i], and -1 marks a clip that
// cannot be drawn. levelKey is empty until the first object is tracked.
struct ObjectIndex {
	HdObjectTable table;
	std::vector<int32_t> handles;
	HdSpriteIndexState state = HdSpriteIndexState::NotTried;
	std::array<TransitionSlot, MaxObjects> slots {};
	std::optional<int32_t> levelKey;
};

ObjectIndex &Index()
{
	static ObjectIndex index;
	return index;
}

std::string_view Trim(std::string_view text)
{
	// The carriage return is in the set so that lines ending in CRLF parse like the others. The
	// result is a view into the text passed in, not a copy.
	const size_t first = text.find_first_not_of(" \t\r\n");
	if (first == std::string_view::npos)
		return {};
	return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A binding waits here with its line number, because its clip may be declared further down and an
// unknown name can only be reported after the whole text is read.
struct PendingBinding {
	HdObjectBinding binding;
	size_t line = 0;
};

/// The binding of a record line, or its error message.
std::optional<std::string> ParseBinding(const std::vector<std::string_view> &tokens, HdObjectBinding &binding)
{
	const std::string_view word = tokens[0];
	if (word == "static")
		binding.kind = HdObjectBindingKind::Static;
	else if (word == "anim")
		binding.kind = HdObjectBindingKind::Anim;
	else if (word == "trans")
		binding.kind = HdObjectBindingKind::Trans;
	else
		return "unknown record '" + std::string(word) + "'";
	// The record word counts as a token: "static KEY FRAME CLIP" has 4, the two range forms have
	// 5. The caller has already skipped empty lines, so tokens[0] exists.
	const size_t count = binding.kind == HdObjectBindingKind::Static ? 4 : 5;
	const std::string malformed = "malformed " + std::string(word) + " record";
	if (tokens.size() != count)
		return malformed;
	binding.key = tokens[1];
	if (!ParseClipInteger(tokens[2], binding.first))
		return malformed;
	// A static binding stores its one frame in both fields, so it passes the range check below.
	if (binding.kind == HdObjectBindingKind::Static)
		binding.second = binding.first;
	else if (!ParseClipInteger(tokens[3], binding.second))
		return malformed;
	binding.clipName = tokens.back();
	if (binding.first <= 0 || binding.second <= 0 || (binding.kind == HdObjectBindingKind::Anim && binding.second < binding.first))
		return std::string("frames are 1-based and anim ranges must not be empty");
	if (binding.kind == HdObjectBindingKind::Trans && binding.first == binding.second)
		return std::string("a transition needs two different frames");
	return std::nullopt;
}

/// The object graphic name of an object; empty for none.
std::string_view ObjectKey(const DungeonObject &object)
{
	if (object.type < 0 || static_cast<size_t>(object.type) >= ObjectDataTable.size())
		return {};
	const uint8_t graphic = ObjectDataTable[static_cast<size_t>(object.type)].graphicId;
	return graphic < ObjectGraphicNames.size() ? std::string_view { ObjectGraphicNames[graphic] } : std::string_view {};
}

} // namespace

HdObjectTable ParseHdObjects(std::string_view text)
{
	HdObjectTable table;
	std::string clipText;
	std::vector<PendingBinding> pending;
	size_t number = 0;
	size_t start = 0;
	while (start < text.size()) {
		// Without a final newline, find gives npos and the minimum with the text size ends the
		// last line there.
		const size_t end = std::min(text.find('\n', start), text.size());
		const std::string_view raw = text.substr(start, end - start);
		start = end + 1;
		number++;
		const std::string_view line = Trim(raw.substr(0, raw.find('#')));
		const std::vector<std::string_view> tokens = SplitClipTokens(line);
		if (!tokens.empty() && tokens[0] == "clip")
			clipText += line;
		clipText += '\n';
		if (tokens.empty() || tokens[0] == "clip")
			continue;
		HdObjectBinding binding;
		if (const std::optional<std::string> error = ParseBinding(tokens, binding); error) {
			table.errors.push_back("line " + std::to_string(number) + ": " + *error);
			continue;
		}
		pending.push_back({ std::move(binding), number });
	}
	HdClipTable clips = ParseHdClipRecords(clipText);
	table.errors.insert(table.errors.end(), clips.errors.begin(), clips.errors.end());
	for (PendingBinding &p : pending) {
		p.binding.clip = FindHdClip(clips, p.binding.clipName);
		if (p.binding.clip < 0) {
			table.errors.push_back("line " + std::to_string(p.line) + ": unknown clip '" + p.binding.clipName + "'");
			continue;
		}
		// The position is taken before the push, when the size equals the index the binding is
		// about to get. Bindings of a key keep their file order, and lookups take the first match.
		table.keys[p.binding.key].push_back(static_cast<int32_t>(table.bindings.size()));
		table.bindings.push_back(std::move(p.binding));
	}
	table.clips = std::move(clips.clips);
	return table;
}

bool EnsureHdObjectsLoaded()
{
	return EnsureHdIndexLoaded(Index().state, "hd\\objects.txt", "hd/objects.txt", "objects", LoadHdObjects);
}

void LoadHdObjects(std::string_view text, std::string_view source)
{
	ObjectIndex &index = Index();
	index.table = ParseHdObjects(text);
	for (const std::string &error : index.table.errors)
		LogError("HD objects ({}): {}", source, error);
	// Cleared first, since the loop must leave one handle for each clip at the same index.
	index.handles.clear();
	// A clip whose image cannot be drawn gets no handle: what it stands for stays classic.
	const std::string what = fmt::format("HD objects ({})", source);
	for (const HdClip &clip : index.table.clips)
		index.handles.push_back(CheckHdClipImage(clip, what) ? RegisterHdClip(clip) : -1);
	// A text without a usable binding counts as unavailable, even if it declares clips.
	index.state = index.table.bindings.empty() ? HdSpriteIndexState::Unavailable : HdSpriteIndexState::Loaded;
	LogInfo("HD objects: {} clips, {} bindings from {}", index.table.clips.size(), index.table.bindings.size(), source);
}

const HdObjectTable &GetHdObjectTable()
{
	return Index().table;
}

// The pointer leads into the loaded table, so it must not be kept across LoadHdObjects or
// ResetHdObjects.
const std::vector<int32_t> *FindObjectBindings(std::string_view key)
{
	const HdObjectTable &table = Index().table;
	const auto it = table.keys.find(key);
	return it != table.keys.end() ? &it->second : nullptr;
}

HdObjectChoice ChooseObjectBinding(std::string_view key, const HdObjectState &state)
{
	const std::vector<int32_t> *list = FindObjectBindings(key);
	if (list == nullptr)
		return {};
	const HdObjectTable &table = Index().table;
	int32_t still = -1;
	int32_t anim = -1;
	for (const int32_t position : *list) {
		const HdObjectBinding &b = table.bindings[static_cast<size_t>(position)];
		if (b.kind == HdObjectBindingKind::Static && still < 0 && b.first == state.frame)
			still = position;
		else if (b.kind == HdObjectBindingKind::Anim && anim < 0 && b.first <= state.frame && state.frame <= b.second)
			anim = position;
	}
	// With "static 3" and "anim 1 4" for one key, frame 3 at rest takes the static binding and
	// frame 3 while animating takes the range. If neither matches, chosen stays -1 and the choice
	// is empty.
	const bool useAnim = (state.animating && anim >= 0) || still < 0;
	const int32_t chosen = useAnim ? anim : still;
	if (chosen < 0)
		return {};
	const HdObjectBinding &b = table.bindings[static_cast<size_t>(chosen)];
	if (!useAnim)
		return { chosen, 0 };
	const HdClip &clip = table.clips[static_cast<size_t>(b.clip)];
	const int32_t n = clip.frames;
	if (clip.loop) {
		return { chosen, HdFrameFromTicks(n, true, state.frame - b.first, b.second - b.first + 1, state.animating ? state.tickCounter : 0, state.animating ? state.progress : 0.0F, state.frameDelay) };
	}
	// A clip that does not loop is stretched so that the last classic frame lands on its end. For
	// a range 1 to 4 and 24 clip frames, frame 2 at tick 0 gives 1 * 24 / 3 = 8, and frame 4 gives
	// 24, clamped to 23.
	float position = static_cast<float>(state.frame - b.first);
	if (state.animating)
		position += (static_cast<float>(std::max(state.tickCounter, 0)) + std::clamp(state.progress, 0.0F, 1.0F)) / static_cast<float>(std::max(state.frameDelay, 1));
	if (n <= 0)
		return { chosen, 0 };
	// The divisor is at least 1, so a range of a single frame plays the clip over that frame's own
	// delay.
	const auto frame = static_cast<int32_t>(std::floor(std::max(position, 0.0F) * static_cast<float>(n) / static_cast<float>(std::max(b.second - b.first, 1))));
	return { chosen, std::clamp(frame, 0, n - 1) };
}

int32_t FindTransitionBinding(std::string_view key, int32_t from, int32_t to)
{
	const std::vector<int32_t> *list = FindObjectBindings(key);
	if (list == nullptr)
		return -1;
	for (const int32_t position : *list) {
		const HdObjectBinding &b = Index().table.bindings[static_cast<size_t>(position)];
		if (b.kind == HdObjectBindingKind::Trans && b.first == from && b.second == to)
			return position;
	}
	return -1;
}

int32_t TransitionClipFrame(int32_t frames, float elapsed)
{
	if (frames < 1 || elapsed < 0)
		return -1;
	// Three clip frames pass in each 50 ms: 2.5 units give frame 7, and a clip of 12 frames is
	// over at 4 units, or 200 ms.
	const auto f = static_cast<int32_t>(std::floor(elapsed * 3));
	return f < frames ? f : -1;
}

int32_t TrackObjectTransition(const DungeonObject &object, std::string_view key, int32_t &frame)
{
	ObjectIndex &index = Index();
	// The slot is found by the object's address, so a copy held outside the Objects array has none
	// and plays no transition.
	if (&object < Objects.data() || &object >= Objects.data() + Objects.size())
		return -1;
	TransitionSlot &slot = index.slots[static_cast<size_t>(&object - Objects.data())];
	// Set levels are shifted by 65536 to keep them apart from ordinary ones: level 5 of type 2
	// gives 82, set level 5 of that type gives 1048658. A new key clears the slots, so an object
	// does not inherit the frame of one from the previous level.
	const int32_t levelKey = (OnSetLevel ? SetLevelId + 65536 : CurrentLevel) * 16 + CurrentLevelType;
	if (index.levelKey != levelKey) {
		index.slots.fill({});
		index.levelKey = levelKey;
	}
	const uint32_t now = GetGameplayServices().GetGameTicks();
	const auto objectFrame = static_cast<int32_t>(object.frame);
	// Another type or position means the array entry now holds a different object, whose frame is
	// no change of the old one.
	if (slot.type != static_cast<uint32_t>(static_cast<uint8_t>(object.type)) || slot.x != object.position.x || slot.y != object.position.y) {
		slot = { static_cast<uint8_t>(object.type), object.position.x, object.position.y, objectFrame, now, -1, 0 };
		return -1;
	}
	if (objectFrame != slot.frame) {
		// lastSeen must still hold the previous draw here; it is updated only after this test, or
		// the window would always be met.
		slot.transition = now - slot.lastSeen <= TransitionWindowMs ? FindTransitionBinding(key, slot.frame, objectFrame) : -1;
		slot.start = now;
		slot.frame = objectFrame;
	}
	slot.lastSeen = now;
	if (slot.transition < 0)
		return -1;
	const HdObjectBinding &binding = index.table.bindings[static_cast<size_t>(slot.transition)];
	if (binding.second != objectFrame) {
		slot.transition = -1;
		return -1;
	}
	const int32_t clipFrame = TransitionClipFrame(index.table.clips[static_cast<size_t>(binding.clip)].frames, static_cast<float>(now - slot.start) / 50.0F);
	if (clipFrame < 0) {
		slot.transition = -1;
		return -1;
	}
	frame = clipFrame;
	return slot.transition;
}

bool DrawHdObject(const Surface &out, const DungeonObject &object, Point position, int32_t width, int32_t light)
{
	if (!IsHdSpritesRequested() || !EnsureHdObjectsLoaded())
		return false;
	const std::string_view key = ObjectKey(object);
	if (key.empty() || FindObjectBindings(key) == nullptr)
		return false;
	int32_t frame = 0;
	// Tracking comes before the choice and runs on each draw that gets this far, since the slot
	// has to see the frame and time even when no transition plays.
	int32_t binding = TrackObjectTransition(object, key, frame);
	if (binding < 0) {
		HdObjectState state;
		state.frame = static_cast<int32_t>(object.frame);
		state.animating = object.animated && object.animDelay <= MaxAnimatingDelay;
		state.tickCounter = object.animCounter;
		state.frameDelay = object.animDelay;
		state.progress = state.animating ? HdTickFraction(false) : 0.0F;
		const HdObjectChoice choice = ChooseObjectBinding(key, state);
		binding = choice.binding;
		frame = choice.frame;
	}
	if (binding < 0 || !IsHd2DActive())
		return false;
	const ObjectIndex &index = Index();
	// A handle of -1 is turned down by QueueHdSpriteChecked, which makes this return false.
	const int32_t handle = index.handles[static_cast<size_t>(index.table.bindings[static_cast<size_t>(binding)].clip)];
	const float x = static_cast<float>(position.x) + static_cast<float>(width) * 0.5F;
	const float y = static_cast<float>(position.y);
	// An object that is not lit is queued with light 0 and fullbright. The depth line stays at the
	// unshifted y, while the sprite's base sits 0.75 lower.
	return QueueHdSpriteChecked(out, handle, frame, x, y + 0.75F, y, object.lit ? light : 0, false, !object.lit);
}

void ResetHdObjects()
{
	Index() = {};
}

} // namespace morvellian
