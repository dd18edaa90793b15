#pragma once
// The players' sprite sheets and animations: the sheet path of every player graphic by class, armour
// weight and weapon kind, loading sheets on demand (one list per direction) and freeing them, the frame
// counts and speeds of each graphic, starting an animation with the preview credit, the graphic of each
// mode, and the preview, overlay and portrait frames that menus, the world view and the host draw.
//
// A sheet "plrgfx\<class folder>\<c><a><w>\<c><a><w><suffix>" is read as a classic ".cl2" file through the
// sheet loader, which tests replace with a recording one; its colours go through the sheet's own ".trn" and
// then the class's translation when those exist. A headless game loads no sheets.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "render/clx_sprite.hpp"
#include "players/player.hpp"
#include "render/colour_translation.hpp"

namespace morvellian {

/// Reads a sheet: `path` without extension, every frame `frameWidth` pixels wide.
using PlayerSheetLoader = std::expected<OwnedClxSpriteSet, std::string> (*)(std::string_view path, uint16_t frameWidth);
/// Installs the loader (null: the built-in one, which reads path + ".cl2"); returns the previous one.
PlayerSheetLoader SetPlayerSheetLoader(PlayerSheetLoader loader);
/// Whether an asset exists (the bard and barbarian reference sheets, the translation tables); tests
/// replace it with their own (null: the asset layer).
using PlayerAssetProbe = bool (*)(std::string_view path);
PlayerAssetProbe SetPlayerAssetProbe(PlayerAssetProbe probe);

/// The colour translation of the player's class: "plrgfx\" + the class's translation name + ".trn"
/// (a class without a name looks for "plrgfx\.trn"); none when the file is missing or short.
[[nodiscard]] std::optional<ColourTranslation> LoadClassTrn(const Player &player);

/// The class whose sprites the class uses: class 4 its own only with "plrgfx\bard\bha\bhaas.clx", else
/// class 1; class 5 its own only with "plrgfx\barbarian\cha\chaas.clx", else class 0.
[[nodiscard]] uint8_t GetSpriteClass(uint8_t playerClass);
[[nodiscard]] bool HasOwnBardSprites();
/// The frame width of a graphic from the class's sprite table (the bow's for attacks with weapon kind 4).
[[nodiscard]] uint16_t GetPlayerSpriteWidth(uint8_t spriteClass, player_graphic graphic, uint8_t weaponKind);
/// The sheet path of a graphic without extension, or none for a graphic the level does not load (attack
/// and hit in the town, block in the town or without blocking).
[[nodiscard]] std::optional<std::string> PlayerGraphicPath(const Player &player, player_graphic graphic);

void LoadPlayerGraphic(Player &player, player_graphic graphic);
/// Frees the sheets, then loads the death sheet alone for a dead-looking hero in the dungeon (unarmed),
/// else every other graphic.
void LoadAllPlayerGraphics(Player &player);
/// Releases the nine sheets; the two preview sheets of the menus too once the game has ended.
void FreePlayerGraphics(Player &player, bool gameEnded = false);

void StartPlayerAnimation(Player &player, player_graphic graphic, Direction direction, AnimationFlags flags, int8_t skippedFrames,
    int8_t distributeBeforeFrame);
/// The graphic of the player's mode (the executed spell's for casts).
[[nodiscard]] player_graphic SyncPlrAnim(const Player &player);
/// Points the animation at the mode's sheet in the facing (the stand sheet when that one is missing).
void SyncPlayerSprites(Player &player);
/// The sprite of the player's current pose: the preview frame while one is set, else the frame its
/// animation shows now; none without sprites.
[[nodiscard]] std::optional<ClxSprite> GetPlayerCurrentSprite(const Player &player);
/// The graphic of a spell: fire, lightning or magic by its magic type.
[[nodiscard]] player_graphic GetSpellGraphic(SpellID spell);

/// The first standing frame (or the last death frame) for menus and the host, cached per town and dungeon.
[[nodiscard]] std::optional<ClxSprite> GetPlayerPreviewSprite(Player &player);
/// The overlay animation's frame to draw now, none when no overlay runs or its sheet is not loaded.
[[nodiscard]] std::optional<ClxSprite> GetPlayerOverlayFrameSprite(const Player &player);
[[nodiscard]] bool HasNoWeaponGraphic(const Player &player);
/// The width of the player's current sprites (headless: from the class table).
[[nodiscard]] uint16_t GetPlayerSpriteWidthNow(const Player &player);
/// The first frame of a graphic in a direction, none when its sheet is not loaded.
[[nodiscard]] std::optional<ClxSprite> FirstFrameOf(const Player &player, player_graphic graphic, Direction direction);

} // namespace morvellian
