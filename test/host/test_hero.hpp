#pragma once
// The hero of the host's test cores: set up as the local player of an embedded game, standing at tile
// (10, 20) with 640 life, with one empty sound effect entry so that the game's sounds resolve.
#include "host_interface/core_services.hpp"
#include "host_interface/host_interface.hpp"
#include "players/player.hpp"
#include "sound/effects.hpp"

namespace test_hero {

inline morvellian::Player& start_test_hero() {
  using namespace morvellian;
  InitEmbeddedDisplay();
  SoundEffectTable().assign(1, SoundEffectRecord{});
  static Player hero;
  hero = Player{};
  hero._pActive = true;
  hero.position.tile = {10, 20};
  hero._pHitPoints = 640;
  hero._pMaxHP = 640;
  SetLocalPlayer(&hero);
  return hero;
}

}  // namespace test_hero
