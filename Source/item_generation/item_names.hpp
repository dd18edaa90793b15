#pragma once
// The names an item shows: composed in the current language each time they are asked for, from the
// base row, the unique row, or for a magic item from its affixes, which are found again by replaying the
// random draws of the item's generation from its seed (the game generator is left exactly as it was).
// The stored `name` and `iName` keep the untranslated text of generation. `Item::getName` (declared with
// the item record) is defined here.
#include <optional>
#include <string>

#include "items/item.hpp"
#include "utils/string_or_view.hpp"

namespace morvellian {

/// The display name without affixes: the base name, a book's "Book of" name, an ear's, an oil kind's, a
/// staff's spell name, translated.
[[nodiscard]] StringOrView PlainItemName(const Item &item);
/// The magic name rebuilt from the item's seed under the given rules (`expansionRules`), translated or
/// not; `forcedShortName` chooses the base's full or short name, otherwise the full name is kept while it
/// measures less than 254 pixels. Empty for an item type that takes no affixes.
[[nodiscard]] std::string GetTranslatedItemNameMagical(const Item &item, bool expansionRules, bool translate, std::optional<bool> forcedShortName);

} // namespace morvellian
