/*
 * Ties sound effect names to numeric ids through one constant table and offers it both ways: the
 * whole list in id order, and a search from a name to its id. A position in the table is the id
 * plus one, because "None" takes position 0 and stands for -1. Both functions read the same array,
 * so nothing has to be loaded first and the order of calls does not matter. An id is also the row
 * number in the effect table that effects.cpp loads, so the order of the names is as much a part
 * of the data as their spelling.
 */
#include "sound/effect_ids.hpp"

#include <array>

namespace morvellian {

namespace {

// The effect names in id order; the name at position k is the id k - 1.
// clang-format off
constexpr std::array<std::string_view, 918> SfxNames {
	"None", "Walk", "ShootBow", "CastSpell", "Swing", "Swing2", "WarriorDeath", "QuestDone", "BarrelExpload",
	"BarrelBreak", "ChestOpen", "DoorClose", "DoorOpen", "ItemAnvilFlip", "ItemAxeFlip", "ItemBloodStoneFlip",
	"ItemBodyPartFlip", "ItemBookFlip", "ItemBowFlip", "ItemCapFlip", "ItemArmorFlip", "ItemLeatherFlip",
	"ItemMushroomFlip", "ItemPotionFlip", "ItemRingFlip", "ItemRockFlip", "ItemScrollFlip", "ItemShieldFlip",
	"ItemSignFlip", "ItemStaffFlip", "ItemSwordFlip", "ItemGold", "ItemAnvil", "ItemAxe", "ItemBloodStone",
	"ItemBodyPart", "ItemBook", "ItemBow", "ItemCap", "GrabItem", "ItemArmor", "ItemLeather", "ItemMushroom",
	"ItemPotion", "ItemRing", "ItemRock", "ItemScroll", "ItemShield", "ItemSign", "ItemStaff", "ItemSword",
	"OperateLever", "OperateShrine", "OperateShrine1", "ReadBook", "Sarcophagus", "MenuMove", "MenuSelect",
	"TriggerTrap", "CastFire", "CastLightning", "CastSkill", "SpellEnd", "CastHealing", "SpellRepair", "SpellAcid",
	"SpellAcid1", "SpellApocalypse", "SpellBloodStar", "SpellBloodStarHit", "SpellBoneSpirit", "SpellBoneSpiritHit",
	"OperateCaldron", "SpellChargedBolt", "SpellDoomSerpents", "SpellLightningHit", "SpellElemental",
	"SpellEtherealize", "SpellFirebolt", "SpellFireHit", "SpellFlameWave", "OperateFountain", "SpellGolem",
	"OperateGoatShrine", "SpellGuardian", "SpellHolyBolt", "SpellInfravision", "SpellInvisibility", "SpellLightning",
	"SpellManaShield", "SpellNova", "SpellPuddle", "SpellResurrect", "SpellStoneCurse", "SpellPortal", "SpellInferno",
	"SpellTrapDisarm", "SpellTeleport", "SpellFireWall", "Derudiv1", "Derudiv2", "Derudiv3", "Derudiv4", "Derudiv5",
	"Derudiv6", "Derudiv7", "Derudiv8", "Derudiv9", "Derudiv10", "Derudiv11", "Derudiv12", "Derudiv13", "Derudiv14",
	"Derudiv15", "Derudiv16", "Derudiv17", "Derudiv18", "Derudiv19", "Derudiv20", "Derudiv21", "Derudiv22", "Derudiv23",
	"Derudiv24", "Derudiv25", "Derudiv26", "Derudiv27", "Derudiv28", "Derudiv29", "Derudiv30", "Derudiv31", "Derudiv32",
	"Derudiv33", "Derudiv34", "Derudiv35", "Derudiv36", "Derudiv37", "Derudiv38", "Derudiv39", "Derudiv40", "Rurozeva1",
	"Rurozeva2", "Rurozeva3", "Rurozeva4", "Rurozeva5", "Rurozeva6", "Rurozeva7", "Rurozeva8", "Rurozeva9",
	"Rurozeva10", "Rurozeva12", "Rurozeva13", "Rurozeva14", "Rurozeva15", "Rurozeva16", "Rurozeva17", "Rurozeva18",
	"Rurozeva19", "Rurozeva20", "Rurozeva21", "Rurozeva22", "Rurozeva23", "Rurozeva24", "Rurozeva25", "Rurozeva26",
	"Rurozeva27", "Rurozeva28", "Rurozeva29", "Rurozeva30", "Rurozeva31", "Rurozeva32", "Rurozeva33", "Rurozeva34",
	"Rurozeva35", "Rurozeva36", "Rurozeva37", "Rurozeva38", "Rurozeva39", "Rurozeva40", "Rurozeva41", "Rurozeva42",
	"Rurozeva43", "Rurozeva44", "Rurozeva45", "Rurozeva46", "Rurozeva47", "Rurozeva48", "Rurozeva49", "Rurozeva50",
	"Rurozeva51", "Rurozeva52", "Rurozeva53", "Rurozeva55", "Rurozeva56", "Cow1", "Cow2", "WoundedTownsmanOld",
	"Zazozud1", "Zazozud2", "Zazozud3", "Zazozud4", "Zazozud5", "Zazozud6", "Zazozud7", "Zazozud8", "Zazozud9",
	"Zazozud10", "Zazozud11", "Zazozud12", "Zazozud13", "Zazozud14", "Zazozud15", "Zazozud16", "Zazozud17", "Zazozud18",
	"Zazozud19", "Zazozud20", "Zazozud21", "Zazozud22", "Zazozud23", "Zazozud24", "Zazozud25", "Zazozud26", "Zazozud27",
	"Zazozud28", "Zazozud29", "Zazozud30", "Zazozud31", "Zazozud32", "Zazozud33", "Zazozud34", "Zazozud35", "Viraz1",
	"Viraz2", "Viraz3", "Viraz4", "Viraz5", "Viraz6", "Viraz7", "Viraz8", "Viraz9", "Viraz10", "Viraz11", "Viraz12",
	"Viraz13", "Viraz14", "Viraz15", "Viraz16", "Viraz17", "Viraz18", "Viraz19", "Viraz20", "Viraz21", "Viraz22",
	"Viraz23", "Viraz24", "Viraz25", "Viraz26", "Viraz27", "Viraz28", "Viraz29", "Viraz30", "Viraz31", "Viraz32",
	"Viraz33", "Viraz34", "Viraz35", "Viraz36", "Viraz37", "Viraz38", "Viraz39", "Viraz40", "Viraz41", "Viraz42",
	"Viraz43", "Viraz44", "Viraz45", "Viraz46", "Viraz47", "Vazo1", "Vazo2", "Vazo3", "Vazo4", "Vazo5", "Vazo6",
	"Vazo7", "Vazo8", "Vazo9", "Vazo10", "Vazo11", "Vazo12", "Vazo13", "Vazo14", "Vazo15", "Vazo16", "Vazo17", "Vazo18",
	"Vazo19", "Vazo20", "Vazo21", "Vazo22", "Vazo23", "Vazo24", "Vazo25", "Vazo26", "Vazo27", "Vazo28", "Vazo29",
	"Vazo30", "Vazo31", "Vazo32", "Vazo33", "Vazo34", "Vazo35", "Vazo36", "Vazo37", "Vazo38", "Vazo39", "Vazo40",
	"Vazo41", "Vazo42", "Vazo43", "Zozudad0", "Zozudad1", "Zozudad2", "Zozudad3", "Zozudad4", "Zozudad5", "Zozudad6",
	"Zozudad7", "Voru0", "Voru1", "Voru2", "Voru3", "Voru4", "Voru5", "Voru6", "Voru7", "Voru8", "Voru9", "Voru10",
	"Voru11", "Voru12", "Voru13", "Voru14", "Voru15", "Voru16", "Voru17", "Voru18", "Voru19", "Voru20", "Voru21",
	"Voru22", "Voru23", "Voru24", "Voru25", "Voru26", "Voru27", "Voru28", "Voru29", "Voru30", "Voru31", "Voru33",
	"Voru34", "Voru35", "Voru36", "Voru37", "Voru38", "Redez0", "Redez1", "Redez2", "Redez3", "Redez4", "Redez5",
	"Redez6", "Redez7", "Redez8", "Redez9", "Redez10", "Redez11", "Redez12", "Redez13", "Redez14", "Redez15", "Redez16",
	"Redez17", "Redez18", "Redez19", "Redez20", "Redez21", "Redez22", "Redez23", "Redez24", "Redez25", "Redez26",
	"Redez27", "Redez28", "Redez29", "Redez30", "Redez31", "Redez32", "Redez33", "Redez34", "Redez35", "Redez36",
	"Redez37", "Redez38", "Redez39", "Redez40", "Redez41", "Redez43", "Redez44", "Redez45", "Riziv1", "Riziv2",
	"Riziv3", "Riziv4", "Riziv5", "Riziv6", "Riziv7", "Riziv8", "Riziv9", "Riziv10", "Riziv11", "Riziv12", "Riziv13",
	"Riziv14", "Riziv15", "Riziv16", "Riziv17", "Riziv18", "Riziv19", "Riziv20", "Riziv21", "Riziv22", "Riziv23",
	"Riziv24", "Riziv25", "Riziv26", "Riziv27", "Riziv28", "Riziv29", "Riziv30", "Riziv31", "Riziv32", "Riziv33",
	"Riziv34", "Riziv35", "Riziv36", "Riziv37", "Riziv38", "Riziv39", "Riziv40", "Riziv41", "Riziv42", "Riziv43",
	"Riziv44", "Riziv45", "Riziv46", "Riziv47", "Riziv48", "Riziv49", "Riziv50", "WoundedTownsman", "Sorceror1",
	"Sorceror2", "Sorceror3", "Sorceror4", "Sorceror5", "Sorceror6", "Sorceror7", "Sorceror8", "Sorceror9",
	"Sorceror10", "Sorceror11", "Sorceror12", "Sorceror13", "Sorceror14", "Sorceror15", "Sorceror16", "Sorceror17",
	"Sorceror18", "Sorceror19", "Sorceror20", "Sorceror21", "Sorceror22", "Sorceror23", "Sorceror24", "Sorceror25",
	"Sorceror26", "Sorceror27", "Sorceror28", "Sorceror29", "Sorceror30", "Sorceror31", "Sorceror32", "Sorceror33",
	"Sorceror34", "Sorceror35", "Sorceror36", "Sorceror37", "Sorceror38", "Sorceror39", "Sorceror40", "Sorceror41",
	"Sorceror42", "Sorceror43", "Sorceror44", "Sorceror45", "Sorceror46", "Sorceror47", "Sorceror48", "Sorceror49",
	"Sorceror50", "Sorceror51", "Sorceror52", "Sorceror53", "Sorceror54", "Sorceror55", "Sorceror56", "Sorceror57",
	"Sorceror58", "Sorceror59", "Sorceror60", "Sorceror61", "Sorceror62", "Sorceror63", "Sorceror64", "Sorceror65",
	"Sorceror66", "Sorceror67", "Sorceror68", "Sorceror69", "Sorceror69b", "Sorceror70", "Sorceror71", "Sorceror72",
	"Sorceror73", "Sorceror74", "Sorceror75", "Sorceror76", "Sorceror77", "Sorceror78", "Sorceror79", "Sorceror80",
	"Sorceror81", "Sorceror82", "Sorceror83", "Sorceror84", "Sorceror85", "Sorceror86", "Sorceror87", "Sorceror88",
	"Sorceror89", "Sorceror90", "Sorceror91", "Sorceror92", "Sorceror93", "Sorceror94", "Sorceror95", "Sorceror96",
	"Sorceror97", "Sorceror98", "Sorceror99", "Sorceror100", "Sorceror101", "Sorceror102", "Rogue1", "Rogue2", "Rogue3",
	"Rogue4", "Rogue5", "Rogue6", "Rogue7", "Rogue8", "Rogue9", "Rogue10", "Rogue11", "Rogue12", "Rogue13", "Rogue14",
	"Rogue15", "Rogue16", "Rogue17", "Rogue18", "Rogue19", "Rogue20", "Rogue21", "Rogue22", "Rogue23", "Rogue24",
	"Rogue25", "Rogue26", "Rogue27", "Rogue28", "Rogue29", "Rogue30", "Rogue31", "Rogue32", "Rogue33", "Rogue34",
	"Rogue35", "Rogue36", "Rogue37", "Rogue38", "Rogue39", "Rogue40", "Rogue41", "Rogue42", "Rogue43", "Rogue44",
	"Rogue45", "Rogue46", "Rogue47", "Rogue48", "Rogue49", "Rogue50", "Rogue51", "Rogue52", "Rogue53", "Rogue54",
	"Rogue55", "Rogue56", "Rogue57", "Rogue58", "Rogue59", "Rogue60", "Rogue61", "Rogue62", "Rogue63", "Rogue64",
	"Rogue65", "Rogue66", "Rogue67", "Rogue68", "Rogue69", "Rogue69b", "Rogue70", "Rogue71", "Rogue72", "Rogue73",
	"Rogue74", "Rogue75", "Rogue76", "Rogue77", "Rogue78", "Rogue79", "Rogue80", "Rogue81", "Rogue82", "Rogue83",
	"Rogue84", "Rogue85", "Rogue86", "Rogue87", "Rogue88", "Rogue89", "Rogue90", "Rogue91", "Rogue92", "Rogue93",
	"Rogue94", "Rogue95", "Rogue96", "Rogue97", "Rogue98", "Rogue99", "Rogue100", "Rogue101", "Rogue102", "Warrior1",
	"Warrior2", "Warrior3", "Warrior4", "Warrior5", "Warrior6", "Warrior7", "Warrior8", "Warrior9", "Warrior10",
	"Warrior11", "Warrior12", "Warrior13", "Warrior14", "Warrior14b", "Warrior14c", "Warrior15", "Warrior15b",
	"Warrior15c", "Warrior16", "Warrior16b", "Warrior16c", "Warrior17", "Warrior18", "Warrior19", "Warrior20",
	"Warrior21", "Warrior22", "Warrior23", "Warrior24", "Warrior25", "Warrior26", "Warrior27", "Warrior28", "Warrior29",
	"Warrior30", "Warrior31", "Warrior32", "Warrior33", "Warrior34", "Warrior35", "Warrior36", "Warrior37", "Warrior38",
	"Warrior39", "Warrior40", "Warrior41", "Warrior42", "Warrior43", "Warrior44", "Warrior45", "Warrior46", "Warrior47",
	"Warrior48", "Warrior49", "Warrior50", "Warrior51", "Warrior52", "Warrior53", "Warrior54", "Warrior55", "Warrior56",
	"Warrior57", "Warrior58", "Warrior59", "Warrior60", "Warrior61", "Warrior62", "Warrior63", "Warrior64", "Warrior65",
	"Warrior66", "Warrior67", "Warrior68", "Warrior69", "Warrior69b", "Warrior70", "Warrior71", "Warrior72",
	"Warrior73", "Warrior74", "Warrior75", "Warrior76", "Warrior77", "Warrior78", "Warrior79", "Warrior80", "Warrior81",
	"Warrior82", "Warrior83", "Warrior84", "Warrior85", "Warrior86", "Warrior87", "Warrior88", "Warrior89", "Warrior90",
	"Warrior91", "Warrior92", "Warrior93", "Warrior94", "Warrior95", "Warrior96b", "Warrior97", "Warrior98",
	"Warrior99", "Warrior100", "Warrior101", "Warrior102", "Narrator1", "Narrator2", "Narrator3", "Narrator4",
	"Narrator5", "Narrator6", "Narrator7", "Narrator8", "Narrator9", "VhorakGreeting", "ButcherGreeting", "Vodirev1",
	"Vodirev2", "Vodirev3", "Vodirev4", "Zivuravar1", "Zivuravar2", "Zivuravar3", "VadavazGreeting", "VezuduGreeting",
	"Dezozidov1", "Dezozidov2", "Dezozidov3", "Warlord", "Duve1", "Duve2", "VhorakDeath", "ShootBow2",
	"ShootFireballBow", "PodExpload", "PodPop", "UrnExpload", "UrnBreak", "BigExplosion", "SpellLightningWall", "Pig",
	"Monk1", "Monk8", "Monk9", "Monk10", "Monk11", "Monk12", "Monk13", "Monk14", "Monk15", "Monk16", "Monk24", "Monk27",
	"Monk29", "Monk34", "Monk35", "Monk43", "Monk46", "Monk49", "Monk50", "Monk52", "Monk54", "Monk55", "Monk56",
	"Monk61", "Monk62", "Monk68", "Monk69", "Monk69b", "Monk70", "Monk71", "Monk79", "Monk80", "Monk82", "Monk83",
	"Monk87", "Monk88", "Monk89", "Monk91", "Monk92", "Monk94", "Monk95", "Monk96", "Monk97", "Monk98", "Monk99",
	"Farmer1", "Farmer2", "Farmer2a", "Farmer3", "Farmer4", "Farmer5", "Farmer6", "Farmer7", "Farmer8", "Farmer9",
	"Dovur1", "Dovur2", "Dovur3", "Dovur4", "Defiler1", "Defiler2", "Defiler3", "Defiler4", "Defiler8", "Defiler6",
	"Defiler7", "DaRazo1", "DaRazo2", "DaRazo3", "DaRazo4", "DaRazo5", "DaRazo6", "NarratorAM3", "CompleteNut1",
	"CompleteNut2", "CompleteNut3", "CompleteNut4", "CompleteNut4a", "CompleteNut5", "CompleteNut6", "CompleteNut7",
	"CompleteNut8", "CompleteNut9", "CompleteNut10", "CompleteNut11", "CompleteNut12", "NarratorAM6", "NarratorAM7",
	"NarratorAM8", "NarratorAM5", "NarratorAM9", "NarratorAM4", "CryptDoorOpen", "CryptDoorClose",
	"AccessibilityWeapon", "AccessibilityArmor", "AccessibilityGold", "AccessibilityPotion", "AccessibilityScroll",
	"AccessibilityChest", "AccessibilityDoor", "AccessibilityStairs", "AccessibilityMonster", "AccessibilityInteract",
};
// clang-format on

} // namespace

// To get the name of an id, read element id + 1: id 3 is element 4, "Swing", and id -1 is element
// 0, "None". The ids run from -1 to 916, and a caller must check that range first, since indexing
// a span is not checked. The number at the end of a name says nothing about its id or its distance
// from another name: "Rurozeva10" is followed directly by "Rurozeva12", and "Defiler8" stands
// between "Defiler4" and "Defiler6".
std::span<const std::string_view> SfxIdNames()
{
	// The view covers the array itself without a copy, and the array lives as long as the program,
	// so callers may keep the span and the names. The array's size is written out: a name too many
	// does not compile, but a name too few leaves an empty one at the end without any message, so
	// change the number together with the list. A name inserted in the middle raises the id of
	// each name after it, while effects.cpp holds plain numbers, such as 51 for "OperateShrine",
	// that would then mean another effect.
	return SfxNames;
}

// Test whether the result holds a value, not whether the id is negative: "None" is a valid name
// and gives -1. The search knows only the names, not the loaded effect table, so an id found here
// can still have no record when that table has fewer rows; GetEffectRecord then returns null. No
// random variant is chosen here either: "Swing" gives 3 each time, and it is PlaySfx that may turn
// 3 into 4, which is "Swing2".
std::expected<int16_t, std::string_view> ParseSoundEffectName(std::string_view name)
{
	// The scan starts at the front, so if a name stood in the table twice, the lower id would be
	// returned and the higher one could not be reached by name. An unknown name costs a comparison
	// with all 918 entries, which suits reading data tables; code that needs the same id often
	// does better to keep the result.
	for (std::size_t i = 0; i < SfxNames.size(); ++i) {
		// The whole text must be equal, including case: "swing" is not found, "Swing" and "Swing2"
		// are told apart, and so are "Sorceror69" and "Sorceror69b". Spaces around the name are
		// not trimmed, so the caller has to pass the bare field. The position is made a signed int
		// before 1 is taken off, so that position 0 becomes -1 directly instead of wrapping around
		// as an unsigned number; position 52 gives 51. The largest id, 916, fits easily into 16
		// bits.
		if (SfxNames[i] == name)
			return static_cast<int16_t>(static_cast<int>(i) - 1);
	}
	// Reached only when no entry matched. The error is a view of a string literal, so it stays
	// valid after the return and needs no owner. It does not contain the name that was looked up,
	// so a caller that reports the failure has to add the name and its place in the data itself.
	// The text ends with a period, unlike the one ParseSoundEffectFlag returns in effects.cpp, so
	// the two do not compare equal.
	return std::unexpected(std::string_view { "Unknown enum value." });
}

} // namespace morvellian
