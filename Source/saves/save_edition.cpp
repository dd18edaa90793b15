/*
 * Keeps the table sizes and the edition flag shared by the save records, starting at the classic
 * values. Recognising a magic changes only the flag; the counts change through
 * SetSaveEditionCounts.
 */
#include "saves/save_edition.hpp"

namespace morvellian {

uint8_t LevelCount = 17;
uint8_t QuestCount = 16;
uint8_t PremiumItemCount = 6;
bool ExpansionSaveFlag = false;

void SetSaveEditionCounts(bool expansion)
{
	LevelCount = expansion ? 25 : 17;
	QuestCount = expansion ? 24 : 16;
	PremiumItemCount = expansion ? 15 : 6;
}

bool IsGameFileMagic(uint32_t value)
{
	ExpansionSaveFlag = false;
	if (value == ClassicGameMagic)
		return true;
	if (value == ExpansionGameMagic) {
		ExpansionSaveFlag = true;
		return true;
	}
	return false;
}

} // namespace morvellian
