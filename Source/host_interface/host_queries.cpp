/*
 * Answers the host's read requests about the running game and takes in a few host settings, mostly
 * through thin `extern "C"` wrappers over core functions. Projection depends on earlier input: the
 * host's matrix is stored first, and world positions can be turned into screen points only while
 * it is set. Text results live in strings at file scope, so a returned pointer stays valid after
 * the call but its content changes with the next call of the same kind. Queries about the hero or
 * the level return an empty or zero result when no embedded game runs.
 */
#include "host_interface/host_queries.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "discovery/archive_discovery.hpp"
#include "engine/assets.hpp"
#include "first_person/first_person.hpp"
#include "engine/gameplay_services.hpp"
#include "host_interface/first_person_services.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/hd_sprites.hpp"
#include "host_interface/host_interface.hpp"
#include "engine/path_finding.hpp"
#include "host_interface/world_queries.hpp"
#include "host_interface/level_mesh_services.hpp"
#include "host_interface/world_record_services.hpp"
#include "items/item_data.hpp"
#include "levels/level_pieces.hpp"
#include "objects/doors.hpp"
#include "objects/object.hpp"
#include "options/options.hpp"
#include "players/player.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/level_mesh.hpp"
#include "VhorakUI/error_dialog.hpp"

namespace morvellian {

namespace {

// The `set` flag alone decides whether `m` may be used; clearing it leaves the old numbers in
// place.
struct ViewProjection {
	float m[16] {};
	bool set = false;
} viewProjection;

std::string heroNameResult;
std::string equippedItemResult;
// Kept apart from `messageResult`, so posting a new message does not disturb the text the host is
// still reading.
std::string pendingMessage;
std::string messageResult;

/// The size a host read returns: the whole size, which a signed 32-bit count holds only below 2 GiB.
int32_t HostReadSize(size_t size)
{
	// -1 marks a size that does not fit, which keeps it distinct from 0 for a missing or empty
	// file.
	return size > static_cast<size_t>(INT32_MAX) ? -1 : static_cast<int32_t>(size);
}

// The match is case-sensitive and accepts either slash: "hd/a" belongs to the pack, "HD/a" does
// not.
bool IsHdPackPath(std::string_view path)
{
	return path.size() > 2 && (path.starts_with("hd/") || path.starts_with("hd\\"));
}

int32_t ReadHdPackAsset(const char *path, void *buffer, uint32_t capacity)
{
	std::string bytes;
	bool failed = true;
	if (!ReadHdPackFile(path, bytes, failed, true) || failed)
		return 0;
	// The return value is the full size even when the copy is cut: 100 bytes read with a capacity
	// of 40 copies 40 and returns 100. A host can therefore ask with a null buffer first and
	// allocate afterwards.
	const int32_t size = HostReadSize(bytes.size());
	if (size > 0 && buffer != nullptr && capacity != 0)
		std::memcpy(buffer, bytes.data(), std::min<size_t>(capacity, bytes.size()));
	return size;
}

int32_t ReadGameAsset(const char *path, void *buffer, uint32_t capacity)
{
	size_t size = 0;
	SdlRwopsUniquePtr stream { OpenAssetRwopsWithSize(path, size) };
	if (stream == nullptr)
		return 0;
	const int32_t whole = HostReadSize(size);
	if (whole < 0 || buffer == nullptr || capacity == 0)
		return whole;
	const size_t wanted = std::min<size_t>(capacity, size);
	// A short read counts as a failure and returns 0, although part of the buffer may already be
	// written.
	if (SDL_RWread(stream.get(), buffer, 1, wanted) != wanted)
		return 0;
	return whole;
}

/// The hero record an entity id names: kind 0 in the top byte, index + 1 below; none unless it is active.
const Player *HeroOfEntity(uint32_t entityId)
{
	if ((entityId >> 24) != 0)
		return nullptr;
	// The id 0x00000001 names `PlayerTable[0]`. Zero has to be refused before the subtraction,
	// which would otherwise wrap to a huge index.
	const uint32_t index = entityId & 0xFFFFFF;
	if (index == 0 || index > PlayerTable.size())
		return nullptr;
	const Player &player = PlayerTable[index - 1];
	return player._pActive ? &player : nullptr;
}

} // namespace

int32_t ReadAssetForHost(const char *path, void *buffer, uint32_t capacity)
{
	if (path == nullptr || *path == '\0')
		return 0;
	// Once a pack directory is set, a pack path missing from it yields 0; the game's own assets
	// are not tried as a fallback.
	if (IsHdPackPath(path) && !GetHdPackDir().empty())
		return ReadHdPackAsset(path, buffer, capacity);
	return ReadGameAsset(path, buffer, capacity);
}

const std::string &GetEquippedItemName(uint32_t entityId, uint32_t hand)
{
	equippedItemResult.clear();
	const Player *hero = HeroOfEntity(entityId);
	if (hero == nullptr || hand > 1)
		return equippedItemResult;
	// `hand` 1 asks for a shield and 0 for anything else, whichever body slot holds it. With two
	// weapons the left slot wins.
	for (const BodySlot slot : { BodySlot::LeftHand, BodySlot::RightHand }) {
		const Item &item = hero->_pEquipment[static_cast<int>(slot)];
		if (item.isEmpty() || item.isShield() != (hand == 1))
			continue;
		if (item.IDidx < 0 || static_cast<size_t>(item.IDidx) >= ItemTable.size())
			continue;
		equippedItemResult = ItemTable[static_cast<size_t>(item.IDidx)].name;
		// Has to run before the separators are replaced, since it compares the spaced name; the
		// host ends up with "Short_Staff".
		if (equippedItemResult == "Quarter Staff")
			equippedItemResult = "Short Staff";
		std::replace_if(
		    equippedItemResult.begin(), equippedItemResult.end(), [](char c) { return c == ' ' || c == '-'; }, '_');
		break;
	}
	return equippedItemResult;
}

// One message is held at a time: a second post before the host takes the first replaces it.
void PostHostMessage(std::string_view message)
{
	pendingMessage.assign(message);
}

bool HasViewProjection()
{
	return viewProjection.set;
}

std::optional<Point> ProjectWorldToScreen(Point tile, float heightOffset)
{
	if (!viewProjection.set)
		return std::nullopt;
	const float *m = viewProjection.m;
	// Aims at the middle of the tile, so tile 10 becomes 10.5. The map's y runs along the world's
	// z, while the world's y is height.
	const float x = static_cast<float>(tile.x) + 0.5F;
	const float z = static_cast<float>(tile.y) + 0.5F;
	const float y = GroundHeightAt(x, z) + heightOffset;
	// The matrix is read column by column, with the translation in elements 12 to 14.
	const float clipX = m[0] * x + m[4] * y + m[8] * z + m[12];
	const float clipY = m[1] * x + m[5] * y + m[9] * z + m[13];
	const float clipW = m[3] * x + m[7] * y + m[11] * z + m[15];
	// Written as a negated comparison so that NaN is rejected too, along with points behind or at
	// the eye.
	if (!(clipW > 0.0001F))
		return std::nullopt;
	const float sx = clipX / clipW;
	const float sy = clipY / clipW;
	// Keeps the casts to int in range. The quotients are used as screen coordinates without
	// further scaling, so the host's matrix must already include the viewport.
	if (!(std::abs(sx) < 1000000.0F) || !(std::abs(sy) < 1000000.0F))
		return std::nullopt;
	return Point { static_cast<int>(sx), static_cast<int>(sy) };
}

uint32_t FindNearestReachableObject(int32_t type)
{
	constexpr int MaxSteps = 100;
	const Player *hero = LocalPlayer();
	if (!IsGameRunningEmbedded() || hero == nullptr || !hero->_pActive)
		return 0;
	HostWorldQueries &world = GetHostWorldQueries();
	const Point start { hero->position.tile.x, hero->position.tile.y };
	int best = -1;
	int bestSteps = 0;
	for (int i = 0; i < ActiveObjectCount; i++) {
		const int index = ActiveObjects[static_cast<size_t>(i)];
		const ObjectRecord &object = Objects[static_cast<size_t>(index)];
		if (object.selectionRegion == 0 || object.breakState == -1)
			continue;
		// Type -1 accepts any object except doors whose `param4` is 0; other values must match the
		// type exactly.
		if (type == -1 ? !(IsDoorType(object.type) && object.param4 == 0) : object.type != type)
			continue;
		int8_t path[MaxSteps];
		const int steps = FindPath([](Point from, Point to) { return IsStepClearOfCorners(from, to); },
		    [&](Point tile) { return world.IsPositionFreeForPlayer(*hero, tile); }, start, object.position, path, MaxSteps);
		// Distance is counted in path steps, not in a straight line. A result of 0 steps is
		// skipped, and on a tie the object earlier in `ActiveObjects` stays.
		if (steps > 0 && (best < 0 || steps < bestSteps)) {
			best = index;
			bestSteps = steps;
		}
	}
	// Entity ids carry kind 3 in the top byte and index + 1 below, so object 4 becomes 0x03000005
	// and 0 is free to mean none.
	return best < 0 ? 0 : 0x03000000U | static_cast<uint32_t>(best + 1);
}

} // namespace morvellian

using namespace morvellian;

extern "C" uint32_t HostFindNearestObject(int32_t type)
{
	return FindNearestReachableObject(type);
}

extern "C" void HostGetActionTiming(ActionTiming *timing)
{
	constexpr uint32_t NewSwingMs = 400;
	if (timing == nullptr)
		return;
	*timing = {};
	if (!IsGameRunningEmbedded())
		return;
	// The swing was stamped with the first-person clock; read it with the same one.
	const FirstPersonAttackState &timers = GetFirstPersonTimers();
	const uint32_t now = GetFirstPersonServices().GetTicksMs();
	timing->sinceStart = now - timers.swingStartMs;
	// The signed difference survives a wrap of the clock and turns negative once the time has
	// passed: until 1200 at 1000 leaves 200, at 1300 it gives -100 and reports 0.
	const auto left = static_cast<int32_t>(timers.hitFeedbackUntilMs - now);
	timing->remaining = left > 0 ? static_cast<uint32_t>(left) : 0;
	// Bit 1 carries the swing toggle; bit 0 is set while a swing is active and at most 400 ms old.
	timing->flags = (timers.swingToggle ? 2U : 0U) | (timers.swingActive && timing->sinceStart <= NewSwingMs ? 1U : 0U);
}

extern "C" uint32_t HostGetRenderMode(uint32_t *mode)
{
	const uint32_t current = CurrentRenderMode();
	if (mode != nullptr)
		*mode = current;
	return current;
}

extern "C" void HostSetRenderMode(const uint32_t *mode)
{
	if (mode == nullptr)
		return;
	GameplayServices &gameplay = GetGameplayServices();
	const uint32_t before = CurrentRenderMode();
	// A replay keeps the kind of view it was recorded in (3D, or one of the 2D views), which decides how the
	// recorded input acts; the host then takes the core's mode back.
	const bool allowed = gameplay.HostActsAllowed();
	// During a demo a change from 1 to 2 passes, while 0 to 1 is refused.
	if (!allowed && !(gameplay.IsDemoActive() && (*mode == 0) == (before == 0)))
		return;
	ApplyRenderMode(*mode);
	// Reads the mode back because values above 2 are ignored; only a real change made outside a
	// replay is recorded.
	if (CurrentRenderMode() == before || !allowed)
		return;
	DemoMessage act;
	act.type = DemoMessageType::HostViewEvent;
	act.view = { DemoViewChange::RenderMode, static_cast<uint8_t>(CurrentRenderMode()) };
	gameplay.RecordHostAct(act, true);
}

extern "C" const char *HostGetHdPackDir()
{
	return GetHdPackDir().c_str();
}

extern "C" bool HostHasHdPack()
{
	return IsHdPackLoaded() != 0;
}

extern "C" bool HostHdGraphicsEnabled()
{
	return IsHdPackLoaded() != 0 && IsHdGraphicsEnabled();
}

extern "C" const char *HostGetHeroName()
{
	heroNameResult.clear();
	if (IsGameRunningEmbedded()) {
		// The length is bounded by the array, so a name that fills it without a terminator is
		// still read correctly.
		if (const Player *hero = LocalPlayer(); hero != nullptr)
			heroNameResult.assign(hero->_pName, strnlen(hero->_pName, sizeof(hero->_pName)));
	}
	return heroNameResult.c_str();
}

extern "C" const char *HostGetEquippedItemName(uint32_t entityId, uint32_t hand)
{
	return GetEquippedItemName(entityId, hand).c_str();
}

extern "C" int32_t HostReadAsset(const char *path, void *buffer, uint32_t capacity)
{
	return ReadAssetForHost(path, buffer, capacity);
}

extern "C" void HostSetViewProjection(const float *matrix)
{
	if (matrix == nullptr) {
		viewProjection.set = false;
		return;
	}
	// Copies 16 floats, so the host need not keep its array alive after the call.
	std::memcpy(viewProjection.m, matrix, sizeof(viewProjection.m));
	viewProjection.set = true;
}

extern "C" void HostSetStairProfile(uint32_t kind, uint32_t run, uint32_t height)
{
	// The host hands thousandths of a tile.
	SetStairProfile(kind, static_cast<float>(run / 1000.0), static_cast<float>(height / 1000.0));
}

extern "C" void HostSetLevelMeshOption(uint8_t mask)
{
	SetDoorModelMask(mask);
}

extern "C" void HostSetArtOverrideMode(uint8_t mode)
{
	SetArtOverrideMode(mode);
}

extern "C" void HostSetHdHeroSprites(bool on)
{
	SetHdHeroSprites(on);
}

extern "C" void HostSetXrActive(uint8_t active)
{
	SetXrActive(active != 0);
}

extern "C" void HostShowErrorBox(const std::string &title, const std::string &message)
{
	ShowSdlMessageBox(title, message, true);
}

extern "C" const char *HostTakeMessage()
{
	messageResult = std::move(pendingMessage);
	// A moved-from string has unspecified content; clearing it makes the next take return empty
	// text.
	pendingMessage.clear();
	return messageResult.c_str();
}

// The result is null on every call, so a caller must test it before reading an entry.
extern "C" const char *const *HostListMicrophones()
{
	return nullptr;
}
