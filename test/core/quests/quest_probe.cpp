// Prints the scripted hero's descent through levels 1 to 16 as JSON: per step the level, the quest
// states and progress values, the portal records and the portal in use.
#include <iostream>

#include "quest_descent.hpp"

int main()
{
	std::cout << morvellian::test::RunQuestDescent().dump(1) << '\n';
	return 0;
}
