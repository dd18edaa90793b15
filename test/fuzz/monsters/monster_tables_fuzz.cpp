// The monster tables come from the user's archives and from mods: any content must either load or stop
// through the fatal-error path with a message, never read out of bounds or crash. The first byte chooses
// the table.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "data/data_file.hpp"
#include "data/services.hpp"
#include "monsters/monster_data.hpp"

namespace {

struct Stopped : std::runtime_error {
	using std::runtime_error::runtime_error;
};

void Install()
{
	static bool installed = [] {
		morvellian::SetDataFatalErrorHandler([](std::string_view message) { throw Stopped(std::string(message)); });
		morvellian::SetDataTitledFatalErrorHandler([](std::string_view, std::string_view message) { throw Stopped(std::string(message)); });
		return true;
	}();
	(void)installed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	using namespace morvellian;
	if (size == 0)
		return 0;
	Install();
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
	} catch (const Stopped &) {
	}
	return 0;
}
