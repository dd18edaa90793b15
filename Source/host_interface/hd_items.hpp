#pragma once
// The HD sprites of floor items: hd/items.txt (the game's assets first, then the HD pack) lists clips named
// "item/" + the classic drop animation's name + "/drop" (falling) or "/rest" (lying still), with "_small",
// "_medium" or "_large" after it for gold piles. A falling item follows its classic animation once; a
// resting clip loops at 60 frames per second on the game clock. Game thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/surface.hpp"
#include "level_mesh/hd_sprite_index.hpp"

namespace morvellian {

struct Item;

/// An HD index text: the game's asset `assetName` (source "assets") or else the pack's `packPath` (source
/// `packPath`); false when neither can be read.
bool ReadHdIndexText(std::string_view assetName, const char *packPath, std::string &text, std::string &source);
/// Loads an HD index once the sprite index has settled: its text (`ReadHdIndexText`) goes to `load`; without
/// one the index is unavailable and the log says "HD {kind}: {packPath} is unavailable; {kind} stay classic".
/// True when `state` is then loaded.
bool EnsureHdIndexLoaded(HdSpriteIndexState &state, std::string_view assetName, const char *packPath, std::string_view kind,
    void (*load)(std::string_view text, std::string_view source));

/// Loads hd/items.txt once the sprite index has settled; true when it is loaded with clips.
bool EnsureHdItemsLoaded();
/// Parses an items index, logs its errors under `source` and registers its clips.
void LoadHdItems(std::string_view text, std::string_view source);
/// Loads the index when the HD sprites are requested (once per world frame).
void PrepareHdItems();
/// "item/" + drop name + "/" + "rest" or "drop", then "_" + size when there is one.
[[nodiscard]] std::string ItemClipName(std::string_view dropName, std::string_view size, bool rest);
/// The sized clip, else the plain one: its position in the items index, or -1.
[[nodiscard]] int32_t FindItemClip(std::string_view dropName, std::string_view size, bool rest);
[[nodiscard]] std::string_view ItemSizeClass(bool large, bool small);
/// True when the item was queued in HD (its classic sprite is then not drawn); `position` is the classic
/// sprite's left and bottom, `width` its frame's width.
bool DrawHdItem(const Surface &out, const Item &item, Point position, int32_t width, int32_t light);
/// Forgets the index and its load state (a test's fresh start).
void ResetHdItems();

} // namespace morvellian
