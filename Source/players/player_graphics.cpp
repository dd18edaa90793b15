/*
 * Builds the path of a hero's sprite sheet, loads and recolours the sheet, and hands its frames to
 * the animation. `_pGfxNum` drives the choice: its high four bits give the armour and its low four
 * the weapon kind. `LoadPlayerGraphic` fills one slot of `_pAnimSheets` and leaves a filled slot
 * alone, so after a change of equipment or a move between town and dungeon the old sheets have to
 * be freed before new ones can load. `StartPlayerAnimation` and `SyncPlayerSprites` load on
 * demand, while the overlay and first-frame getters read only what is already there. Animations
 * hold views into the sheets, not copies.
 */
#include "players/player_graphics.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "render/clx_draw.hpp"
#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "render/clx_loading.hpp"
#include "menus/engine_services.hpp"
#include "view/animation.hpp"
#include "players/class_data.hpp"
#include "players/class_sprite_services.hpp"
#include "players/item_table_services.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_modes.hpp"
#include "players/world_services.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

// Weapon kinds are the low four bits of `_pGfxNum` and index `WeaponLetters`: 2 is 's', 3 is 'd',
// 4 is 'b'.
constexpr uint8_t WeaponUnarmed = 0;
constexpr uint8_t WeaponUnarmedShield = 1;
constexpr uint8_t WeaponSword = 2;
constexpr uint8_t WeaponSwordShield = 3;
constexpr uint8_t WeaponBow = 4;
constexpr uint8_t WeaponMace = 6;
constexpr uint8_t WeaponMaceShield = 7;

constexpr std::array<char, 9> WeaponLetters { 'n', 'u', 's', 'd', 'b', 'a', 'm', 'h', 't' };
constexpr std::array<char, 3> ArmourLetters { 'l', 'm', 'h' };

std::expected<OwnedClxSpriteSet, std::string> ReadClassicSheet(std::string_view path, uint16_t frameWidth)
{
	return TryLoadCl2Sprite(path, frameWidth);
}

bool AssetExists(std::string_view path)
{
	return OpenAssetFile(path).found();
}

// Shared by all players; the setters below swap them and fall back to these defaults on null.
PlayerSheetLoader sheetLoader = ReadClassicSheet;
PlayerAssetProbe assetProbe = AssetExists;

bool IsHeadless()
{
	return GetEngineServices().IsHeadless();
}

bool InTown(const Player &player)
{
	return player.plrlevel == 0;
}

/// The suffix of a graphic's file in the town or the dungeon.
std::string_view GraphicSuffix(player_graphic graphic, bool town)
{
	// Only standing and walking have separate town and dungeon files. A value outside the
	// enumeration ends the program.
	switch (graphic) {
	case player_graphic::Stand: return town ? "st" : "as";
	case player_graphic::Walk: return town ? "wl" : "aw";
	case player_graphic::Attack: return "at";
	case player_graphic::Hit: return "ht";
	case player_graphic::Lightning: return "lm";
	case player_graphic::Fire: return "fm";
	case player_graphic::Magic: return "qm";
	case player_graphic::Death: return "dt";
	case player_graphic::Block: return "bl";
	}
	FatalError("PLR:2");
}

// With the class letter 'b', a `gfxNum` of 0x25 and weapon kind 5, the code is "bha": armour 2 is
// 'h' and weapon 5 is 'a'. The weapon comes from the parameter and not from `gfxNum`, because
// `WeaponKindFor` may have replaced it.
std::string BuildSheetPath(uint8_t spriteClass, uint8_t gfxNum, uint8_t weaponKind, std::string_view suffix)
{
	const ClassSprites &sprites = GetClassSprites(spriteClass);
	// Values beyond the letter tables take the last letter, so an armour of 3 or more reads as 'h'
	// and never indexes past the array.
	const uint8_t armour = std::min<uint8_t>(gfxNum >> 4, ArmourLetters.size() - 1);
	const char letters[3] = { sprites.classChar, ArmourLetters[armour], WeaponLetters[std::min<uint8_t>(weaponKind, WeaponLetters.size() - 1)] };
	// The letters have no terminating zero, so the view carries the length.
	const std::string_view code(letters, 3);
	return fmt::format("plrgfx\\{}\\{}\\{}{}", sprites.classPath, code, code, suffix);
}

/// Remaps every pixel of the sheet through the table, when there is one.
void ApplyTranslation(OwnedClxSpriteSet &sheet, const std::optional<ColourTranslation> &table)
{
	if (sheet.empty() || !table)
		return;
	// The sheet owns its buffer; translating in place is how every loaded sheet is recoloured.
	const uint8_t *data = sheet.data();
	if (sheet.isSheet())
		TranslateClxSheetColors(ClxSpriteSheet(data, sheet.numLists()), table->data());
	else
		TranslateClxListColors(ClxSpriteList(data), table->data());
}

/// The weapon kind a graphic is drawn with: casting in the town shows swords and maces as bare hands.
uint8_t WeaponKindFor(const Player &player, player_graphic graphic)
{
	uint8_t weapon = player._pGfxNum & 0xF;
	// Death is drawn unarmed whatever the hero holds, so one death sheet per armour is enough.
	if (graphic == player_graphic::Death)
		return WeaponUnarmed;
	// Kinds 2 and 6 become 0, kinds 3 and 7 become 1, so a shield stays visible. Other kinds, the
	// bow among them, keep their own sheet.
	if (InTown(player) && (graphic == player_graphic::Lightning || graphic == player_graphic::Fire || graphic == player_graphic::Magic)) {
		if (weapon == WeaponSword || weapon == WeaponMace)
			weapon = WeaponUnarmed;
		else if (weapon == WeaponSwordShield || weapon == WeaponMaceShield)
			weapon = WeaponUnarmedShield;
	}
	return weapon;
}

OwnedClxSpriteSet &SheetOf(Player &player, player_graphic graphic)
{
	return player._pAnimSheets[static_cast<size_t>(graphic)];
}

const OwnedClxSpriteSet &SheetOf(const Player &player, player_graphic graphic)
{
	return player._pAnimSheets[static_cast<size_t>(graphic)];
}

// Returns a view into the sheet's buffer, valid only while the sheet stays loaded. An empty slot
// or a direction beyond the sheet's lists gives none, which callers treat as nothing to draw.
std::optional<ClxSpriteList> ListFor(const OwnedClxSpriteSet &sheet, Direction direction)
{
	if (sheet.empty())
		return std::nullopt;
	const auto index = static_cast<uint16_t>(direction);
	if (sheet.isSheet() && index >= sheet.numLists())
		return std::nullopt;
	return sheet.listFor(index);
}

// Compares addresses and not pixels: two frames match only when they come from the same loaded
// sheet.
bool SameFrame(const std::optional<ClxSprite> &a, const ClxSprite &b)
{
	return a.has_value() && a->data() == b.data();
}

} // namespace

PlayerSheetLoader SetPlayerSheetLoader(PlayerSheetLoader loader)
{
	// The exchange returns the previous loader, so a caller can put it back afterwards.
	return std::exchange(sheetLoader, loader != nullptr ? loader : ReadClassicSheet);
}

std::optional<ColourTranslation> LoadClassTrn(const Player &player)
{
	// Looks up the hero's own class and not its sprite class, so a class that borrows another's
	// sheets still gets its own colours.
	return LoadTrnFile(fmt::format("plrgfx\\{}.trn", GetClassSpriteData(player._pClass).trn));
}

PlayerAssetProbe SetPlayerAssetProbe(PlayerAssetProbe probe)
{
	return std::exchange(assetProbe, probe != nullptr ? probe : AssetExists);
}

bool HasOwnBardSprites()
{
	return assetProbe("plrgfx\\bard\\bha\\bhaas.clx");
}

// The probe is asked on each call and nothing is remembered, so a replaced probe takes effect at
// once.
uint8_t GetSpriteClass(uint8_t playerClass)
{
	if (playerClass == 4 && !HasOwnBardSprites())
		return 1;
	if (playerClass == 5 && !assetProbe("plrgfx\\barbarian\\cha\\chaas.clx"))
		return 0;
	return playerClass;
}

// Takes the class from `GetSpriteClass`, not the hero's own, since the width has to fit the sheet
// that is really read.
uint16_t GetPlayerSpriteWidth(uint8_t spriteClass, player_graphic graphic, uint8_t weaponKind)
{
	const ClassSprites &sprites = GetClassSprites(spriteClass);
	switch (graphic) {
	case player_graphic::Stand: return sprites.stand;
	case player_graphic::Walk: return sprites.walk;
	case player_graphic::Attack: return weaponKind == WeaponBow ? sprites.bow : sprites.attack;
	case player_graphic::Hit: return sprites.swHit;
	case player_graphic::Lightning: return sprites.lightning;
	case player_graphic::Fire: return sprites.fire;
	case player_graphic::Magic: return sprites.magic;
	case player_graphic::Death: return sprites.death;
	case player_graphic::Block: return sprites.block;
	}
	FatalError("Invalid player_graphic");
}

std::optional<std::string> PlayerGraphicPath(const Player &player, player_graphic graphic)
{
	const bool town = InTown(player);
	// Checked first because the same value serves as an index into the hero's sheets.
	if (static_cast<uint8_t>(graphic) >= NumPlayerGraphics)
		FatalError("PLR:2");
	if (town && (graphic == player_graphic::Attack || graphic == player_graphic::Hit))
		return std::nullopt;
	if (graphic == player_graphic::Block && (town || !player._pCanBlock))
		return std::nullopt;
	return BuildSheetPath(GetSpriteClass(player._pClass), player._pGfxNum, WeaponKindFor(player, graphic), GraphicSuffix(graphic, town));
}

void LoadPlayerGraphic(Player &player, player_graphic graphic)
{
	// A filled slot is kept even if `_pGfxNum` has changed since it was loaded;
	// `FreePlayerGraphics` empties it.
	if (IsHeadless() || !SheetOf(player, graphic).empty())
		return;
	const std::optional<std::string> path = PlayerGraphicPath(player, graphic);
	// A graphic that this level does not use leaves its slot empty, which is not an error; a sheet
	// that fails to load is.
	if (!path)
		return;
	// Sprite class and weapon kind are worked out exactly as for the path, so a bow's attack sheet
	// is read with the bow's width.
	const uint16_t width = GetPlayerSpriteWidth(GetSpriteClass(player._pClass), graphic, WeaponKindFor(player, graphic));
	std::expected<OwnedClxSpriteSet, std::string> sheet = sheetLoader(*path, width);
	if (!sheet)
		FatalError(sheet.error());
	// The order counts: the class table remaps the colours that the sheet's own table has
	// produced. If the first turns 10 into 20, the second looks up 20.
	ApplyTranslation(*sheet, LoadTranslation(*path));
	ApplyTranslation(*sheet, LoadClassTrn(player));
	SheetOf(player, graphic) = std::move(*sheet);
}

void LoadAllPlayerGraphics(Player &player)
{
	if (IsHeadless())
		return;
	FreePlayerGraphics(player);
	if (player.IsDead()) {
		// Clears the weapon and keeps the armour: 0x25 becomes 0x20. `GetPlayerPreviewSprite`
		// shows the death frame only for a hero whose weapon bits are 0.
		player._pGfxNum &= ~0xF;
		LoadPlayerGraphic(player, player_graphic::Death);
		return;
	}
	for (int graphic = 0; graphic < NumPlayerGraphics; ++graphic) {
		// The death sheet is left out here and loaded by `StartPlayerAnimation` when the hero
		// dies.
		if (static_cast<player_graphic>(graphic) != player_graphic::Death)
			LoadPlayerGraphic(player, static_cast<player_graphic>(graphic));
	}
}

void FreePlayerGraphics(Player &player, bool gameEnded)
{
	// Goes first, because the animation's sprites point into the buffers released below.
	player._pAnimInfo.sprites = std::nullopt;
	if (gameEnded) {
		for (OwnedClxSpriteSet &sheet : player._pExtraSheets)
			sheet.reset();
	}
	for (OwnedClxSpriteSet &sheet : player._pAnimSheets)
		sheet.reset();
}

void StartPlayerAnimation(Player &player, player_graphic graphic, Direction direction, AnimationFlags flags, int8_t skippedFrames,
    int8_t distributeBeforeFrame)
{
	LoadPlayerGraphic(player, graphic);
	std::optional<ClxSpriteList> sprites;
	uint8_t previewCredit = 0;
	if (!IsHeadless()) {
		sprites = ListFor(SheetOf(player, graphic), direction);
		// When the preview already shows the first frame of the new animation, the time it was
		// shown is credited, so the frame is not held twice. Walking heroes get no credit.
		if (sprites && sprites->numSprites() > 0 && SameFrame(player._pPreviewFrame, (*sprites)[0]) && !IsPlayerWalking(player))
			previewCredit = static_cast<uint8_t>(player._pPreviewProgress < 0 ? 128 : 128 - player._pPreviewProgress);
	}
	// Frame count and speed come from the tables and not from the sheet, so a headless game runs
	// the animation with its timing though it has no sprites.
	const AnimationFramesAndTicks animation = GetAnimationFramesAndTicks(player, graphic);
	player._pAnimInfo.setNewAnimation(sprites, animation.frames, animation.ticksPerFrame, flags, skippedFrames, distributeBeforeFrame,
	    previewCredit);
}

player_graphic SyncPlrAnim(const Player &player)
{
	switch (ModeOf(player)) {
	case PlayerMode::WalkNorth:
	case PlayerMode::WalkSouth:
	case PlayerMode::WalkSideways: return player_graphic::Walk;
	case PlayerMode::Attack:
	case PlayerMode::RangedAttack: return player_graphic::Attack;
	case PlayerMode::Block: return player_graphic::Block;
	case PlayerMode::GotHit: return player_graphic::Hit;
	case PlayerMode::Death: return player_graphic::Death;
	// The executed spell decides between fire, lightning and magic, so it has to be set before the
	// mode is read here.
	case PlayerMode::Spell: return GetSpellGraphic(player._pExecutedSpell.spellId);
	case PlayerMode::Stand:
	case PlayerMode::NewLevel:
	case PlayerMode::Quit: return player_graphic::Stand;
	}
	FatalError("SyncPlrAnim");
}

void SyncPlayerSprites(Player &player)
{
	if (IsHeadless())
		return;
	const player_graphic graphic = SyncPlrAnim(player);
	LoadPlayerGraphic(player, graphic);
	const Direction facing = PlayerFacing(player);
	// Swaps only the sprites; the animation's frame and timing go on.
	if (std::optional<ClxSpriteList> sprites = ListFor(SheetOf(player, graphic), facing)) {
		player._pAnimInfo.sprites = sprites;
		return;
	}
	// Reached for example in the town, where attack and hit have no sheet. The stand sheet is not
	// loaded here, so the result is none if that slot is empty too.
	player._pAnimInfo.sprites = ListFor(SheetOf(player, player_graphic::Stand), static_cast<Direction>(player._pDir));
}

player_graphic GetSpellGraphic(SpellID spell)
{
	const int id = static_cast<int>(spell);
	// The id is checked before it indexes the table; negative or unknown spells are cast with the
	// magic graphic.
	if (id < 0 || static_cast<size_t>(id) >= SpellTable().size())
		return player_graphic::Magic;
	switch (SpellTable()[id].magicType()) {
	case MagicType::Fire: return player_graphic::Fire;
	case MagicType::Lightning: return player_graphic::Lightning;
	default: return player_graphic::Magic;
	}
}

std::optional<ClxSprite> GetPlayerPreviewSprite(Player &player)
{
	const bool dungeon = player.plrlevel != 0;
	const size_t slot = dungeon ? 1 : 0;
	// All three conditions are needed: a dead hero whose weapon bits are still set is shown
	// standing.
	const bool dead = dungeon && player.IsDead() && HasNoWeaponGraphic(player);
	const player_graphic graphic = dead ? player_graphic::Death : player_graphic::Stand;
	const std::string_view suffix = dead ? "dt" : (dungeon ? "as" : "st");
	const uint8_t spriteClass = GetSpriteClass(player._pClass);
	// The bits can be used directly, since `WeaponKindFor` replaces weapons only for casts and
	// death.
	const uint8_t weapon = dead ? WeaponUnarmed : static_cast<uint8_t>(player._pGfxNum & 0xF);
	const std::string path = BuildSheetPath(spriteClass, player._pGfxNum, weapon, suffix);
	if (IsHeadless())
		return std::nullopt;
	OwnedClxSpriteSet &sheet = player._pExtraSheets[slot];
	// The path is the key of the cached sheet: new armour, another weapon or a death changes it
	// and causes a reload. Town and dungeon have a slot each, so moving between them does not push
	// the other sheet out.
	if (player._pExtraSheetPaths[slot].text != path) {
		sheet.reset();
		std::expected<OwnedClxSpriteSet, std::string> loaded = sheetLoader(path, GetPlayerSpriteWidth(spriteClass, graphic, weapon));
		if (!loaded)
			FatalError(loaded.error());
		sheet = std::move(*loaded);
		player._pExtraSheetPaths[slot].text = path;
	}
	const std::optional<ClxSpriteList> list = ListFor(sheet, Direction::South);
	if (!list || list->numSprites() == 0)
		return std::nullopt;
	// A dead hero shows the last frame, the end of the fall. The check above keeps the index from
	// going below 0.
	return (*list)[dead ? list->numSprites() - 1 : 0];
}

std::optional<ClxSprite> GetPlayerOverlayFrameSprite(const Player &player)
{
	if (!player._pOverlayActive || player._pOverlayGraphic >= NumPlayerGraphics)
		return std::nullopt;
	const std::optional<ClxSpriteList> list = ListFor(SheetOf(player, static_cast<player_graphic>(player._pOverlayGraphic)),
	    static_cast<Direction>(player._pOverlayDir));
	if (!list || list->numSprites() == 0)
		return std::nullopt;
	const int frames = std::max<int>(1, player._pOverlayAnimInfo.frameCount);
	// The animation may count more frames than the sheet holds: with 20 counted, 16 in the list
	// and frame 18 due, frame 15 is drawn. Both counts are at least 1 here, so the upper bound
	// never drops below 0.
	const int frame = std::clamp<int>(player._pOverlayAnimInfo.getFrameToUseForRendering(), 0, std::min<int>(frames, list->numSprites()) - 1);
	return (*list)[frame];
}

bool HasNoWeaponGraphic(const Player &player)
{
	return (player._pGfxNum & 0xF) == 0;
}

uint16_t GetPlayerSpriteWidthNow(const Player &player)
{
	const player_graphic graphic = SyncPlrAnim(player);
	// The width of the first frame stands for the whole list. Without sprites, headless or not yet
	// loaded, the class table answers.
	if (!IsHeadless() && player._pAnimInfo.sprites && player._pAnimInfo.sprites->numSprites() > 0)
		return (*player._pAnimInfo.sprites)[0].width();
	return GetPlayerSpriteWidth(GetSpriteClass(player._pClass), graphic, WeaponKindFor(player, graphic));
}

// Does not load the sheet: the player is constant here, so the graphic must have been loaded
// before.
std::optional<ClxSprite> FirstFrameOf(const Player &player, player_graphic graphic, Direction direction)
{
	const std::optional<ClxSpriteList> list = ListFor(SheetOf(player, graphic), direction);
	if (!list || list->numSprites() == 0)
		return std::nullopt;
	return (*list)[0];
}

std::optional<ClxSprite> GetPlayerCurrentSprite(const Player &player)
{
	return player._pPreviewFrame ? player._pPreviewFrame : AnimationFrameSprite(player._pAnimInfo);
}

} // namespace morvellian
