// The item and class tables come from the user's archives and from mods: any content must either load or
// stop through the fatal-error path with a message, never read out of bounds or crash. The first byte
// chooses the table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/data_file.hpp"
#include "data/services.hpp"
#include "fuzz/fatal_stop.hpp"
#include "items/item_data.hpp"
#include "world/towner_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	using namespace morvellian;
	if (size == 0)
		return 0;
	fuzz::InstallAssetContentReader();
	std::string &content = fuzz::AssetContent();
	content.assign(reinterpret_cast<const char *>(data) + 1, size - 1);
	try {
		switch (data[0] % 5) {
		case 0: {
			ItemTable.clear();
			ItemMappingIndex.clear();
			CustomUniqueBaseItemNames.clear();
			DataFile file = DataFile::FromText(content);
			LoadItemDatFromFile(file, "fuzz.tsv", 0);
			break;
		}
		case 1: {
			UniqueItemTable.clear();
			UniqueItemMappingIndex.clear();
			DataFile file = DataFile::FromText(content);
			LoadUniqueItemDatFromFile(file, "fuzz.tsv", 0);
			break;
		}
		case 2: LoadItemAffixFile("fuzz.tsv", ItemPrefixTable); break;
		case 3: LoadTownersTsv(); break;
		default: LoadQuestDialogTsv(); break;
		}
	} catch (const fuzz::Stopped &) {
	}
	return 0;
}
