/*
 * Holds one hero name and class for the process and builds a player from them, with an empty name
 * counting as nothing remembered.
 */
#include "survivors_hunt/survivors_hero.hpp"

#include "player_actions/hero_creation.hpp"
#include "players/player.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

std::string RememberedName;
uint8_t RememberedClass = 0;

void MakeFreshHero(Player &player)
{
	CreatePlayer(player, RememberedClass);
	CopyUtf8Truncated(player._pName, RememberedName, sizeof(player._pName));
}

} // namespace

bool RememberSurvivorsHero(std::string_view name, uint8_t heroClass)
{
	// Both are stored before MakeFreshHero runs, since it reads these two variables instead of
	// taking arguments.
	RememberedName = std::string(name);
	RememberedClass = heroClass;
	if (!PlayerTable.empty())
		MakeFreshHero(PlayerTable[0]);
	return true;
}

void RestoreSurvivorsHero(Player &player)
{
	// Without this test the player would be rebuilt with an empty name.
	if (RememberedName.empty())
		return;
	MakeFreshHero(player);
}

bool HasRememberedSurvivorsHero()
{
	return !RememberedName.empty();
}

const std::string &RememberedSurvivorsHeroName()
{
	return RememberedName;
}

uint8_t RememberedSurvivorsHeroClass()
{
	return RememberedClass;
}

void ForgetSurvivorsHero()
{
	RememberedName.clear();
	RememberedClass = 0;
}

} // namespace morvellian
