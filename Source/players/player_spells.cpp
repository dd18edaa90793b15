#include "players/player_spells.hpp"

namespace morvellian {

bool CanStartQueuedSpell(const Player &player)
{
	const SpellCastInfo &spell = player._pQueuedSpell;
	return spell.spellType < SpellTypeInvalid && spell.spellId > SpellID::Null;
}

void CastSpell(Player &player, SpellID spell, Point source, Point target, int spellLevel)
{
	(void)player, (void)spell, (void)source, (void)target, (void)spellLevel;
}

} // namespace morvellian
