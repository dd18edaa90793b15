#pragma once
// What the player is told about an item: its name (or coin count) and colour in the info box, the detail
// lines of identified and unidentified items (damage or armour with durability, charges, the texts of its
// powers, requirements, usage hints and the effects of potions, oils and runes), and the unique item
// box. Every text is translated when it is composed; nothing is cached, so a change of language shows at
// once. Detail lines go to the floating info text while the gameplay option "Floating Item Info Box" is
// on, else to the info text; lines are joined with line feeds.
#include <optional>
#include <string>
#include <string_view>

#include "engine/surface.hpp"
#include "items/item.hpp"
#include "render/clx_sprite.hpp"
#include "utils/string_or_view.hpp"

namespace morvellian {

/// Set while the details of an identified unique are shown (cleared by the hover update and the level
/// set-up); the unique box then draws `UniqueInfoItem`.
extern bool ShowUniqueItemInfo;
extern Item UniqueInfoItem;

/// Appends a line to the info text (or the floating info text).
void AddInfoLine(std::string_view line, bool floating);
void AddInfoLineFromString(std::string line, bool floating);
/// Appends a detail line where the floating-box option sends it.
void AddItemDetailLine(std::string_view line);

/// The info text := the item's name (the coin count for gold) and the info colour by quality.
void SetItemInfoText(const Item &item);
void AddIdentifiedItemInfo(const Item &item);
void AddUnidentifiedItemInfo(const Item &item);
/// The usage lines, then the requirement line.
void AddItemRequirementsInfo(const Item &item);
void AddItemUsageInfo(const Item &item);
/// The effect lines of a potion, elixir, oil, rune or arena potion.
void AddItemEffectInfo(item_misc_id miscId);
/// The text of one power as the item's current values show it.
[[nodiscard]] StringOrView ItemPowerText(item_effect_type power, const Item &item);

/// The unique item box, drawn by the panels while `ShowUniqueItemInfo` is set, over its background (the
/// text box art) when one is given.
void DrawUniqueItemInfo(const Surface &out, std::optional<ClxSprite> background = std::nullopt);
/// Where the box's frame stands for the current panels (its top-left corner).
[[nodiscard]] Point UniqueInfoBoxPosition();

} // namespace morvellian
