/*
 * Turns an object into the name shown to the player, translated at the moment of the call. Doors
 * are answered first from their state; the other types go through one switch, where a few also
 * need a parameter of the object or the current set level. The two tables are indexed by object
 * parameters that are range-checked first, so a bad value gives an empty name instead of a read
 * outside the table.
 */
#include "objects/object_names.hpp"

#include <fmt/format.h>

#include "levels/level_grids.hpp"
#include "objects/doors.hpp"
#include "text/translate.hpp"

namespace morvellian {

// The position is the shrine kind, so entries must keep their order. The adjective does not
// identify the kind: "Magical" stands at both 4 and 11.
const std::array<std::string_view, 34> ShrineAdjectives { "Mysterious", "Hidden", "Gloomy", "Weird", "Magical", "Stone", "Religious", "Enchanted",
	"Thaumaturgic", "Fascinating", "Cryptic", "Magical", "Eldritch", "Eerie", "Divine", "Holy", "Sacred", "Spiritual", "Spooky", "Abandoned",
	"Creepy", "Quiet", "Secluded", "Ornate", "Glimmering", "Tainted", "Oily", "Glowing", "Mendicant's", "Sparkling", "Town", "Shimmering", "Solar",
	"Murphy's" };

// The position is the book's `param3`. The English text is also what goes to `TranslateText`, so a
// reworded title needs its translations to follow.
const std::array<std::string_view, 16> BookTitles { "The Great Conflict", "The Wages of Sin are War", "The Tale of the Horadrim", "The Dark Exile",
	"The Sin War", "The Binding of the Three", "The Realms Beyond", "Tale of the Three", "The Black King", "Journal: The Ensorcellment",
	"Journal: The Meeting", "Journal: The Tirade", "Journal: His Power Grows", "Journal: VAK-TUUL", "Journal: The End", "A Spellbook" };

namespace {

StringOrView Named(std::string_view name)
{
	return TranslateText(name);
}

} // namespace

StringOrView GetObjectName(const DungeonObject &object)
{
	// Each branch returns, so a door never reaches the switch on types below; a state other than
	// 0, 1 or 2 has no name.
	if (IsDoorType(object.type)) {
		switch (object.param4) {
		case 0: return Named("Closed Door");
		case 1: return Named("Open Door");
		case 2: return Named("Blocked Door");
		default: return {};
		}
	}
	switch (object.type) {
	case OBJ_LEVER:
	case OBJ_FLAMELVR:
	case OBJ_L5LEVER: return Named("Lever");
	// A trapped chest shares its name with the plain one, so the name does not give the trap away.
	// Exploding barrels, pods and urns below do the same.
	case OBJ_CHEST1:
	case OBJ_TCHEST1: return Named("Small Chest");
	case OBJ_CHEST2:
	case OBJ_TCHEST2: return Named("Chest");
	case OBJ_CHEST3:
	case OBJ_TCHEST3:
	case OBJ_SIGNCHEST: return Named("Large Chest");
	case OBJ_CRUX1:
	case OBJ_CRUX2:
	case OBJ_CRUX3: return Named("Crucified Skeleton");
	// This book is named after the set level it lies on; elsewhere its name is empty.
	case OBJ_BOOK2L:
		if (OnSetLevel && SetLevelId == SL_BONECHAMB)
			return Named("Ancient Tome");
		if (OnSetLevel && SetLevelId == SL_VILEBETRAYER)
			return Named("Book of Vileness");
		return {};
	case OBJ_SWITCHSKL: return Named("Skull Lever");
	case OBJ_BOOK2R: return Named("Mythical Book");
	case OBJ_SARC:
	case OBJ_L5SARC: return Named("Sarcophagus");
	case OBJ_BOOKSHELF: return Named("Bookshelf");
	case OBJ_BARREL:
	case OBJ_BARRELEX: return Named("Barrel");
	case OBJ_SHRINEL:
	case OBJ_SHRINER:
		if (object.param1 < 0 || static_cast<std::size_t>(object.param1) >= ShrineAdjectives.size())
			return {};
		// Pattern and adjective are translated separately, which lets a language move the
		// adjective; `param1` 2 gives "Gloomy Shrine" in English. The pattern is known only at run
		// time, hence `fmt::runtime`.
		return fmt::format(fmt::runtime(TranslateText("{:s} Shrine")), TranslateText(ShrineAdjectives[static_cast<std::size_t>(object.param1)]));
	case OBJ_SKELBOOK: return Named("Skeleton Tome");
	case OBJ_BOOKCASEL:
	case OBJ_BOOKCASER: return Named("Bookcase");
	case OBJ_BOOKSTAND: return Named("Library Book");
	case OBJ_BLOODFTN: return Named("Blood Fountain");
	case OBJ_DECAP: return Named("Decapitated Body");
	case OBJ_BLINDBOOK: return Named("Book of the Blind");
	case OBJ_BLOODBOOK: return Named("Book of Blood");
	case OBJ_PEDESTAL: return Named("Pedestal of Blood");
	case OBJ_PURIFYINGFTN: return Named("Purifying Spring");
	case OBJ_ARMORSTAND:
	case OBJ_WARARMOR: return Named("Armor");
	case OBJ_GOATSHRINE: return Named("Goat Shrine");
	case OBJ_CAULDRON: return Named("Cauldron");
	case OBJ_MURKYFTN: return Named("Murky Pool");
	case OBJ_TEARFTN: return Named("Fountain of Tears");
	case OBJ_STORYBOOK:
	case OBJ_L5BOOKS:
		if (object.param3 < 0 || static_cast<std::size_t>(object.param3) >= BookTitles.size())
			return {};
		return Named(BookTitles[static_cast<std::size_t>(object.param3)]);
	case OBJ_STEELTOME: return Named("Steel Tome");
	case OBJ_WARWEAP:
	case OBJ_WEAPONRACK: return Named("Weapon Rack");
	case OBJ_MUSHPATCH: return Named("Mushroom Patch");
	case OBJ_LAZSTAND: return Named("Vile Stand");
	case OBJ_SLAINHERO: return Named("Slain Hero");
	case OBJ_POD:
	case OBJ_PODEX: return Named("Pod");
	case OBJ_URN:
	case OBJ_URNEX: return Named("Urn");
	default: return {};
	}
}

} // namespace morvellian
