#pragma once
// What the start-up, the game loop, the level transition, the in-game menu, the action tables and the
// option callbacks take from the gameplay modules: the event handler and the event source, the quick spell
// hotkeys and the bars' art.
#include <cstdint>

#include <SDL.h>

#include "engine/gameplay_services.hpp"
#include "hud/experience_bar.hpp"
#include "hud/monster_health_bar.hpp"
#include "hud/spell_list.hpp"

namespace morvellian {

/// Makes the handler the current one; returns the previous handler.
inline EventHandler InstallEventHandler(EventHandler handler)
{
	return GetGameplayServices().SetEventHandler(handler);
}

/// The next event (a demo's recorded one, the host's queued input or SDL's queue); false when none.
inline bool FetchEvent(SDL_Event *event, uint16_t *modState)
{
	return GetGameplayServices().FetchMessage(event, modState);
}

/// Binds the hovered spell to hotkey slot 0..11 (at most one slot per spell); unbinds it when the slot
/// already holds it.
inline void AssignQuickSpellHotkey(int slot)
{
	AssignQuickSpellSlot(slot);
}

/// While a game runs: loads the experience bar's art when "Experience Bar" is on, frees it when off.
inline void ApplyExperienceBar()
{
	OnExperienceBarOptionChanged();
}

/// While a game runs: loads the enemy health bar's art when "Enemy Health Bar" is on, frees it when off.
inline void ApplyEnemyHealthBar()
{
	OnEnemyHealthBarOptionChanged();
}

} // namespace morvellian
