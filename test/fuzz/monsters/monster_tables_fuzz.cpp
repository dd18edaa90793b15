// The monster tables come from the user's archives and from mods: any content must either load or stop
// through the fatal-error path with a message, never read out of bounds or crash. The first byte chooses
// the table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/data_file.hpp"
#include "fuzz/fatal_stop.hpp"
#include "monsters/monster_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	using namespace morvellian;
	if (size == 0)
		return 0;
	fuzz::InstallStoppingFatalHandlers();
	const std::string content(reinterpret_cast<const char *>(data) + 1, size - 1);
	try {
		DataFile file = DataFile::FromText(content);
		if (data[0] % 2 == 0) {
			MonsterTypeTable.clear();
			ExtraMonsterTypeIds.clear();
			LoadMonsterTypeRows(file, "fuzz.tsv", (data[0] & 2) != 0);
		} else {
			UniqueMonsterTable.clear();
			LoadUniqueMonsterRows(file, "fuzz.tsv");
		}
	} catch (const fuzz::Stopped &) {
	}
	return 0;
}
