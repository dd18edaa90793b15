// The effect table comes from the user's archives and from mods: any content must either load or stop
// through the fatal-error path with a message, never read out of bounds or crash; a loaded table then
// answers every id and takes effect requests for its rows and past them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/services.hpp"
#include "fuzz/fatal_stop.hpp"
#include "sound/effects.hpp"
#include "sound/music.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	using namespace morvellian;
	fuzz::InstallAssetContentReader();
	std::string &content = fuzz::AssetContent();
	content.assign(reinterpret_cast<const char *>(data), size);
	try {
		UnloadEffectSamples(true);
		LoadSoundEffectsTsv();
	} catch (const fuzz::Stopped &) {
		return 0;
	}
	const auto rows = static_cast<int32_t>(SoundEffectTable().size());
	for (int32_t id = -1; id <= rows; ++id) {
		const SoundEffectRecord *record = GetEffectRecord(id);
		if ((record != nullptr) != (id >= 0 && id < rows))
			__builtin_trap();
		if (record != nullptr)
			(void)GetMp3Path(record->path);
		if (id >= 0 && id <= INT16_MAX)
			PlaySfx(static_cast<int16_t>(id));
	}
	StopStreamedEffect();
	return 0;
}
