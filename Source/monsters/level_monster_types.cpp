/*
 * Chooses the monster types of a level, loads their sounds and sprites into the slots of
 * LevelMonsterTypes, and releases them again. ChooseLevelMonsterTypes fills the slots through
 * AddMonsterType, which sets frame counts and sounds but no sprites. LoadMonsterGraphics then
 * reads each sprite set once and gives every slot that uses it a block of its own through
 * LoadMonsterTypeGraphics, which points the animations into the block and recolours it. The shared
 * slot count and MonsterGraphicsLoad decide how many more types fit, so types must be chosen
 * before graphics are loaded.
 */
#include "monsters/level_monster_types.hpp"

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "monsters/engine_services.hpp"
#include "render/clx_draw.hpp"
#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "engine/random.hpp"
#include "render/clx_loading.hpp"
#include "render/sprite_data_release.hpp"
#include "menus/engine_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "monsters/monster_services.hpp"
#include "monsters/monster_tick.hpp"
#include "utils/log.hpp"
#include "utils/endian.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

namespace {

constexpr int16_t SkeletonTypeIds[] { MT_WSKELAX, MT_TSKELAX, MT_RSKELAX, MT_XSKELAX, MT_WSKELBW, MT_TSKELBW, MT_RSKELBW, MT_XSKELBW,
	MT_WSKELSD, MT_TSKELSD, MT_RSKELSD, MT_XSKELSD };
// Indexed by animation kind to form the sprite file name, so the letters must keep the order of
// the kinds. The special animation comes last, which lets AnimKindCount leave it out by shortening
// the range.
constexpr char AnimLetters[] = "nwahds";
constexpr char SoundLetters[] = "ahds";
// Limits the sum of the types' `image` values during the random fill in ChooseLevelMonsterTypes.
// Fixed and quest types add to the sum but are not turned away by it.
constexpr int GraphicsBudget = 4000;
/// The block's offset table: one u32 per animation kind and the end.
constexpr size_t BlockHeaderSize = 4 * (MonsterAnimCount + 1);

bool IsHeadless()
{
	return GetEngineServices().IsHeadless();
}

int AnimKindCount(const MonsterTypeRecord &type)
{
	return type.hasSpecial ? MonsterAnimCount : MonsterAnimCount - 1;
}

// Without sound the slot keeps no samples and the call still succeeds. Otherwise each kind has two
// variants, numbered from 1 in the file name: for the name "x", kind 1 and variant 0 give
// "monsters\xh1.wav". The first sample that cannot be loaded ends the call with its error.
std::expected<void, std::string> LoadMonsterSounds(LevelMonsterType &slot)
{
	if (!GetEngineServices().IsSoundInitialised())
		return {};
	const MonsterTypeRecord &type = slot.data();
	const std::string &name = type.soundSuffix.empty() ? GetMonsterSpriteName(type) : type.soundSuffix;
	for (int kind = 0; kind < 4; ++kind) {
		if (kind == static_cast<int>(MonsterSound::Special) && !type.hasSpecialSound)
			continue;
		for (int variant = 0; variant < 2; ++variant) {
			const std::string path = fmt::format("monsters\\{}{}{}.wav", name, SoundLetters[kind], variant + 1);
			auto sample = GetMonsterServices().LoadSoundSample(path);
			if (!sample)
				return std::unexpected(std::move(sample.error()));
			slot.sounds[kind][variant] = std::move(*sample);
		}
	}
	return {};
}

/// At least 256 bytes of a colour translation file; shorter is a read failure.
std::expected<std::vector<uint8_t>, std::string> ReadTrnFile(const std::string &path)
{
	std::vector<uint8_t> bytes(256);
	if (auto read = ReadAssetBytes(path, std::as_writable_bytes(std::span(bytes))); !read)
		return std::unexpected(std::move(read.error()));
	return bytes;
}

bool KeepsWalkColours(int16_t typeId)
{
	return typeId == MT_COUNSLR || typeId == MT_MAGISTR || typeId == MT_CABALIST || typeId == MT_ADVOCATE;
}

// Recolours the slot's sprites in place, so it must run once per freshly installed block; a second
// run would translate colours that are already translated. This is also why slots with the same
// sprites cannot share one block.
void ApplyMonsterTypeTrn(LevelMonsterType &slot)
{
	const std::string path = fmt::format("monsters\\{}.trn", slot.data().trnFile);
	auto trn = ReadTrnFile(path);
	if (!trn)
		FatalError(trn.error());
	// Table entries of 255 are turned into 0 before use, so no colour is translated to 255.
	for (uint8_t &entry : *trn) {
		if (entry == 255)
			entry = 0;
	}
	for (int kind = 0; kind < MonsterAnimCount; ++kind) {
		MonsterAnimation &anim = slot.anims[kind];
		// Four types keep the colours of their walk animation as read; their other animations are
		// still translated.
		if (anim.frames == nullptr || (kind == static_cast<int>(MonsterGraphic::Walk) && KeepsWalkColours(slot.typeId)))
			continue;
		// The frames point into the slot's own block.
		auto *frames = const_cast<uint8_t *>(anim.frames);
		// A list count of 0 marks a single sprite list; any other count marks a sheet of that many
		// lists, which needs the sheet version of the translation.
		if (anim.listCount != 0)
			TranslateClxSheetColors(ClxSpriteSheet(frames, anim.listCount), trn->data());
		else
			ApplyTrnToSpriteList(ClxSpriteList(frames), trn->data());
	}
}

/// The missile art that some types fire.
std::vector<int> MissileGraphicsOfType(int16_t typeId)
{
	// The range tests cover every id between the two names, so a type id inserted inside a range
	// also gets that range's missile art. LoadMonsterTypeGraphics loads each number returned here.
	if (typeId >= MT_NMAGMA && typeId <= MT_WMAGMA)
		return { 24 };
	if (typeId >= MT_STORM && typeId <= MT_MAEL)
		return { 21 };
	if ((typeId >= MT_NACID && typeId <= MT_XACID) || typeId == MT_SPIDLORD)
		return { 31, 32, 33 };
	switch (typeId) {
	case MT_SNOWWICH: return { 40, 41 };
	case MT_HLSPWN: return { 44, 45 };
	case MT_SOLBRNR: return { 42, 43 };
	case MT_LICH: return { 48, 57 };
	case MT_ARCHLICH: return { 51, 53 };
	case MT_NECRMORB: return { 50, 55 };
	case MT_PSYCHORB: return { 56, 54 };
	case MT_BONEDEMN: return { 56, 58 };
	case MT_VHORAK: return { 39 };
	default: return {};
	}
}

size_t ToKiB(size_t bytes)
{
	return bytes / 1024;
}

} // namespace

// Adding a type twice is harmless to the budget: the second call finds the slot, adds only its
// placement bits and returns the same index. A new type is checked against the table and the slot
// limit before anything changes.
std::expected<size_t, std::string> AddMonsterType(int16_t typeId, uint8_t placement)
{
	// When the type is absent, this is the current count, which is also the index of the slot
	// filled below. It therefore stays right after the count goes up.
	size_t slotIndex = FindLevelMonsterTypeSlot(typeId);
	if (slotIndex == LevelMonsterTypeCount) {
		if (typeId < 0 || static_cast<size_t>(typeId) >= MonsterTypeTable.size())
			return std::unexpected(fmt::format("Monster type {} is not in the monster data.", typeId));
		if (LevelMonsterTypeCount >= MaxLevelMonsterTypes)
			return std::unexpected(fmt::format("The level cannot take monster type {}: it already has {} monster types.", typeId, MaxLevelMonsterTypes));
		LevelMonsterType &slot = LevelMonsterTypes[LevelMonsterTypeCount];
		LevelMonsterTypeCount++;
		slot.typeId = typeId;
		const MonsterTypeRecord &type = slot.data();
		MonsterGraphicsLoad += type.image;
		slot.anims = {};
		// Kinds past the type's range, or with no frames, keep a frame count of 0, and
		// LoadMonsterTypeGraphics gives them no sprites.
		for (int kind = 0; kind < AnimKindCount(type); ++kind) {
			MonsterAnimation &anim = slot.anims[kind];
			anim.frameCount = static_cast<uint8_t>(type.frames[kind]);
			if (type.frames[kind] != 0) {
				anim.ticksPerFrame = static_cast<uint8_t>(type.rate[kind]);
				anim.width = type.width;
			}
		}
		if (auto sounds = LoadMonsterSounds(slot); !sounds)
			return std::unexpected(std::move(sounds.error()));
	}
	LevelMonsterTypes[slotIndex].placement |= placement;
	return slotIndex;
}

std::expected<size_t, std::string> AddMonsterTypeForUnique(size_t uniqueIndex, uint8_t placement)
{
	if (uniqueIndex >= UniqueMonsterTable.size())
		return std::unexpected(fmt::format("Unique monster {} is not in the unique monster data.", uniqueIndex));
	return AddMonsterType(UniqueMonsterTable[uniqueIndex].type, placement);
}

// Returns LevelMonsterTypeCount when the type is absent, so compare the result with the count
// before using it as an index.
size_t FindLevelMonsterTypeSlot(int16_t typeId)
{
	for (size_t i = 0; i < LevelMonsterTypeCount; ++i) {
		if (LevelMonsterTypes[i].typeId == typeId)
			return i;
	}
	return LevelMonsterTypeCount;
}

// Both level bounds are inclusive: a type for levels 3 to 5 is available on 5 and not on 6.
bool IsMonsterTypeAvailable(const MonsterTypeRecord &record)
{
	return record.availability != MonsterAvailability::Never && record.minDunLvl <= CurrentLevel && CurrentLevel <= record.maxDunLvl;
}

bool IsSkeletonType(int16_t typeId)
{
	return std::find(std::begin(SkeletonTypeIds), std::end(SkeletonTypeIds), typeId) != std::end(SkeletonTypeIds);
}

bool IsGoatType(int16_t typeId)
{
	return (typeId >= MT_NGOATMC && typeId <= MT_GGOATMC) || (typeId >= MT_NGOATBW && typeId <= MT_GGOATBW);
}

// The draw indexes the skeleton slots in slot order, so the order in which types were added
// affects which one a given random number picks. Without a skeleton no random number is asked for.
std::optional<size_t> PickSkeletonSlot()
{
	std::vector<size_t> skeletons;
	for (size_t i = 0; i < LevelMonsterTypeCount; ++i) {
		if (IsSkeletonType(LevelMonsterTypes[i].typeId))
			skeletons.push_back(i);
	}
	if (skeletons.empty())
		return std::nullopt;
	return skeletons[GameRandomBelow(static_cast<int32_t>(skeletons.size()))];
}

// Adds the golem first, then the types fixed by level, the quest types, and last a random fill
// with what slots and budget remain. Random draws happen in this order too, so moving a step
// changes which types a given seed yields. The first failure ends the choice and leaves the types
// added so far in place.
std::expected<void, std::string> ChooseLevelMonsterTypes()
{
	const auto add = [](int16_t typeId, uint8_t placement) -> std::expected<void, std::string> {
		if (auto slot = AddMonsterType(typeId, placement); !slot)
			return std::unexpected(std::move(slot.error()));
		return {};
	};
	const auto addUnique = [](size_t uniqueIndex, uint8_t placement) -> std::expected<void, std::string> {
		if (auto slot = AddMonsterTypeForUnique(uniqueIndex, placement); !slot)
			return std::unexpected(std::move(slot.error()));
		return {};
	};
	const int level = CurrentLevel;
	LevelServices &quests = GetLevelServices();

	if (auto golem = add(MT_GOLEM, PlacementSpecial); !golem)
		return golem;
	// Level 16 is complete with the golem and these three types; it returns before the quest
	// checks and the random fill.
	if (level == 16) {
		for (const auto &[typeId, placement] : { std::pair { MT_ADVOCATE, PlacementScatter }, std::pair { MT_RBLACK, PlacementScatter },
		         std::pair { MT_VHORAK, PlacementSpecial } }) {
			if (auto added = add(typeId, placement); !added)
				return added;
		}
		return {};
	}
	std::vector<std::pair<int16_t, uint8_t>> fixed;
	if (level == 18)
		fixed = { { MT_HORKSPWN, PlacementScatter } };
	else if (level == 19)
		fixed = { { MT_HORKSPWN, PlacementScatter }, { MT_HORKDMN, PlacementUnique } };
	else if (level == 20)
		fixed = { { MT_DEFILER, PlacementUnique } };
	else if (level == 24)
		fixed = { { MT_ARCHLICH, PlacementScatter }, { MT_DARAZO, PlacementSpecial } };
	for (const auto &[typeId, placement] : fixed) {
		if (auto added = add(typeId, placement); !added)
			return added;
	}
	// Set levels get no quest types or random fill, only the types above and, on set level 1,
	// MT_SKING.
	if (OnSetLevel) {
		if (SetLevelId == 1)
			return add(MT_SKING, PlacementUnique);
		return {};
	}

	if (quests.QuestAvailableHere(Q_BUTCHER)) {
		if (auto added = add(MT_CLEAVER, PlacementSpecial); !added)
			return added;
	}
	// The second number of each pair is an index into UniqueMonsterTable. It adds the type of that
	// unique monster, so reordering the table would bring in the wrong types.
	for (const auto &[quest, unique] : { std::pair { Q_GARBUD, 0 }, std::pair { Q_DUVE, 2 }, std::pair { Q_LTBANNER, 3 }, std::pair { Q_VEIL, 7 },
	         std::pair { Q_WARLORD, 8 } }) {
		if (!quests.QuestAvailableHere(quest))
			continue;
		if (auto added = addUnique(unique, PlacementUnique); !added)
			return added;
	}

	if (quests.LacksFullQuests() && level == quests.QuestLevel(Q_SKELKING)) {
		if (auto added = add(MT_SKING, PlacementUnique); !added)
			return added;
		std::vector<int16_t> skeletons;
		for (const int16_t typeId : SkeletonTypeIds) {
			if (IsMonsterTypeAvailable(MonsterTypeTable[typeId]))
				skeletons.push_back(typeId);
		}
		// With no skeleton type available none is added.
		if (!skeletons.empty()) {
			if (auto added = add(skeletons[GameRandomBelow(static_cast<int32_t>(skeletons.size()))], PlacementScatter); !added)
				return added;
		}
	}

	std::vector<int16_t> candidates;
	for (size_t id = 0; id < MonsterTypeTable.size(); ++id) {
		if (IsMonsterTypeAvailable(MonsterTypeTable[id]))
			candidates.push_back(static_cast<int16_t>(id));
	}
	while (LevelMonsterTypeCount < MaxLevelMonsterTypes && MonsterGraphicsLoad < GraphicsBudget) {
		for (size_t i = 0; i < candidates.size();) {
			// With a load of 3500, a candidate with an image value above 500 no longer fits and is
			// dropped. The last candidate takes its place, so `i` stays put to test that one as
			// well.
			if (MonsterTypeTable[candidates[i]].image > GraphicsBudget - MonsterGraphicsLoad) {
				candidates[i] = candidates.back();
				candidates.pop_back();
			} else {
				++i;
			}
		}
		if (candidates.empty())
			break;
		const auto pick = static_cast<size_t>(GameRandomBelow(static_cast<int32_t>(candidates.size())));
		if (auto added = add(candidates[pick], PlacementScatter); !added)
			return added;
		// Removing the pick prevents drawing it again and makes the loop end even when the type
		// already had a slot and so added nothing to the load or the count.
		candidates[pick] = candidates.back();
		candidates.pop_back();
	}
	return {};
}

// Builds one block: an offset table, then the converted sprites of each kind in order. The result
// holds the colours as read, so it can be copied for several slots. Headless runs get an empty
// block; an unreadable or invalid file is fatal.
MonsterSpriteBlock LoadMonsterSpriteFiles(const MonsterTypeRecord &type)
{
	if (IsHeadless())
		return {};
	std::vector<std::string> paths;
	std::vector<int> kinds;
	for (int kind = 0; kind < MonsterAnimCount; ++kind) {
		if (kind >= AnimKindCount(type) || type.frames[kind] == 0)
			continue;
		paths.push_back(fmt::format("monsters\\{}{}.cl2", GetMonsterSpriteName(type), AnimLetters[kind]));
		kinds.push_back(kind);
	}
	const std::expected<MultipleFiles, std::string> files = LoadMultipleFiles(paths);
	if (!files)
		FatalError(files.error());
	std::vector<uint8_t> block(BlockHeaderSize);
	std::size_t next = 0;
	for (int kind = 0; kind < MonsterAnimCount; ++kind) {
		// Each kind's entry is written before its data, and the next entry serves as its end. With
		// header size H, a first kind of 100 bytes, no second and a third of 50, the table starts
		// H, H+100, H+100, H+150; equal neighbours mark an absent kind.
		WriteLE32(block.data() + 4 * kind, static_cast<uint32_t>(block.size()));
		if (next == kinds.size() || kinds[next] != kind)
			continue;
		const std::size_t start = files->offsets[next];
		std::vector<uint8_t> clx;
		if (const std::expected<uint16_t, std::string> lists = ConvertCl2ToClx(files->data.data() + start, files->offsets[next + 1] - start, type.width, clx);
		    !lists)
			FatalError(fmt::format("Invalid sprite data in {}: {}", paths[next], lists.error()));
		block.insert(block.end(), clx.begin(), clx.end());
		++next;
	}
	WriteLE32(block.data() + 4 * MonsterAnimCount, static_cast<uint32_t>(block.size()));
	MonsterSpriteBlock result { std::make_unique<uint8_t[]>(block.size()), block.size() };
	std::memcpy(result.data.get(), block.data(), block.size());
	return result;
}

// Takes ownership of the block, or reads the files itself when given null. A block passed in must
// hold untranslated colours, as the type's colour table is applied here.
std::expected<void, std::string> LoadMonsterTypeGraphics(size_t slotIndex, std::unique_ptr<uint8_t[]> block, size_t blockSize)
{
	if (IsHeadless())
		return {};
	LevelMonsterType &slot = LevelMonsterTypes[slotIndex];
	if (block == nullptr) {
		MonsterSpriteBlock read = LoadMonsterSpriteFiles(slot.data());
		block = std::move(read.data);
		blockSize = read.size;
	}
	// Must come before the assignment, since the release measures the old block through animation
	// pointers that still point into it. The assignment then frees the old memory.
	if (slot.spriteData != nullptr)
		ReleaseMonsterSpriteData(slotIndex);
	slot.spriteData = std::move(block);
	slot.spriteDataSize = blockSize;
	const uint8_t *data = slot.spriteData.get();
	for (int kind = 0; kind < MonsterAnimCount; ++kind) {
		MonsterAnimation &anim = slot.anims[kind];
		anim.frames = nullptr;
		anim.listCount = 0;
		// The size test keeps the offset table from being read out of a block too small to hold
		// it, including an empty one.
		if (anim.frameCount == 0 || blockSize < BlockHeaderSize)
			continue;
		const uint32_t begin = ReadLE32(data + 4 * kind);
		const uint32_t end = ReadLE32(data + 4 * (kind + 1));
		if (begin >= end || end > blockSize)
			continue;
		anim.frames = data + begin;
		anim.listCount = CountClxSheetLists(anim.frames, end - begin);
	}
	if (!slot.data().trnFile.empty())
		ApplyMonsterTypeTrn(slot);
	for (const int graphic : MissileGraphicsOfType(slot.typeId)) {
		if (auto missile = GetMonsterServices().LoadMissileGraphic(graphic); !missile)
			return missile;
	}
	return {};
}

std::expected<void, std::string> LoadMonsterGraphics()
{
	if (IsHeadless())
		return {};
	// Slots grouped by sprite name, each group in slot order.
	std::vector<std::vector<size_t>> groups;
	std::vector<uint16_t> groupSprites;
	for (size_t i = 0; i < LevelMonsterTypeCount; ++i) {
		const uint16_t sprite = LevelMonsterTypes[i].data().spriteIndex;
		const auto known = std::find(groupSprites.begin(), groupSprites.end(), sprite);
		if (known == groupSprites.end()) {
			groupSprites.push_back(sprite);
			groups.push_back({ i });
		} else {
			groups[known - groupSprites.begin()].push_back(i);
		}
	}
	size_t readBytes = 0;
	size_t heldBytes = 0;
	bool anyRead = false;
	for (const std::vector<size_t> &group : groups) {
		// The first slot stands for its whole group. It is installed last, so if another slot of
		// the group fails, it stays empty and a later call loads the group again.
		if (LevelMonsterTypes[group.front()].spriteData != nullptr)
			continue;
		MonsterSpriteBlock block = LoadMonsterSpriteFiles(LevelMonsterTypes[group.front()].data());
		anyRead = true;
		for (size_t k = 1; k < group.size(); ++k) {
			// Every further slot gets its own copy, taken before any recolouring, because types
			// that share sprites may use different colour tables and each slot owns its memory.
			auto copy = std::make_unique<uint8_t[]>(block.size);
			if (block.size != 0)
				std::memcpy(copy.get(), block.data.get(), block.size);
			if (auto installed = LoadMonsterTypeGraphics(group[k], std::move(copy), block.size); !installed)
				return installed;
		}
		LogVerbose("Loaded monster graphics: {:15s} {:>4d} KiB   x{:d}", GetMonsterSpriteName(LevelMonsterTypes[group.front()].data()),
		    ToKiB(block.size), group.size());
		// One group of 300 KiB used by three slots adds 300 KiB read and 900 KiB held.
		readBytes += block.size;
		heldBytes += block.size * group.size();
		const size_t size = block.size;
		if (auto installed = LoadMonsterTypeGraphics(group.front(), std::move(block.data), size); !installed)
			return installed;
	}
	LogVerbose(" Total monster graphics:                 {:>4d} KiB {:>4d} KiB", ToKiB(readBytes), ToKiB(heldBytes));
	if (!anyRead)
		return {};
	// Monsters that were active before their graphics arrived have no sprites yet and are attached
	// here. Those that already have sprites are left alone, and nothing is done when no block was
	// read.
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.anim.sprites)
			continue;
		if (auto synced = SyncMonsterAnimation(monster); !synced)
			return synced;
	}
	return {};
}

// Stores the table with the monster and does not touch the slot's sprites, which other monsters of
// the type use too. Unlike ApplyMonsterTypeTrn it keeps entries of 255 and returns a read failure
// to the caller. A monster without a unique record succeeds unchanged.
std::expected<void, std::string> LoadUniqueMonsterTrn(Monster &monster)
{
	const UniqueMonsterRecord *unique = monster.uniqueRecord();
	if (unique == nullptr)
		return {};
	auto trn = ReadTrnFile(fmt::format("monsters\\monsters\\{}.trn", unique->trnName));
	if (!trn)
		return std::unexpected(std::move(trn.error()));
	monster.uniqueTrn = std::move(*trn);
	return {};
}

// Only announces that the block is about to go; the caller must free or replace it afterwards. The
// announced size runs from the block's start to the end of the furthest animation: with animations
// at offset 28 for 100 bytes and at 200 for 50, it is 250.
void ReleaseMonsterSpriteData(size_t slotIndex)
{
	LevelMonsterType &slot = LevelMonsterTypes[slotIndex];
	if (slot.spriteData == nullptr)
		return;
	uint64_t used = 0;
	for (const MonsterAnimation &anim : slot.anims) {
		if (anim.frames == nullptr)
			continue;
		const uint64_t end = static_cast<uint64_t>(anim.frames - slot.spriteData.get()) + ClxSheetDataSize(anim.frames, anim.listCount);
		used = std::max(used, end);
	}
	if (used != 0)
		NotifySpriteDataFreed(slot.spriteData.get(), used);
}

void FreeMonsterTypes()
{
	// Walks the whole array, not just the slots in use, so nothing stays behind in slots beyond
	// the current count.
	for (size_t i = 0; i < MaxLevelMonsterTypes; ++i) {
		LevelMonsterType &slot = LevelMonsterTypes[i];
		// Must run before the block and the animations are reset, because it reads both to work
		// out the announced range.
		ReleaseMonsterSpriteData(i);
		slot.spriteData.reset();
		slot.spriteDataSize = 0;
		slot.corpseKind = 0;
		slot.anims = {};
		for (auto &variants : slot.sounds) {
			for (MonsterSoundHandle &sound : variants)
				sound.reset();
		}
	}
}

} // namespace morvellian
