/*
 * Works out which HD clip, frame and tint stand for a monster or corpse, and which clips to pin
 * for the level. A look, which is a clip name prefix and a tint, is built from the monster type
 * and, for a unique, its own translation, then cached by slot and unique id. Monster drawing and
 * pose queries follow one path: get the look, match the shown sprite list to an animation and
 * direction, pick a clip, compute its frame. The cache is one shared static whose names and hashes
 * are current only after RefreshHdMonsterLookCache, so GetHdMonsterLook and UpdateHdMonsterPins
 * call it first.
 */
#include "host_interface/hd_monsters.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "engine/assets.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "palette/palette.hpp"
#include "players/player.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/hd_sprite_index.hpp"
#include "utils/log.hpp"
#include "utils/text_parse.hpp"
#include "world_view/corpses.hpp"

namespace morvellian {

namespace {

constexpr std::string_view LookFolder = "monster/";
constexpr uint64_t LevelHashFactor = 1315423911;
constexpr uint64_t PinHashFactor = 0x9E3779B1;
constexpr float StoneTint[4] = { 0.9F, 0.9F, 0.92F, 0 };
constexpr float InfravisionTint[4] = { 1.15F, 0.2F, 0.12F, 0 };

// `names` and `clipCount` follow the clip table, `looks` also follows the level, and the pin
// fields remember what the last pin plan was made from. The largest size_t as the starting
// `clipCount` differs from any real table size, so the first refresh fills the names.
struct LookCache {
	std::vector<std::string> names;
	size_t clipCount = std::numeric_limits<size_t>::max();
	uint64_t levelHash = 0;
	bool levelHashValid = false;
	std::map<std::pair<size_t, int16_t>, HdMonsterLook> looks;
	bool pinsValid = false;
	uint64_t pinHash = 0;
};

LookCache &Cache()
{
	static LookCache cache;
	return cache;
}

// Folds the level's identity and its type ids, in slot order, into one number. The order matters
// because looks are keyed by slot: the same types in other slots need new looks. The arithmetic is
// unsigned and simply wraps.
uint64_t LevelHash()
{
	const uint64_t level = (OnSetLevel ? 128U : 0U) | (static_cast<uint64_t>(CurrentLevel) * 256U) | (SetLevelId & 255U);
	uint64_t hash = LevelMonsterTypeCount + level * LevelHashFactor;
	for (size_t i = 0; i < LevelMonsterTypeCount; i++)
		hash = hash * LevelHashFactor + static_cast<uint64_t>(static_cast<int64_t>(LevelMonsterTypes[i].typeId));
	return hash;
}

/// The monster counts as a unique with its own colours.
bool CountsAsUnique(const Monster *monster)
{
	// 255 marks a monster that is not unique. A unique whose own table has fewer than 256 bytes
	// shares the ordinary look of its slot, as not every palette index would have an entry.
	return monster != nullptr && monster->uniqueId != 255 && monster->uniqueTrn.size() >= 256;
}

bool HasFrames(const MonsterAnimation &animation)
{
	return animation.frames != nullptr && animation.frameCount > 0;
}

/// The translation bytes of a ".trn" asset with 255 read as 0; none when it is missing or short.
std::optional<std::array<uint8_t, 256>> ReadTranslation(std::string_view name)
{
	std::array<uint8_t, 256> out;
	if (!ReadAssetBytes(fmt::format("monsters\\{}.trn", name), std::as_writable_bytes(std::span(out))))
		return std::nullopt;
	for (uint8_t &b : out) {
		if (b == 255)
			b = 0;
	}
	return out;
}

// Counts colours straight from the run-length stream of the list's first sprite, without drawing
// it. Transparent runs carry no colour and add nothing; a fill run is followed by one colour byte,
// so a run of 5 with colour 7 adds 5 to counts[7]; any other run is followed by one byte per
// pixel.
void AddRunLengthCounts(std::array<uint32_t, 256> &counts, const ClxSpriteList &list)
{
	if (list.numSprites() == 0)
		return;
	const ClxSprite sprite = list.ClxSpriteAt(0);
	const uint8_t *p = sprite.pixelData();
	const uint8_t *end = sprite.data() + sprite.headerSize() + sprite.pixelDataSize();
	while (p < end) {
		const uint8_t control = *p++;
		if (ClxIsTransparent(control))
			continue;
		if (ClxIsFill(control)) {
			if (p >= end)
				break;
			counts[*p++] += ClxRunLength(control);
			continue;
		}
		// The run is cut to the bytes that remain, so a stream that ends early is not read past
		// its end.
		const size_t n = std::min<size_t>(ClxRunLength(control), static_cast<size_t>(end - p));
		for (size_t i = 0; i < n; i++)
			counts[p[i]]++;
		p += n;
	}
}

hd_sprites::ClipStatus ReadyWhileHd2D(int32_t)
{
	return IsHd2DActive() ? hd_sprites::ClipStatus::Ready : hd_sprites::ClipStatus::Missing;
}

// Used by the pose query, which needs a clip's number and frame whether or not the HD 2D mode is
// on.
hd_sprites::ClipStatus AlwaysReady(int32_t)
{
	return hd_sprites::ClipStatus::Ready;
}

bool IsPetrified(const Monster &monster)
{
	return monster.mode == MonsterMode::Petrified;
}

/// The slot of the level whose death sprites the corpse shows; -1 for none.
int32_t CorpseSlot(const CorpseRecord &corpse)
{
	// A list count of 0 means the pointer is a single sprite list and not a sheet of directions.
	// The first list is enough to identify the slot, since the match below goes by data address.
	const ClxSpriteList list = corpse.listCount != 0 ? ClxSpriteSheet(corpse.sprites, corpse.listCount).list(0) : ClxSpriteList(corpse.sprites);
	for (size_t i = 0; i < LevelMonsterTypeCount; i++) {
		const HdMonsterAnimation match = FindMonsterAnimation(LevelMonsterTypes[i], list, 0);
		// Index 4 is the death animation; a match with another animation does not make the slot
		// the corpse's.
		if (match.found && match.index == 4)
			return static_cast<int32_t>(i);
	}
	return -1;
}

} // namespace

std::vector<std::string> HdMonsterLookNames(const HdClipTable &table)
{
	std::vector<std::string> names;
	for (const HdClip &clip : table.clips) {
		const std::string_view name = clip.name;
		if (name.size() <= LookFolder.size() || !name.starts_with(LookFolder))
			continue;
		// The search starts one character into the look, so an empty look name is not cut out
		// here. "monster/ab+red/walk/3" gives "ab+red".
		const size_t slash = name.find('/', LookFolder.size() + 1);
		if (slash == std::string_view::npos)
			continue;
		names.emplace_back(name.substr(LookFolder.size(), slash - LookFolder.size()));
	}
	// ChooseHdLookName searches this list with binary_search and lower_bound, which need it
	// sorted.
	std::sort(names.begin(), names.end());
	names.erase(std::unique(names.begin(), names.end()), names.end());
	return names;
}

HdLookChoice ChooseHdLookName(const std::vector<std::string> &names, std::string_view typeKey, const std::vector<std::string> &variants)
{
	if (typeKey.empty())
		return {};
	const auto contains = [&](std::string_view name) { return std::binary_search(names.begin(), names.end(), name, std::less<>()); };
	// Only a hit on the first variant is exact. For type "ab" with variants "u_x" and "red",
	// "ab+u_x" is exact, while "ab+red" is a near match that still gets a tint. An empty variant
	// tries the bare type.
	for (size_t i = 0; i < variants.size(); i++) {
		std::string candidate(typeKey);
		if (!variants[i].empty())
			candidate += "+" + variants[i];
		if (contains(candidate))
			return { candidate, i == 0 };
	}
	if (contains(typeKey))
		return { std::string(typeKey), variants.empty() };
	const std::string family = std::string(typeKey) + "+";
	// Names that begin with the family text sort directly from its own position on, so the first
	// name not less than it is either a member of the family or proof that there is none.
	const auto it = std::lower_bound(names.begin(), names.end(), family, std::less<>());
	if (it != names.end() && it->starts_with(family))
		return { *it, false };
	return {};
}

std::string HdMonsterTypeKey(std::string_view spritePath)
{
	// Without a separator, find_first_of gives npos and the whole path becomes the key.
	return AsciiLowerCopy(spritePath.substr(0, spritePath.find_first_of("\\/")));
}

std::string HdTranslationKey(std::string_view trnPath)
{
	const size_t separator = trnPath.find_last_of("\\/");
	// Lower case comes before the suffix test, so "x\Red.TRN" also becomes "red".
	std::string key = AsciiLowerCopy(separator == std::string_view::npos ? trnPath : trnPath.substr(separator + 1));
	if (key.ends_with(".trn"))
		key.resize(key.size() - 4);
	return key;
}

std::array<uint32_t, 256> PaletteHistogram(const LevelMonsterType &slot)
{
	std::array<uint32_t, 256> counts {};
	for (const MonsterAnimation &animation : slot.anims) {
		if (!HasFrames(animation))
			continue;
		if (animation.listCount == 0) {
			AddRunLengthCounts(counts, ClxSpriteList(animation.frames));
		} else {
			const ClxSpriteSheet sheet(animation.frames, animation.listCount);
			for (uint16_t d = 0; d < 8 && d < animation.listCount; d++)
				AddRunLengthCounts(counts, sheet.list(d));
		}
		// Only the first animation that has frames is counted; the later ones add nothing.
		break;
	}
	return counts;
}

// Names the variants from the most to the least specific, lets ChooseHdLookName settle on a look,
// and computes a tint only when that look was not made for the exact variant. An empty prefix
// means no HD look, and callers fall back on it.
HdMonsterLook BuildHdMonsterLook(const LevelMonsterType &slot, const Monster *monster)
{
	HdMonsterLook look;
	if (slot.typeId < 0 || static_cast<size_t>(slot.typeId) >= MonsterTypeTable.size())
		return look;
	const MonsterTypeRecord &type = slot.data();
	const std::string typeKey = HdMonsterTypeKey(GetMonsterSpriteName(type));
	const std::string translationKey = type.trnFile.empty() ? std::string() : HdTranslationKey(type.trnFile);
	std::vector<std::string> variants;
	bool unique = false;
	if (monster != nullptr && monster->uniqueId < UniqueMonsterTable.size()) {
		const std::string key = HdTranslationKey(UniqueMonsterTable[monster->uniqueId].trnName);
		// The "u_" keeps a unique's variant apart from a type's translation of the same file name.
		// A unique without a translation name adds an empty variant, which makes the bare type its
		// exact look.
		variants.push_back(key.empty() ? std::string() : "u_" + key);
		unique = true;
	}
	if (!translationKey.empty())
		variants.push_back(translationKey);
	const HdLookChoice choice = ChooseHdLookName(Cache().names, typeKey, variants);
	if (choice.name.empty())
		return look;
	look.prefix = std::string(LookFolder) + choice.name + "/";
	if (choice.exact)
		return look;
	// Length of the variant part after the "+": "ab+red" for type "ab" gives 6 - 2 - 1 = 3, and
	// the bare type gives 0.
	const size_t suffix = choice.name.size() > typeKey.size() ? choice.name.size() - typeKey.size() - 1 : 0;
	std::vector<uint8_t> base;
	// The bare type's art was chosen although the type has a translation, so the inverse table is
	// passed as the base, leading from the translated colours back to the plain ones. If the
	// translation cannot be read, the base stays empty.
	if (suffix == 0 && !translationKey.empty()) {
		if (const auto translation = ReadTranslation(type.trnFile); translation) {
			std::array<uint8_t, 256> inverse;
			InvertPaletteTranslation(inverse, *translation);
			base.assign(inverse.begin(), inverse.end());
		}
	}
	std::vector<uint8_t> target;
	if (unique)
		target.assign(monster->uniqueTrn.begin(), monster->uniqueTrn.begin() + std::min<size_t>(monster->uniqueTrn.size(), 256));
	std::array<std::array<uint8_t, 3>, 256> palette;
	for (size_t i = 0; i < palette.size(); i++)
		palette[i] = { SystemPalette[i].r, SystemPalette[i].g, SystemPalette[i].b };
	const std::array<float, 3> ratios = TranslationTintRatios(PaletteHistogram(slot), palette, target, base);
	// Only the three colour factors are replaced; the fourth keeps its 1.
	look.tint[0] = ratios[0];
	look.tint[1] = ratios[1];
	look.tint[2] = ratios[2];
	return look;
}

void RefreshHdMonsterLookCache()
{
	LookCache &cache = Cache();
	const HdClipTable &table = GetHdClipTable();
	// New clips can bring new look names, so names and looks are both dropped. A level change
	// below drops only the looks, because the names depend on the table alone.
	if (table.clips.size() != cache.clipCount) {
		cache.names = HdMonsterLookNames(table);
		cache.clipCount = table.clips.size();
		cache.looks.clear();
	}
	const uint64_t hash = LevelHash();
	if (!cache.levelHashValid || hash != cache.levelHash) {
		cache.levelHash = hash;
		cache.levelHashValid = true;
		cache.looks.clear();
	}
}

// The returned reference lasts until the looks are cleared, which a later call can do through its
// refresh; adding further looks does not move it, since std::map keeps its nodes in place.
const HdMonsterLook &GetHdMonsterLook(size_t slot, const Monster *monster)
{
	RefreshHdMonsterLookCache();
	// Ordinary monsters become null here, so all of one slot share the key (slot, -1) and one
	// cached look.
	if (!CountsAsUnique(monster))
		monster = nullptr;
	const std::pair<size_t, int16_t> key { slot, monster != nullptr ? static_cast<int16_t>(monster->uniqueId) : int16_t { -1 } };
	LookCache &cache = Cache();
	if (const auto it = cache.looks.find(key); it != cache.looks.end())
		return it->second;
	static const LevelMonsterType none;
	// A slot past the array is built from a default record instead of reading out of bounds. Empty
	// looks are cached as well, so a type without HD art is not worked out again for each draw.
	const LevelMonsterType &record = slot < LevelMonsterTypes.size() ? LevelMonsterTypes[slot] : none;
	return cache.looks.emplace(key, BuildHdMonsterLook(record, monster)).first->second;
}

void ResetHdMonsterLooks()
{
	Cache() = {};
}

// The index is the position in the slot's `anims`. CorpseSlot and DrawHdCorpse use 4 for death
// directly, so a new order here must be matched there.
std::string_view MonsterPoseName(int32_t index)
{
	switch (index) {
	case 0: return "stand";
	case 1: return "walk";
	case 2: return "attack";
	case 3: return "hit";
	case 4: return "death";
	case 5: return "special";
	default: return {};
	}
}

// Compares data addresses, not pixels, so the monster must show the very list the slot holds. A
// sheet match yields the direction of the matching list; a single list has no directions and keeps
// the one passed in.
HdMonsterAnimation FindMonsterAnimation(const LevelMonsterType &slot, const std::optional<ClxSpriteList> &sprite, uint8_t direction)
{
	// Without a match the index stays 0, so callers ask for the "stand" pose, and `found` as false
	// holds it on frame 0.
	HdMonsterAnimation out { false, 0, direction };
	if (!sprite)
		return out;
	for (int32_t i = 0; i < static_cast<int32_t>(slot.anims.size()); i++) {
		const MonsterAnimation &animation = slot.anims[static_cast<size_t>(i)];
		if (!HasFrames(animation))
			continue;
		if (animation.listCount == 0) {
			if (animation.frames == sprite->data())
				return { true, i, direction };
			continue;
		}
		const ClxSpriteSheet sheet(animation.frames, animation.listCount);
		for (uint16_t d = 0; d < 8 && d < animation.listCount; d++) {
			if (sheet.list(d).data() == sprite->data())
				return { true, i, d };
		}
	}
	return out;
}

HdClipPick PickMonsterClip(std::string_view prefix, std::string_view pose, int32_t direction)
{
	return PickHdClip(GetHdClipTable(), prefix, HdMonsterPoseCandidates(pose, direction), ReadyWhileHd2D);
}

int32_t MonsterClipFrame(const Monster &monster, const HdClip &clip, bool found, bool animate)
{
	if (!found || !animate)
		return 0;
	const AnimationInfo &animation = monster.anim;
	const bool held = IsPetrified(monster) || monster.hasFlag(MFLAG_ALLOW_SPECIAL);
	// A spread animation takes its frame from its overall progress, where 32 of 128 is a quarter
	// of the clip. This comes before the lock test, so such an animation runs forward even with
	// MFLAG_LOCK_ANIMATION set.
	if (animation.spreadFrames > 0)
		return HdFrameFromProgress(clip.frames, clip.loop, static_cast<float>(animation.getAnimationProgress()) / 128.0F);
	const float progress = HdTickFraction(held);
	if (monster.hasFlag(MFLAG_LOCK_ANIMATION))
		return HdFrameFromTicksReverse(clip.frames, clip.loop, animation.frame, animation.frameCount, animation.tickInFrame, progress, animation.ticksPerFrame);
	return HdFrameFromTicks(clip.frames, clip.loop, animation.frame, animation.frameCount, animation.tickInFrame, progress, animation.ticksPerFrame);
}

bool DrawHdMonster(const Surface &out, const Monster &monster, Point position, bool infravision, int32_t light)
{
	if (!monster.anim.sprites)
		return false;
	// While the HD sprites are still pending this returns true, which holds back the classic
	// monster too.
	if (!IsHdSpritesActive())
		return IsHdSpritesPending();
	const HdMonsterLook &look = GetHdMonsterLook(monster.typeSlot, &monster);
	if (look.prefix.empty())
		return false;
	const std::string prefix = look.prefix;
	float tint[4];
	std::copy(std::begin(look.tint), std::end(look.tint), tint);
	const HdMonsterAnimation match = FindMonsterAnimation(monster.type(), monster.anim.sprites, monster.facing);
	const HdClipPick pick = PickMonsterClip(prefix, MonsterPoseName(match.index), match.direction);
	// No clip yet: a pending one also holds back the classic sprite, and only a clip that is not
	// on its way lets it be drawn.
	if (pick.clip < 0)
		return pick.pending;
	const HdClip &clip = GetHdClipTable().clips[static_cast<size_t>(pick.clip)];
	const int32_t frame = MonsterClipFrame(monster, clip, match.found, pick.animate);
	bool fullbright = false;
	// Infravision wins over petrification. Either tint replaces the look's own instead of being
	// multiplied with it, and the sprite is then queued fullbright with light 0.
	if (infravision) {
		std::copy(std::begin(InfravisionTint), std::end(InfravisionTint), tint);
		fullbright = true;
	} else if (IsPetrified(monster)) {
		std::copy(std::begin(StoneTint), std::end(StoneTint), tint);
		fullbright = true;
	}
	const Point anchor = HdSpriteAnchorPoint(position);
	// The walk offset moves the sprite between tiles: anchor (100, 200) with offset (-8, 4) is
	// drawn at (92, 204).
	const Displacement walk = monster.position.GetWalkOffset(IsMonsterWalking(monster), static_cast<Direction>(monster.facing), monster.anim);
	QueueHdSpriteAt(out, pick.clip, frame, { anchor.x + walk.x, anchor.y + walk.y }, fullbright ? 0 : light, tint, fullbright);
	return true;
}

bool DrawHdCorpse(const Surface &out, const CorpseRecord &corpse, uint8_t direction, Point position, int32_t light)
{
	if (corpse.sprites == nullptr)
		return false;
	if (!IsHdSpritesActive())
		return IsHdSpritesPending();
	const int32_t slot = CorpseSlot(corpse);
	if (slot < 0)
		return false;
	// `translation` is a monster number counted from 1, so 5 means Monsters[4]; 0 or a number
	// above MaxMonsters means no monster. GetHdMonsterLook then ignores one that is not unique.
	const Monster *monster = corpse.translation >= 1 && corpse.translation <= MaxMonsters ? &Monsters[corpse.translation - 1U] : nullptr;
	const HdMonsterLook &look = GetHdMonsterLook(static_cast<size_t>(slot), monster);
	if (look.prefix.empty())
		return false;
	const std::string prefix = look.prefix;
	float tint[4];
	std::copy(std::begin(look.tint), std::end(look.tint), tint);
	// A death animation kept as a single list has no directions, so the clip for direction 0 is
	// asked for.
	const bool single = LevelMonsterTypes[static_cast<size_t>(slot)].anims[4].listCount == 0;
	const HdClipPick pick = PickMonsterClip(prefix, "death", single ? 0 : direction);
	// Unlike DrawHdMonster, a pending clip is not waited for: the classic corpse is drawn
	// meanwhile.
	if (pick.clip < 0)
		return false;
	const HdClip &clip = GetHdClipTable().clips[static_cast<size_t>(pick.clip)];
	// A clip of 20 frames rests on frame 19; the lower bound keeps a clip without frames at 0.
	QueueHdSpriteAt(out, pick.clip, std::max(clip.frames - 1, 0), HdSpriteAnchorPoint(position), light, tint, false);
	return true;
}

// Follows the path of DrawHdMonster without queueing anything, and asks only that the HD sprites
// load, not that they are active. `pose` is written after the last check, so a false result leaves
// it untouched.
bool HdSpritesMonsterPose(const Monster &monster, HdSpritePose &pose)
{
	if (!monster.anim.sprites || !LoadHdSprites())
		return false;
	const HdMonsterLook &look = GetHdMonsterLook(monster.typeSlot, &monster);
	if (look.prefix.empty())
		return false;
	const HdMonsterAnimation match = FindMonsterAnimation(monster.type(), monster.anim.sprites, monster.facing);
	const HdClipPick pick = PickHdClip(GetHdClipTable(), look.prefix, HdMonsterPoseCandidates(MonsterPoseName(match.index), match.direction), AlwaysReady);
	if (pick.clip < 0)
		return false;
	const HdClip &clip = GetHdClipTable().clips[static_cast<size_t>(pick.clip)];
	pose.clip = pick.clip;
	pose.frame = MonsterClipFrame(monster, clip, match.found, pick.animate);
	std::copy(std::begin(look.tint), std::end(look.tint), pose.tint);
	pose.flag = false;
	if (IsPetrified(monster)) {
		std::copy(std::begin(StoneTint), std::end(StoneTint), pose.tint);
		pose.flag = true;
	}
	return true;
}

void UpdateHdMonsterPins()
{
	LookCache &cache = Cache();
	if (CurrentLevelType == DTYPE_TOWN || LevelMonsterTypeCount == 0) {
		// The pins are dropped once on entering this state; with `pinsValid` false, later calls do
		// nothing, and the next level with monsters plans anew.
		if (cache.pinsValid) {
			SetHdMonsterPinnedClips({});
			cache.pinHash = 0;
			cache.pinsValid = false;
		}
		return;
	}
	// Must come before the hash, which reads the clip count and level hash that this brings up to
	// date.
	RefreshHdMonsterLookCache();
	const uint64_t budget = GetHdSpriteMemoryBudget();
	const uint64_t resident = HdPlayerPinnedBytes();
	// The hash covers what calls for a new plan: clips, level, the bytes pinned for players and
	// the uniques among the active monsters. Distances are left out, so walking about does not by
	// itself rebuild the plan.
	uint64_t hash = cache.clipCount + ((cache.levelHash * PinHashFactor + ZeroClipCost(-1)) * PinHashFactor + resident) * PinHashFactor;
	for (size_t i = 0; i < ActiveMonsterCount; i++) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.uniqueId != 255)
			hash = hash * 31 + monster.uniqueId + 1;
	}
	if (cache.pinsValid && hash == cache.pinHash)
		return;
	cache.pinHash = hash;
	cache.pinsValid = true;

	const Player *player = LocalPlayer();
	const Point origin = player != nullptr ? Point { player->position.tile.x, player->position.tile.y } : Point { 0, 0 };
	const auto distance = [&](const Monster &monster) {
		// The larger of the two axis distances: from (10, 10) to (13, 8) it is max(3, 2) = 3.
		return std::max(std::abs(monster.position.tile.x - origin.x), std::abs(monster.position.tile.y - origin.y));
	};
	std::vector<std::pair<int32_t, std::string>> candidates;
	for (size_t slot = 0; slot < LevelMonsterTypeCount; slot++) {
		// A slot with no active monster keeps the largest distance, so its look is still a
		// candidate but sorts last.
		int32_t nearest = std::numeric_limits<int32_t>::max();
		for (size_t i = 0; i < ActiveMonsterCount; i++) {
			const Monster &monster = Monsters[ActiveMonsters[i]];
			if (monster.typeSlot == slot)
				nearest = std::min(nearest, distance(monster));
		}
		candidates.emplace_back(nearest, GetHdMonsterLook(slot, nullptr).prefix);
	}
	for (size_t i = 0; i < ActiveMonsterCount; i++) {
		const Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.uniqueId != 255)
			candidates.emplace_back(distance(monster), GetHdMonsterLook(monster.typeSlot, &monster).prefix);
	}
	// Equal distances keep their order, slots before uniques. The loop after it keeps the first of
	// each repeated prefix, which is the nearest.
	std::stable_sort(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
	std::vector<std::string> prefixes;
	for (const auto &[d, prefix] : candidates) {
		if (!prefix.empty() && std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end())
			prefixes.push_back(prefix);
	}
	// Pins get five eighths of the budget less what players hold, and pins, players and prefetch
	// together get seven eighths. With a budget of 800 and 100 held, pins get 500 - 100 = 400 and
	// prefetch 700 - 400 - 100 = 200. The comparisons come first because an unsigned subtraction
	// below zero would wrap to a huge budget.
	const uint64_t pinBudget = budget / 8 * 5 > resident ? budget / 8 * 5 - resident : 0;
	const uint64_t prefetchTotal = budget / 8 * 7;
	const uint64_t prefetchBudget = prefetchTotal > pinBudget + resident ? prefetchTotal - pinBudget - resident : 0;
	const HdResidencyPlan plan = BuildHdMonsterResidencyPlan(GetHdClipTable(), prefixes, ZeroClipCost, pinBudget, prefetchBudget);
	SetHdMonsterPinnedClips(plan.pinned);
	LogInfo("HD sprites: {} monster looks on level {}: pinned {} clips ({} MiB), prefetching {} ({} MiB)", prefixes.size(), CurrentLevel,
	    plan.pinned.size(), plan.pinnedBytes >> 20, plan.prefetch.size(), plan.prefetchBytes >> 20);
}

} // namespace morvellian
