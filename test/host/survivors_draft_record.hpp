#pragma once
// The fake core's Survivors record of a run with a draft open: card 0 a new weapon (Firebolt), card 1 a
// passive gift (Iron Skin), card 2 a blood rite (Rite of Thorns), all three takeable; one weapon (Axe 2/6).
#include <cstdint>
#include <cstring>

#include "fake_core.hpp"

namespace skarvendel_host::app::survivors_ui {

struct Draft {
  std::uint32_t revision = 7;
  std::int32_t rerolls = 2, skips = 1, banishes = 2;
  bool busy = false, active = true;
};

inline void core_draft(const Draft& d) {
  ::SurvivorsUiState r{};
  r.version = SurvivorsUiStateVersion;
  r.flags = SurvivorsUiFlagRun | (d.active ? SurvivorsUiFlagDraft : 0) | (d.busy ? SurvivorsUiFlagChoicePending : 0);
  r.offerToken = d.revision;
  r.hunterLevel = 4;
  r.rerolls = d.rerolls;
  r.skips = d.skips;
  r.banishes = d.banishes;
  const char* names[] = {"Firebolt", "Iron Skin", "Rite of Thorns"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    r.offers[i].rankWhenTaken = 1;
    r.offers[i].maxRank = 6;
    r.offers[i].giftClass = i;
    r.offers[i].present = 1;
    std::strcpy(r.offers[i].name, names[i]);
  }
  r.giftCount = 1;
  r.gifts[0].rank = 2;
  r.gifts[0].maxRank = 6;
  std::strcpy(r.gifts[0].name, "Axe");
  r.act = 1;
  auto& bytes = fake_core::state().survivors;
  bytes.resize(sizeof r);
  std::memcpy(bytes.data(), &r, sizeof r);
}

}  // namespace skarvendel_host::app::survivors_ui
