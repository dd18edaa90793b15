#include "host_interface/host_state.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "automap/automap.hpp"
#include "crypto/crypto.hpp"
#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "floor/floor_items.hpp"
#include "host_interface/game_hooks.hpp"
#include "host_interface/hd_frame_record.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/save_game_services.hpp"
#include "levels/level_grids.hpp"
#include "players/player.hpp"
#include "players/player_modes.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/world_record_services.hpp"
#include "missiles/missile.hpp"
#include "monsters/monster.hpp"
#include "saves/game_file.hpp"
#include "saves/hero_slots.hpp"
#include "saves/save_archives.hpp"
#include "saves/save_stream.hpp"
#include "survivors/survivors_services.hpp"
#include "towners/towners.hpp"
#include "utils/file_util.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "view/lighting.hpp"

namespace morvellian {

namespace {

constexpr uint32_t ArchiveMagic = 0x1A51504D; // "MPQ" 0x1A

struct StateCache {
	std::vector<uint8_t> bytes;
	bool valid = false;
};
StateCache Cache;

/// The whole file in 64 KiB chunks; false for an empty or unreadable file.
bool LoadFileBytes(const std::string &path, std::vector<uint8_t> &bytes)
{
	bytes.clear();
	std::FILE *file = std::fopen(path.c_str(), "rb");
	if (file == nullptr)
		return false;
	std::vector<uint8_t> chunk(65536);
	while (true) {
		const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), file);
		bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(read));
		if (read < chunk.size())
			break;
	}
	const bool failed = std::ferror(file) != 0;
	std::fclose(file);
	return !failed && !bytes.empty();
}

bool WriteFileBytes(const std::string &path, const uint8_t *data, uint32_t size)
{
	std::FILE *file = std::fopen(path.c_str(), "wb");
	if (file == nullptr)
		return false;
	const bool written = std::fwrite(data, 1, size, file) == size;
	return std::fclose(file) == 0 && written;
}

void RemoveScratch(const std::string &path)
{
	std::error_code error;
	std::filesystem::remove(path, error);
}

bool RefuseLoad(std::string_view reason)
{
	LogError("HostLoadState: not restored: {}", reason);
	return false;
}

// What a running game holds beyond its save and needs to go on exactly as it would have: the game's
// random state; the light and vision state (the save keeps only the static light, and a load redraws
// the vision from the players' tiles); the smooth walking's carried offsets, walk tracks and drawn
// facings, the steps of the walk paths past the first 25 and how the players' animations spread their
// frames (a walk's offsets and the light it carries follow them), which the save format has no room for; and in the town the towners'
// animation steps and the cow's talk state, which a load starts afresh. A state carries them in a file of
// its own; a state without it restores as a loaded save does. Version 1 files have no light and vision
// section; from version 3 on the section also carries the automap's explored cells, which the load's vision
// redraw marks afresh around the players; version 4 adds the towners, the whole walk paths and the
// players' animation spreading; version 5 the occupant each missile last met on its tile (a missile that
// stays on its tile strikes only something that came onto it).
constexpr std::string_view RunFileName = "hostrun";
constexpr uint32_t RunFileVersion = 5;
constexpr uint32_t RunFileTownerVersion = 4;
constexpr uint32_t RunFileLightVersion = 3;
constexpr std::size_t MissileMarkSize = 4 + 1 + 1 + 2;
constexpr std::size_t TownerRecordSize = 4 + 2 + 1 + 1;
constexpr std::size_t AnimationRecordSize = 8;
constexpr std::size_t PositionRecordSize = 6 * 4 + 1;
constexpr std::size_t MonsterRecordSize = 4 + PositionRecordSize + 1;
constexpr std::size_t LightRecordSize = 10;
constexpr std::size_t TileCount = static_cast<std::size_t>(MapSize) * MapSize;
/// Per-tile light, the vision bits of the tile flags, the lights with their active list and count, the
/// vision records and their active marks, both change marks, the seen transparency regions and the
/// automap's explored cells.
constexpr std::size_t LightVisionSectionSize = 2 * TileCount + MaxLights * LightRecordSize + MaxLights + 4
    + MaxVisionPlayers * (LightRecordSize + 1) + 2 + std::tuple_size_v<decltype(TransparencyList)> + sizeof(AutomapView);
constexpr uint8_t VisionFlagBits = TileVisible | TileLit | TileExplored;
constexpr std::size_t RunFileHeadSize = 12;

void WritePosition(SaveFileWriter &file, const ActorPosition &position)
{
	for (int32_t value : { position.offsetX, position.offsetY, position.walkStartX, position.walkStartY, position.walkEndX, position.walkEndY })
		file.WriteLE<int32_t>(value);
	file.WriteBool8(position.walkTrackActive);
}

void ReadPosition(SaveFileReader &file, ActorPosition &position)
{
	for (int32_t *value : { &position.offsetX, &position.offsetY, &position.walkStartX, &position.walkStartY, &position.walkEndX, &position.walkEndY })
		*value = file.ReadLE<int32_t>();
	position.walkTrackActive = file.ReadBool8();
}

void WriteAnimationSpread(SaveFileWriter &file, const AnimationInfo &animation)
{
	file.WriteBool8(animation.frozen);
	file.WriteBool8(animation.repeatFlag);
	file.WriteLE<int8_t>(animation.spreadFrames);
	file.WriteLE<int8_t>(animation.carriedFrames);
	file.WriteLE<uint16_t>(animation.frameRate);
	file.WriteLE<int16_t>(animation.ticksSinceSequenceStarted_);
}

void ReadAnimationSpread(SaveFileReader &file, AnimationInfo &animation)
{
	animation.frozen = file.ReadBool8();
	animation.repeatFlag = file.ReadBool8();
	animation.spreadFrames = file.ReadLE<int8_t>();
	animation.carriedFrames = file.ReadLE<int8_t>();
	animation.frameRate = file.ReadLE<uint16_t>();
	animation.ticksSinceSequenceStarted_ = file.ReadLE<int16_t>();
}

void WriteLight(SaveFileWriter &file, const LightRecord &light)
{
	for (uint8_t value : { light.tile.x, light.tile.y, static_cast<uint8_t>(light.offsetX), static_cast<uint8_t>(light.offsetY), light.oldTile.x,
	         light.oldTile.y, light.radius, light.oldRadius })
		file.WriteLE<uint8_t>(value);
	file.WriteBool8(light.removalPending);
	file.WriteBool8(light.changed);
}

void ReadLight(SaveFileReader &file, LightRecord &light)
{
	light.tile.x = file.ReadLE<uint8_t>();
	light.tile.y = file.ReadLE<uint8_t>();
	light.offsetX = file.ReadLE<int8_t>();
	light.offsetY = file.ReadLE<int8_t>();
	light.oldTile.x = file.ReadLE<uint8_t>();
	light.oldTile.y = file.ReadLE<uint8_t>();
	light.radius = file.ReadLE<uint8_t>();
	light.oldRadius = file.ReadLE<uint8_t>();
	light.removalPending = file.ReadBool8();
	light.changed = file.ReadBool8();
}

void WriteLightVisionSection(SaveFileWriter &file)
{
	file.WriteLE<uint32_t>(static_cast<uint32_t>(LightVisionSectionSize));
	file.WriteBytes(LightMap, TileCount);
	for (const auto &column : TileFlags()) {
		for (uint8_t flags : column)
			file.WriteLE<uint8_t>(flags & VisionFlagBits);
	}
	for (const LightRecord &light : Lights)
		WriteLight(file, light);
	file.WriteBytes(ActiveLights, MaxLights);
	file.WriteLE<int32_t>(ActiveLightCount);
	for (int i = 0; i < MaxVisionPlayers; ++i) {
		WriteLight(file, VisionRecords[i]);
		file.WriteBool8(VisionActive[i]);
	}
	file.WriteBool8(IsLightingChanged());
	file.WriteBool8(IsVisionChanged());
	for (bool seen : TransparencyList)
		file.WriteBool8(seen);
	file.WriteBytes(AutomapView, sizeof(AutomapView));
}

/// Reads a section checked by `CheckRunFile`.
void ReadLightVisionSection(SaveFileReader &file)
{
	file.Skip(4);
	file.ReadBytes(LightMap, TileCount);
	for (auto &column : TileFlags()) {
		for (uint8_t &flags : column)
			flags = static_cast<uint8_t>((flags & ~VisionFlagBits) | (file.ReadLE<uint8_t>() & VisionFlagBits));
	}
	for (LightRecord &light : Lights)
		ReadLight(file, light);
	file.ReadBytes(ActiveLights, MaxLights);
	ActiveLightCount = std::clamp(file.ReadLE<int32_t>(), 0, MaxLights);
	for (int i = 0; i < MaxVisionPlayers; ++i) {
		ReadLight(file, VisionRecords[i]);
		VisionActive[i] = file.ReadBool8();
	}
	const bool lighting = file.ReadBool8();
	const bool vision = file.ReadBool8();
	RestoreLightingChangeMarks(lighting, vision);
	for (bool &seen : TransparencyList)
		seen = file.ReadBool8();
	file.ReadBytes(AutomapView, sizeof(AutomapView));
}

void WriteRunFile(MpqArchiveWriter &archive)
{
	const std::size_t players = PlayerTable.size();
	// Towners stand only in the town; the list keeps the town's while the dungeon is played.
	const std::size_t towners = CurrentLevelType == DTYPE_TOWN ? Towners.size() : 0;
	SaveFileWriter file(archive, std::string(RunFileName),
	    16 + 4 + LightVisionSectionSize + ActiveMonsterCount * MonsterRecordSize + players * PositionRecordSize + 4
	        + towners * TownerRecordSize + 8 + 4 + players * (sizeof(Player::_pWalkPath) + AnimationRecordSize) + 4
	        + Missiles.size() * MissileMarkSize);
	file.WriteLE<uint32_t>(RunFileVersion);
	file.WriteLE<uint32_t>(GetGameRandomState());
	WriteLightVisionSection(file);
	file.WriteLE<uint32_t>(static_cast<uint32_t>(ActiveMonsterCount));
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		const MonsterRecord &monster = Monsters[ActiveMonsters[i]];
		file.WriteLE<uint32_t>(ActiveMonsters[i]);
		WritePosition(file, monster.position);
		file.WriteLE<uint8_t>(monster.drawFacing);
	}
	file.WriteLE<uint32_t>(static_cast<uint32_t>(players));
	for (const Player &player : PlayerTable)
		WritePosition(file, player.position);
	file.WriteLE<uint32_t>(static_cast<uint32_t>(towners));
	for (std::size_t i = 0; i < towners; ++i) {
		const Towner &towner = Towners[i];
		file.WriteLE<uint32_t>(static_cast<uint32_t>(towner.type));
		file.WriteLE<int16_t>(towner.animTick);
		file.WriteLE<uint8_t>(towner.animFrame);
		file.WriteLE<uint8_t>(towner.animOrderIndex);
	}
	file.WriteLE<int32_t>(CowClickCount);
	file.WriteLE<int32_t>(CowSpeechIndex);
	file.WriteLE<uint32_t>(static_cast<uint32_t>(players));
	for (const Player &player : PlayerTable) {
		file.WriteBytes(player._pWalkPath, sizeof(player._pWalkPath));
		WriteAnimationSpread(file, player._pAnimInfo);
	}
	file.WriteLE<uint32_t>(static_cast<uint32_t>(Missiles.size()));
	for (const MissileRecord &missile : Missiles) {
		file.WriteLE<int32_t>(static_cast<int32_t>(missile.missileId));
		file.WriteLE<uint8_t>(static_cast<uint8_t>(missile.position.tile.x));
		file.WriteLE<uint8_t>(static_cast<uint8_t>(missile.position.tile.y));
		file.WriteLE<uint16_t>(missile.lastCollisionTarget);
	}
}

/// The run file of the archive, when it has one.
std::optional<std::vector<uint8_t>> ReadRunFile(const std::string &path)
{
	const std::optional<MpqArchive> archive = OpenArchiveAtPath(path);
	if (!archive)
		return std::nullopt;
	const std::optional<DecodedSaveFile> file = ReadArchiveFile(*archive, RunFileName);
	if (!file)
		return std::nullopt;
	const auto *data = reinterpret_cast<const uint8_t *>(file->data.get());
	return std::vector<uint8_t>(data, data + file->size);
}

/// Why the run file cannot be put back on a loaded game, or nothing when it can (a run file of an
/// unknown version is ignored, as a state without one).
std::optional<std::string> CheckRunFile(const std::vector<uint8_t> &run)
{
	if (run.size() < RunFileHeadSize)
		return "the run section is cut short (" + std::to_string(run.size()) + " bytes)";
	SaveFileReader file(run.data(), run.size());
	if (const uint32_t version = file.ReadLE<uint32_t>(); version < RunFileLightVersion || version > RunFileVersion)
		return std::nullopt;
	file.Skip(4);
	const uint32_t declared = file.ReadLE<uint32_t>();
	if (declared != LightVisionSectionSize)
		return "the light and vision section has " + std::to_string(declared) + " bytes, not " + std::to_string(LightVisionSectionSize);
	if (!file.IsValid(LightVisionSectionSize - 4))
		return "the light and vision section is cut short (" + std::to_string(run.size() - RunFileHeadSize + 4) + " of "
		    + std::to_string(LightVisionSectionSize) + " bytes)";
	return std::nullopt;
}

/// Puts the carried state back on the loaded game (a file `CheckRunFile` passed). Records that do not
/// match the loaded game (another monster list, another player count) are left as the load made them.
void ApplyRunFile(const std::vector<uint8_t> &run)
{
	SaveFileReader file(run.data(), run.size());
	const uint32_t version = file.ReadLE<uint32_t>();
	if (version != 1 && (version < RunFileLightVersion || version > RunFileVersion))
		return;
	const uint32_t random = file.ReadLE<uint32_t>();
	if (version >= RunFileLightVersion)
		ReadLightVisionSection(file);
	const uint32_t monsters = file.ReadLE<uint32_t>();
	if (!file.IsValid(static_cast<std::size_t>(monsters) * MonsterRecordSize + 4))
		return;
	SetGameRandomSeed(random);
	for (uint32_t i = 0; i < monsters; ++i) {
		const uint32_t index = file.ReadLE<uint32_t>();
		if (i >= ActiveMonsterCount || index != ActiveMonsters[i] || index >= Monsters.size()) {
			file.Skip(MonsterRecordSize - 4);
			continue;
		}
		MonsterRecord &monster = Monsters[index];
		ReadPosition(file, monster.position);
		monster.drawFacing = file.ReadLE<uint8_t>();
	}
	const uint32_t players = file.ReadLE<uint32_t>();
	if (players != PlayerTable.size() || !file.IsValid(static_cast<std::size_t>(players) * PositionRecordSize))
		return;
	for (Player &player : PlayerTable)
		ReadPosition(file, player.position);
	if (version < RunFileTownerVersion)
		return;
	const uint32_t towners = file.ReadLE<uint32_t>();
	if (!file.IsValid(static_cast<std::size_t>(towners) * TownerRecordSize + 8))
		return;
	const bool sameTowners = towners == (CurrentLevelType == DTYPE_TOWN ? Towners.size() : 0);
	for (uint32_t i = 0; i < towners; ++i) {
		const uint32_t type = file.ReadLE<uint32_t>();
		const int16_t tick = file.ReadLE<int16_t>();
		const uint8_t frame = file.ReadLE<uint8_t>();
		const uint8_t orderIndex = file.ReadLE<uint8_t>();
		if (!sameTowners || type != static_cast<uint32_t>(Towners[i].type))
			continue;
		Towner &towner = Towners[i];
		// The steps of the animation the load gave the towner: a step it does not have is left as loaded.
		if (frame >= std::max<uint8_t>(towner.animFrames, 1) || (!towner.animOrder.empty() && orderIndex >= towner.animOrder.size()))
			continue;
		towner.animTick = tick;
		towner.animFrame = frame;
		towner.animOrderIndex = orderIndex;
	}
	// The cow's clicks count up to 8 and its speeches are three; other values are left as loaded.
	if (const int32_t clicks = file.ReadLE<int32_t>(); clicks >= 0 && clicks <= 8)
		CowClickCount = clicks;
	if (const int32_t speech = file.ReadLE<int32_t>(); speech >= 0 && speech < 3)
		CowSpeechIndex = speech;
	if (file.ReadLE<uint32_t>() != players
	    || !file.IsValid(static_cast<std::size_t>(players) * (sizeof(Player::_pWalkPath) + AnimationRecordSize)))
		return;
	for (Player &player : PlayerTable) {
		file.ReadBytes(player._pWalkPath, sizeof(player._pWalkPath));
		ReadAnimationSpread(file, player._pAnimInfo);
	}
	if (version < RunFileVersion)
		return;
	// The marks go back onto the missiles the load kept, in order; a missile of another kind or tile keeps the
	// load's.
	const uint32_t missiles = file.ReadLE<uint32_t>();
	if (missiles != Missiles.size() || !file.IsValid(static_cast<std::size_t>(missiles) * MissileMarkSize))
		return;
	for (MissileRecord &missile : Missiles) {
		const int32_t id = file.ReadLE<int32_t>();
		const uint8_t x = file.ReadLE<uint8_t>();
		const uint8_t y = file.ReadLE<uint8_t>();
		const uint16_t target = file.ReadLE<uint16_t>();
		if (id == static_cast<int32_t>(missile.missileId) && x == missile.position.tile.x && y == missile.position.tile.y)
			missile.lastCollisionTarget = target;
	}
}

} // namespace

const std::string &HostCacheFolder()
{
	static const std::string folder = [] {
		std::error_code error;
		std::filesystem::path base = std::filesystem::temp_directory_path(error);
		if (error || base.empty())
			base = std::filesystem::path(PlatformPath(GetPrefPath())) / "host-cache";
		const std::filesystem::path own = base / ("skarvendel-host-" + std::to_string(::getpid()));
		std::filesystem::create_directories(own, error);
		return own.string() + "/";
	}();
	return folder;
}

void RemoveHostCacheFolder()
{
	std::error_code error;
	const std::filesystem::path folder = std::filesystem::path(HostCacheFolder()).parent_path();
	for (int attempt = 0; attempt < 10; ++attempt) {
		std::filesystem::remove_all(folder, error);
		if (!error || !std::filesystem::exists(folder))
			return;
	}
}

void InvalidateSavedState()
{
	Cache.valid = false;
	Cache.bytes.clear();
}

} // namespace morvellian

using namespace morvellian;

extern "C" uint32_t HostSaveState(uint8_t *buffer, uint32_t capacity)
{
	const Player *local = LocalPlayer();
	if (!EmbeddedFlag || !IsGameRunningEmbedded() || MultiplayerFlag || IsSurvivorsMode() || local == nullptr || !local->_pActive)
		return 0;
	if (!Cache.valid) {
		const std::string path = HostCacheFolder() + "checkpoint.sv";
		if (!WriteSaveToPath(path, WriteRunFile) || !LoadFileBytes(path, Cache.bytes)) {
			LogError("HostSaveState: could not write the game state");
			RemoveScratch(path);
			Cache.bytes.clear();
			return 0;
		}
		RemoveScratch(path);
		Cache.valid = true;
	}
	if (Cache.bytes.size() > std::numeric_limits<uint32_t>::max())
		return 0;
	const auto size = static_cast<uint32_t>(Cache.bytes.size());
	if (buffer == nullptr || capacity < size)
		return size;
	std::memcpy(buffer, Cache.bytes.data(), size);
	return size;
}

extern "C" bool HostLoadState(const uint8_t *data, uint32_t size)
{
	if (!EmbeddedFlag)
		return RefuseLoad("the game is not running (HostInit)");
	if (MultiplayerFlag)
		return RefuseLoad("multiplayer game");
	if (!GameLoop.runGame)
		return RefuseLoad("not in a game (menus)");
	const Player *local = LocalPlayer();
	if (local == nullptr || local->_pChangingLevel)
		return RefuseLoad("a level is loading");
	if (data == nullptr || size < 32)
		return RefuseLoad("no state data");
	uint32_t magic = 0;
	std::memcpy(&magic, data, 4);
	if (magic != ArchiveMagic)
		return RefuseLoad("not a state taken by HostSaveState");
	const std::string path = HostCacheFolder() + "restore.sv";
	if (!WriteFileBytes(path, data, size)) {
		RemoveScratch(path);
		return RefuseLoad("could not write the temporary archive " + path);
	}
	const auto start = std::chrono::steady_clock::now();
	const std::optional<std::vector<uint8_t>> run = ReadRunFile(path);
	if (run) {
		if (const std::optional<std::string> refusal = CheckRunFile(*run)) {
			RemoveScratch(path);
			return RefuseLoad(*refusal);
		}
	}
	PrepareStateRestoreForHost();
	const std::optional<std::string> previous = GetSaveFileOverride();
	SetSaveArchiveOverride(path);
	const SaveResult loaded = LoadSavedGameFile(false);
	SetSaveArchiveOverride(previous);
	RemoveScratch(path);
	if (!loaded)
		return RefuseLoad("the game could not load the state (" + loaded.error() + "); restore another state or quit");
	localPlayerDead = false;
	ForgetCornerStoneItem();
	FinishStateRestoreForHost();
	if (run)
		ApplyRunFile(*run);
	ResetHdFrameState();
	InvalidateSavedState();
	const Player *restored = LocalPlayer();
	const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
	LogInfo("HostLoadState: restored level {} at {},{} ({} bytes, {} ms)", restored != nullptr ? restored->plrlevel : 0,
	    restored != nullptr ? restored->position.tile.x : 0, restored != nullptr ? restored->position.tile.y : 0, size, ms);
	return true;
}

extern "C" bool HostHashState(const uint8_t *data, uint32_t size, uint8_t digest[32])
{
	if (data == nullptr || digest == nullptr || size < 32)
		return false;
	uint32_t magic = 0;
	std::memcpy(&magic, data, 4);
	if (magic != ArchiveMagic)
		return false;
	const std::string path = HostCacheFolder() + "hash.sv";
	if (!WriteFileBytes(path, data, size)) {
		RemoveScratch(path);
		return false;
	}
	bool hashed = false;
	{
		const std::optional<MpqArchive> archive = OpenArchiveAtPath(path);
		if (archive) {
			Sha256Hasher hasher;
			hashed = true;
			for (const std::string_view name : { std::string_view("game"), std::string_view("hero"), RunFileName }) {
				const std::optional<DecodedSaveFile> file = ReadArchiveFile(*archive, name);
				if (!file) {
					hashed = false;
					break;
				}
				hasher.Add(file->data.get(), file->size);
			}
			if (hashed) {
				const Sha256Digest sum = hasher.Finish();
				std::memcpy(digest, sum.data(), sum.size());
			}
		}
	}
	RemoveScratch(path);
	return hashed;
}
