/*
 * Declares the functions that turn a freshly listed missile into one of its kind. The Add
 * functions share one signature, so that a table can hold them and SpawnMissile can pick one by
 * the kind's data row. By then the record has its common fields and sprite, and any cast sound has
 * been started; the handler supplies what differs, such as velocity, range, damage, light and the
 * aux values. To refuse, it sets `cancelled` in the parameter, and the caller of SpawnMissile gets
 * null.
 */
#pragma once
// The creation handlers of every missile kind, by the names the missile table gives them. `SpawnMissile`
// runs them through `MissileAddHandlers` (missiles/missile_handlers.hpp); nothing calls them directly but
// tests.
#include "missiles/missile.hpp"

namespace morvellian {

void AddOpenNest(Missile &missile, AddMissileParameter &parameter);
// A rune that finds no place sets `deleteFlag` but not `cancelled`, so its spawner still receives
// a pointer.
void AddRuneOfFire(Missile &missile, AddMissileParameter &parameter);
void AddRuneOfLight(Missile &missile, AddMissileParameter &parameter);
void AddRuneOfNova(Missile &missile, AddMissileParameter &parameter);
void AddRuneOfImmolation(Missile &missile, AddMissileParameter &parameter);
void AddRuneOfStone(Missile &missile, AddMissileParameter &parameter);
void AddReflect(Missile &missile, AddMissileParameter &parameter);
void AddBerserk(Missile &missile, AddMissileParameter &parameter);
void AddHorkSpawn(Missile &missile, AddMissileParameter &parameter);
// Its own record is always flagged for deletion; what goes on is a second missile, and `cancelled`
// tells whether that one could be spawned.
void AddJester(Missile &missile, AddMissileParameter &parameter);
void AddStealPotions(Missile &missile, AddMissileParameter &parameter);
void AddStealMana(Missile &missile, AddMissileParameter &parameter);
void AddSpectralArrow(Missile &missile, AddMissileParameter &parameter);
void AddWarp(Missile &missile, AddMissileParameter &parameter);
void AddLightningWall(Missile &missile, AddMissileParameter &parameter);
// A player's explosion deals its hits before SpawnMissile returns.
void AddBigExplosion(Missile &missile, AddMissileParameter &parameter);
void AddImmolation(Missile &missile, AddMissileParameter &parameter);
void AddLightningBow(Missile &missile, AddMissileParameter &parameter);
void AddMana(Missile &missile, AddMissileParameter &parameter);
void AddMagi(Missile &missile, AddMissileParameter &parameter);
void AddRingOfFire(Missile &missile, AddMissileParameter &parameter);
void AddSearch(Missile &missile, AddMissileParameter &parameter);
// Keeps the passed damage of a missile aimed at monsters, where AddChargedBolt rolls it from the
// source's magic.
void AddChargedBoltBow(Missile &missile, AddMissileParameter &parameter);
void AddElementalArrow(Missile &missile, AddMissileParameter &parameter);
void AddArrow(Missile &missile, AddMissileParameter &parameter);
void AddPhasing(Missile &missile, AddMissileParameter &parameter);
void AddFirebolt(Missile &missile, AddMissileParameter &parameter);
void AddMagmaBall(Missile &missile, AddMissileParameter &parameter);
void AddTeleport(Missile &missile, AddMissileParameter &parameter);
void AddNovaBall(Missile &missile, AddMissileParameter &parameter);
void AddFireWall(Missile &missile, AddMissileParameter &parameter);
void AddFireball(Missile &missile, AddMissileParameter &parameter);
void AddLightningControl(Missile &missile, AddMissileParameter &parameter);
void AddLightning(Missile &missile, AddMissileParameter &parameter);
// Needs a parent that is still in the list, since its position is copied during the call.
void AddMissileExplosion(Missile &missile, AddMissileParameter &parameter);
// Expects a selector in `destination.x` instead of a tile: 1 for fire, anything else for
// lightning.
void AddWeaponExplosion(Missile &missile, AddMissileParameter &parameter);
void AddFlashBottom(Missile &missile, AddMissileParameter &parameter);
void AddFlashTop(Missile &missile, AddMissileParameter &parameter);
void AddManaShield(Missile &missile, AddMissileParameter &parameter);
void AddFlameWave(Missile &missile, AddMissileParameter &parameter);
void AddGuardian(Missile &missile, AddMissileParameter &parameter);
void AddChainLightning(Missile &missile, AddMissileParameter &parameter);
// Takes its animation from the source monster; without one the frames are cleared and width, delay
// and length are 0.
void AddRhino(Missile &missile, AddMissileParameter &parameter);
void AddGenericMagicMissile(Missile &missile, AddMissileParameter &parameter);
void AddAcid(Missile &missile, AddMissileParameter &parameter);
void AddAcidPuddle(Missile &missile, AddMissileParameter &parameter);
void AddStoneCurse(Missile &missile, AddMissileParameter &parameter);
void AddGolem(Missile &missile, AddMissileParameter &parameter);
void AddApocalypseBoom(Missile &missile, AddMissileParameter &parameter);
void AddHealing(Missile &missile, AddMissileParameter &parameter);
void AddHealOther(Missile &missile, AddMissileParameter &parameter);
void AddElemental(Missile &missile, AddMissileParameter &parameter);
void AddIdentify(Missile &missile, AddMissileParameter &parameter);
// Refuses when no usable tile lies near the destination, as AddGuardian does, so callers must
// expect null.
void AddWallControl(Missile &missile, AddMissileParameter &parameter);
void AddInfravision(Missile &missile, AddMissileParameter &parameter);
void AddFlameWaveControl(Missile &missile, AddMissileParameter &parameter);
void AddNova(Missile &missile, AddMissileParameter &parameter);
void AddRage(Missile &missile, AddMissileParameter &parameter);
void AddItemRepair(Missile &missile, AddMissileParameter &parameter);
void AddStaffRecharge(Missile &missile, AddMissileParameter &parameter);
void AddTrapDisarm(Missile &missile, AddMissileParameter &parameter);
void AddApocalypse(Missile &missile, AddMissileParameter &parameter);
// The damage passed in sets the lifetime; the damage dealt is rolled anew.
void AddInferno(Missile &missile, AddMissileParameter &parameter);
void AddInfernoControl(Missile &missile, AddMissileParameter &parameter);
void AddChargedBolt(Missile &missile, AddMissileParameter &parameter);
void AddHolyBolt(Missile &missile, AddMissileParameter &parameter);
void AddResurrect(Missile &missile, AddMissileParameter &parameter);
void AddResurrectBeam(Missile &missile, AddMissileParameter &parameter);
void AddTelekinesis(Missile &missile, AddMissileParameter &parameter);
void AddBoneSpirit(Missile &missile, AddMissileParameter &parameter);
// Leaves just the booms it spawned, so the returned missile is of no further use.
void AddVhorakApocalypse(Missile &missile, AddMissileParameter &parameter);

/// The healing a spell display shows for the class: classes 0 and 5 double it, 1 and 4 add half, class 3
/// triples the healing of others and doubles its own.
[[nodiscard]] int HealingClassMultiplier(int playerClass, SpellID spell, int amount);

} // namespace morvellian
