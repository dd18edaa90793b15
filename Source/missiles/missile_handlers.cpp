/*
 * Connects the handler ids of the missile table to the functions that carry them out. Two arrays,
 * one for creation and one for the per-tick step, are indexed by the numeric value of their enum
 * and filled once by lambdas that run as the arrays are initialised. The two Run functions are the
 * guarded way in: they turn an id into an index, check it against the array and call the entry if
 * there is one. The arrays are shared, writable state, so a replaced entry affects later calls
 * until it is put back.
 */
#include "missiles/missile_handlers.hpp"

#include "missiles/missile_add_handlers.hpp"
#include "missiles/missile_process_handlers.hpp"
#include "missiles/town_portals.hpp"

namespace morvellian {

// The array size has to match the enum. This holds while the named enumerator is the last one with
// value 73. Inserting another before it moves that value and stops the build, until the sizes here
// and in the header are raised and the new id gets its own set line.
static_assert(static_cast<std::size_t>(MissileAddFn::AddVhorakApocalypse) + 1 == 74);
// The same guard for the per-tick ids: the last one has value 45, which makes 46 entries including
// the empty one for None.
static_assert(static_cast<std::size_t>(MissileProcessFn::ProcessRedPortal) + 1 == 46);

// The array is not const, because entries may be replaced while the program runs. Its initialiser
// is a lambda that is called on the spot, which lets the entries be written by id instead of by
// position.
std::array<MissileAddHandler, 74> MissileAddHandlers = [] {
	// The empty braces set every entry to null. An id without a set line therefore stays null and
	// is skipped by RunMissileAddHandler; without the braces it would hold an indeterminate
	// pointer that the null test could not catch.
	std::array<MissileAddHandler, 74> table {};
	// The id chooses the slot, so the order of the lines below has no effect, and a second line
	// for the same id would replace the first. The parameter type also makes the compiler refuse a
	// function with the signature of a per-tick handler.
	const auto set = [&](MissileAddFn id, MissileAddHandler handler) { table[static_cast<std::size_t>(id)] = handler; };
	set(MissileAddFn::AddOpenNest, AddOpenNest);
	set(MissileAddFn::AddRuneOfFire, AddRuneOfFire);
	set(MissileAddFn::AddRuneOfLight, AddRuneOfLight);
	set(MissileAddFn::AddRuneOfNova, AddRuneOfNova);
	set(MissileAddFn::AddRuneOfImmolation, AddRuneOfImmolation);
	set(MissileAddFn::AddRuneOfStone, AddRuneOfStone);
	set(MissileAddFn::AddReflect, AddReflect);
	set(MissileAddFn::AddBerserk, AddBerserk);
	set(MissileAddFn::AddHorkSpawn, AddHorkSpawn);
	set(MissileAddFn::AddJester, AddJester);
	set(MissileAddFn::AddStealPotions, AddStealPotions);
	set(MissileAddFn::AddStealMana, AddStealMana);
	set(MissileAddFn::AddSpectralArrow, AddSpectralArrow);
	set(MissileAddFn::AddWarp, AddWarp);
	set(MissileAddFn::AddLightningWall, AddLightningWall);
	set(MissileAddFn::AddBigExplosion, AddBigExplosion);
	set(MissileAddFn::AddImmolation, AddImmolation);
	set(MissileAddFn::AddLightningBow, AddLightningBow);
	set(MissileAddFn::AddMana, AddMana);
	set(MissileAddFn::AddMagi, AddMagi);
	set(MissileAddFn::AddRingOfFire, AddRingOfFire);
	set(MissileAddFn::AddSearch, AddSearch);
	set(MissileAddFn::AddChargedBoltBow, AddChargedBoltBow);
	set(MissileAddFn::AddElementalArrow, AddElementalArrow);
	set(MissileAddFn::AddArrow, AddArrow);
	set(MissileAddFn::AddPhasing, AddPhasing);
	set(MissileAddFn::AddFirebolt, AddFirebolt);
	set(MissileAddFn::AddMagmaBall, AddMagmaBall);
	set(MissileAddFn::AddTeleport, AddTeleport);
	set(MissileAddFn::AddNovaBall, AddNovaBall);
	set(MissileAddFn::AddFireWall, AddFireWall);
	set(MissileAddFn::AddFireball, AddFireball);
	set(MissileAddFn::AddLightningControl, AddLightningControl);
	set(MissileAddFn::AddLightning, AddLightning);
	set(MissileAddFn::AddMissileExplosion, AddMissileExplosion);
	set(MissileAddFn::AddWeaponExplosion, AddWeaponExplosion);
	set(MissileAddFn::AddTownPortal, AddTownPortal);
	set(MissileAddFn::AddFlashBottom, AddFlashBottom);
	set(MissileAddFn::AddFlashTop, AddFlashTop);
	set(MissileAddFn::AddManaShield, AddManaShield);
	set(MissileAddFn::AddFlameWave, AddFlameWave);
	set(MissileAddFn::AddGuardian, AddGuardian);
	set(MissileAddFn::AddChainLightning, AddChainLightning);
	set(MissileAddFn::AddRhino, AddRhino);
	set(MissileAddFn::AddGenericMagicMissile, AddGenericMagicMissile);
	set(MissileAddFn::AddAcid, AddAcid);
	set(MissileAddFn::AddAcidPuddle, AddAcidPuddle);
	set(MissileAddFn::AddStoneCurse, AddStoneCurse);
	set(MissileAddFn::AddGolem, AddGolem);
	set(MissileAddFn::AddApocalypseBoom, AddApocalypseBoom);
	set(MissileAddFn::AddHealing, AddHealing);
	set(MissileAddFn::AddHealOther, AddHealOther);
	set(MissileAddFn::AddElemental, AddElemental);
	set(MissileAddFn::AddIdentify, AddIdentify);
	set(MissileAddFn::AddWallControl, AddWallControl);
	set(MissileAddFn::AddInfravision, AddInfravision);
	set(MissileAddFn::AddFlameWaveControl, AddFlameWaveControl);
	set(MissileAddFn::AddNova, AddNova);
	set(MissileAddFn::AddRage, AddRage);
	set(MissileAddFn::AddItemRepair, AddItemRepair);
	set(MissileAddFn::AddStaffRecharge, AddStaffRecharge);
	set(MissileAddFn::AddTrapDisarm, AddTrapDisarm);
	set(MissileAddFn::AddApocalypse, AddApocalypse);
	set(MissileAddFn::AddInferno, AddInferno);
	set(MissileAddFn::AddInfernoControl, AddInfernoControl);
	set(MissileAddFn::AddChargedBolt, AddChargedBolt);
	set(MissileAddFn::AddHolyBolt, AddHolyBolt);
	set(MissileAddFn::AddResurrect, AddResurrect);
	set(MissileAddFn::AddResurrectBeam, AddResurrectBeam);
	set(MissileAddFn::AddTelekinesis, AddTelekinesis);
	set(MissileAddFn::AddBoneSpirit, AddBoneSpirit);
	set(MissileAddFn::AddRedPortal, AddRedPortal);
	set(MissileAddFn::AddVhorakApocalypse, AddVhorakApocalypse);
	return table;
}();

// Built like the creation table but indexed by a different enum. The two numberings are
// independent, so an index from one table must not be used with the other.
std::array<MissileProcessHandler, 46> MissileProcessHandlers = [] {
	std::array<MissileProcessHandler, 46> table {};
	// Accepts only functions that take a missile alone, so a creation handler listed here by
	// mistake does not compile.
	const auto set = [&](MissileProcessFn id, MissileProcessHandler handler) { table[static_cast<std::size_t>(id)] = handler; };
	set(MissileProcessFn::ProcessElementalArrow, ProcessElementalArrow);
	set(MissileProcessFn::ProcessArrow, ProcessArrow);
	set(MissileProcessFn::ProcessGenericProjectile, ProcessGenericProjectile);
	set(MissileProcessFn::ProcessNovaBall, ProcessNovaBall);
	set(MissileProcessFn::ProcessAcidPuddle, ProcessAcidPuddle);
	set(MissileProcessFn::ProcessFireWall, ProcessFireWall);
	set(MissileProcessFn::ProcessFireball, ProcessFireball);
	set(MissileProcessFn::ProcessHorkSpawn, ProcessHorkSpawn);
	set(MissileProcessFn::ProcessRune, ProcessRune);
	set(MissileProcessFn::ProcessLightningWall, ProcessLightningWall);
	set(MissileProcessFn::ProcessBigExplosion, ProcessBigExplosion);
	set(MissileProcessFn::ProcessLightningBow, ProcessLightningBow);
	set(MissileProcessFn::ProcessRingOfFire, ProcessRingOfFire);
	set(MissileProcessFn::ProcessSearch, ProcessSearch);
	set(MissileProcessFn::ProcessImmolation, ProcessImmolation);
	set(MissileProcessFn::ProcessSpectralArrow, ProcessSpectralArrow);
	set(MissileProcessFn::ProcessLightningControl, ProcessLightningControl);
	set(MissileProcessFn::ProcessLightning, ProcessLightning);
	set(MissileProcessFn::ProcessTownPortal, ProcessTownPortal);
	set(MissileProcessFn::ProcessFlashBottom, ProcessFlashBottom);
	set(MissileProcessFn::ProcessFlashTop, ProcessFlashTop);
	set(MissileProcessFn::ProcessFlameWave, ProcessFlameWave);
	set(MissileProcessFn::ProcessGuardian, ProcessGuardian);
	set(MissileProcessFn::ProcessChainLightning, ProcessChainLightning);
	set(MissileProcessFn::ProcessWeaponExplosion, ProcessWeaponExplosion);
	set(MissileProcessFn::ProcessMissileExplosion, ProcessMissileExplosion);
	set(MissileProcessFn::ProcessAcidSplate, ProcessAcidSplate);
	set(MissileProcessFn::ProcessTeleport, ProcessTeleport);
	set(MissileProcessFn::ProcessStoneCurse, ProcessStoneCurse);
	set(MissileProcessFn::ProcessApocalypseBoom, ProcessApocalypseBoom);
	set(MissileProcessFn::ProcessRhino, ProcessRhino);
	set(MissileProcessFn::ProcessWallControl, ProcessWallControl);
	set(MissileProcessFn::ProcessInfravision, ProcessInfravision);
	set(MissileProcessFn::ProcessApocalypse, ProcessApocalypse);
	set(MissileProcessFn::ProcessFlameWaveControl, ProcessFlameWaveControl);
	set(MissileProcessFn::ProcessNova, ProcessNova);
	set(MissileProcessFn::ProcessRage, ProcessRage);
	set(MissileProcessFn::ProcessInferno, ProcessInferno);
	set(MissileProcessFn::ProcessInfernoControl, ProcessInfernoControl);
	set(MissileProcessFn::ProcessChargedBolt, ProcessChargedBolt);
	set(MissileProcessFn::ProcessHolyBolt, ProcessHolyBolt);
	set(MissileProcessFn::ProcessElemental, ProcessElemental);
	set(MissileProcessFn::ProcessBoneSpirit, ProcessBoneSpirit);
	set(MissileProcessFn::ProcessResurrectBeam, ProcessResurrectBeam);
	set(MissileProcessFn::ProcessRedPortal, ProcessRedPortal);
	return table;
}();

// Both arguments are passed on by reference, so what the handler changes in the missile or in the
// parameter, such as a new destination, is visible to the caller afterwards.
void RunMissileAddHandler(MissileAddFn id, Missile &missile, AddMissileParameter &parameter)
{
	const auto index = static_cast<std::size_t>(id);
	// The range test has to come first, because the null test already reads the array. An id of 74
	// or more ends here without touching it, and an id with a null entry leaves the missile as it
	// was.
	if (index < MissileAddHandlers.size() && MissileAddHandlers[index] != nullptr)
		MissileAddHandlers[index](missile, parameter);
}

// Returns nothing to the caller: whatever the handler decides, including the end of the missile,
// has to be stored in the missile itself.
void RunMissileProcessHandler(MissileProcessFn id, Missile &missile)
{
	const auto index = static_cast<std::size_t>(id);
	// The limit is this table's own 46 entries. A missile whose id has no entry gets no per-tick
	// work from this call.
	if (index < MissileProcessHandlers.size() && MissileProcessHandlers[index] != nullptr)
		MissileProcessHandlers[index](missile);
}

} // namespace morvellian
