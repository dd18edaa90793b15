/*
 * Carries out the loading, saving, listing and changing of the option entries. A setter stores the
 * value and then runs the installed callback, while a load takes the value from the settings
 * record, in most kinds without running it. List entries translate between a value and its
 * position in a list, so the settings screen can work with indexes while the file keeps values or
 * names. Display names and descriptions are held as message ids and translated at each request, so
 * they follow the current language.
 */
#include "options/option_entries.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <SDL.h>
#include <fmt/format.h>

#include "data/ini.hpp"
#include "options/settings_file.hpp"
#include "text/translate.hpp"

namespace morvellian {

std::string_view OptionEntryBase::GetName() const
{
	return TranslateText(name_);
}

std::string_view OptionEntryBase::GetDescription() const
{
	return TranslateText(description_);
}

// Installing an empty callback silences the entry, because NotifyValueChanged also checks that the
// callback is set.
void OptionEntryBase::SetValueChangedCallback(OptionCallback callback)
{
	callback_ = callback;
	callbackEngaged_ = true;
}

// Runs after the value is stored, so the callback reads the new one. Setters call this even for an
// unchanged value, so a callback that sets its own entry unconditionally would recurse without
// end.
void OptionEntryBase::NotifyValueChanged() const
{
	if (callbackEngaged_ && callback_.IsSet())
		callback_();
}

// Boolean

void OptionEntryBoolean::SetValue(bool value)
{
	if (lockReason_ != nullptr)
		return;
	value_ = value;
	NotifyValueChanged();
}

// Only the shown value is pinned. With a stored ON and a lock showing OFF, operator* still gives
// true and SaveToIni still writes it. The reason is kept as a pointer and must outlive the entry;
// a null reason leaves the entry unlocked.
void OptionEntryBoolean::LockValue(bool shownValue, const char *reason)
{
	lockedValue_ = shownValue;
	lockReason_ = reason;
}

std::string_view OptionEntryBoolean::GetLockReason() const
{
	if (lockReason_ == nullptr)
		return {};
	return TranslateText(lockReason_);
}

std::string_view OptionEntryBoolean::GetValueDescription() const
{
	const bool shown = lockReason_ != nullptr ? lockedValue_ : value_;
	return shown ? TranslateText("ON") : TranslateText("OFF");
}

// A lock does not stop loading, and no callback runs.
void OptionEntryBoolean::LoadFromIni(std::string_view section)
{
	value_ = GetOptionsIni().GetBool(section, key_, defaultValue_);
}

void OptionEntryBoolean::SaveToIni(std::string_view section) const
{
	GetOptionsIni().SetBool(section, key_, value_);
}

// Enumerations

void OptionEntryEnumBase::AddItem(int32_t value, std::string_view name)
{
	// The two vectors share their indexes, so they must always grow together. Names are kept as
	// views, so their text must outlive the entry.
	itemValues_.push_back(value);
	itemNames_.push_back(name);
}

void OptionEntryEnumBase::StoreValue(int32_t value)
{
	value_ = value;
	NotifyValueChanged();
}

std::string_view OptionEntryEnumBase::GetListDescription(std::size_t index) const
{
	// The index is not checked here; callers must keep it below GetListSize.
	return TranslateText(itemNames_[index]);
}

std::size_t OptionEntryEnumBase::GetActiveListIndex() const
{
	auto it = std::find(itemValues_.begin(), itemValues_.end(), value_);
	// A value that matches no item is shown as the first one but is kept. With items 0, 1 and 2, a
	// loaded 7 shows item 0 and is saved as 7 again until another item is chosen.
	return it == itemValues_.end() ? 0 : static_cast<std::size_t>(it - itemValues_.begin());
}

void OptionEntryEnumBase::SetActiveListIndex(std::size_t index)
{
	StoreValue(itemValues_[index]);
}

void OptionEntryEnumBase::LoadFromIni(std::string_view section)
{
	value_ = GetOptionsIni().GetInt(section, key_, defaultValue_);
}

void OptionEntryEnumBase::SaveToIni(std::string_view section) const
{
	GetOptionsIni().SetInt(section, key_, value_);
}

// Integers

void OptionEntryIntBase::StoreValue(int32_t value)
{
	value_ = value;
	NotifyValueChanged();
}

std::string_view OptionEntryIntBase::GetListDescription(std::size_t index) const
{
	// The texts are made on first request and cached, because the returned view needs storage that
	// outlives the call. It stays valid until a load clears the cache.
	if (itemTexts_.empty()) {
		itemTexts_.reserve(itemValues_.size());
		for (int32_t value : itemValues_)
			itemTexts_.push_back(fmt::format("{}", value));
	}
	return itemTexts_[index];
}

std::size_t OptionEntryIntBase::GetActiveListIndex() const
{
	auto it = std::find(itemValues_.begin(), itemValues_.end(), value_);
	return it == itemValues_.end() ? 0 : static_cast<std::size_t>(it - itemValues_.begin());
}

void OptionEntryIntBase::SetActiveListIndex(std::size_t index)
{
	StoreValue(itemValues_[index]);
}

void OptionEntryIntBase::LoadFromIni(std::string_view section)
{
	value_ = GetOptionsIni().GetInt(section, key_, defaultValue_);
	if (std::find(itemValues_.begin(), itemValues_.end(), value_) == itemValues_.end()) {
		// Inserting before the first larger item keeps an ascending list ascending: 75 loaded into
		// 30, 60, 120 gives 30, 60, 75, 120.
		auto at = std::find_if(itemValues_.begin(), itemValues_.end(), [this](int32_t item) { return item >= value_; });
		itemValues_.insert(at, value_);
		// The cached texts no longer match the shifted indexes, so the next request must rebuild
		// them.
		itemTexts_.clear();
	}
}

void OptionEntryIntBase::SaveToIni(std::string_view section) const
{
	GetOptionsIni().SetInt(section, key_, value_);
}

// Quarter scales

std::string FormatQuarterScale(int32_t quarters)
{
	// For example 5 quarters give 5 / 4 = 1 and remainder 1, hence "1.25"; 8 give "2" with no
	// fraction.
	static constexpr std::array<std::string_view, 4> Fractions { "", ".25", ".5", ".75" };
	return fmt::format("{}{}", quarters / 4, Fractions[static_cast<std::size_t>(((quarters % 4) + 4) % 4)]);
}

namespace {

// These bounds give 16 - 4 + 1 = 13 steps. The 13 and the offset 4 are also written out in the
// label array and in the class, so all of them must change together.
constexpr int32_t MinQuarters = 4;
constexpr int32_t MaxQuarters = 16;

const std::array<std::string, 13> &QuarterScaleLabels()
{
	// Built once and kept for the rest of the program, so views of the labels stay valid. Item 0
	// is "1x" and item 12 is "4x".
	static const std::array<std::string, 13> labels = [] {
		std::array<std::string, 13> result;
		for (int32_t i = 0; i < 13; ++i)
			result[static_cast<std::size_t>(i)] = FormatQuarterScale(i + MinQuarters) + "x";
		return result;
	}();
	return labels;
}

/// Quarter steps of a stored scale: scale x 4 rounded (halves away from zero), within 4 ... 16.
int32_t QuartersOfScale(float scale)
{
	// A scale of 1.3 gives 5.2 and rounds to 5 (1.25x); 1.375 gives 5.5 and rounds to 6 (1.5x).
	const float quarters = scale * 4.0F;
	// NaN would pass through the clamp unchanged, and rounding it gives no defined integer.
	if (std::isnan(quarters))
		return MinQuarters;
	// Clamp before rounding so that huge or infinite values cannot overflow the conversion.
	return static_cast<int32_t>(std::lround(std::clamp(quarters, static_cast<float>(MinQuarters), static_cast<float>(MaxQuarters))));
}

} // namespace

void OptionEntryQuarterScale::SetValue(int32_t quarters)
{
	value_ = std::clamp(quarters, MinQuarters, MaxQuarters);
	NotifyValueChanged();
}

std::string_view OptionEntryQuarterScale::GetListDescription(std::size_t index) const
{
	const auto &labels = QuarterScaleLabels();
	return labels[std::min<std::size_t>(index, labels.size() - 1)];
}

void OptionEntryQuarterScale::SetActiveListIndex(std::size_t index)
{
	// The index is capped before the narrowing cast, so a huge one cannot wrap around; SetValue
	// then clamps the sum. Index 3 gives 7 quarters, or 1.75x.
	const int64_t quarters = static_cast<int64_t>(std::min<std::size_t>(index, 64)) + MinQuarters;
	SetValue(static_cast<int32_t>(quarters));
}

void OptionEntryQuarterScale::LoadScale(std::string_view section, float defaultScale)
{
	value_ = QuartersOfScale(GetOptionsIni().GetFloat(section, key_, defaultScale));
	// Unlike the other loads here, this one runs the callback, so a callback installed before
	// loading must be ready to be called.
	NotifyValueChanged();
}

void OptionEntryQuarterScale::LoadFromIni(std::string_view section)
{
	LoadScale(section, 1.0F);
}

void OptionEntryQuarterScale::SaveToIni(std::string_view section) const
{
	GetOptionsIni().SetString(section, key_, FormatQuarterScale(value_));
}

void OptionEntryZoomLevel::LoadFromIni(std::string_view section)
{
	// The boolean only supplies the default: if the entry's own key is missing, an enabled "Zoom"
	// means 2x, otherwise the stored scale wins.
	const bool zoomed = GetOptionsIni().GetBool(section, "Zoom", false);
	LoadScale(section, zoomed ? 2.0F : 1.0F);
}

void OptionEntryZoomLevel::SaveToIni(std::string_view section) const
{
	OptionEntryQuarterScale::SaveToIni(section);
	// True for anything above 1x, so 1.25x already counts as zoomed.
	GetOptionsIni().SetBool(section, "Zoom", value_ > MinQuarters);
}

// Resampler

std::string_view OptionEntryResampler::GetListDescription(std::size_t index) const
{
	// These names are also what SaveToIni writes and LoadFromIni compares with, so they are not
	// translated.
	switch (index) {
	case 0:
		return "Speex";
	case 1:
		return "SDL";
	default:
		return {};
	}
}

void OptionEntryResampler::UpdateQualityVisibility()
{
	const OptionEntryFlags flags = quality_.GetFlags();
	// Only the Invisible bit changes; the other flags of the quality entry are kept.
	quality_.SetFlags(value_ != 0 ? flags | OptionEntryFlags::Invisible : flags & ~OptionEntryFlags::Invisible);
}

void OptionEntryResampler::SetActiveListIndex(std::size_t index)
{
	value_ = static_cast<uint8_t>(index);
	// Done before the callback, so that it already sees the quality entry's new visibility.
	UpdateQualityVisibility();
	NotifyValueChanged();
}

void OptionEntryResampler::LoadFromIni(std::string_view section)
{
	// Anything but exactly "SDL", a missing key included, selects Speex.
	value_ = GetOptionsIni().GetString(section, key_, "") == "SDL" ? 1 : 0;
	UpdateQualityVisibility();
}

void OptionEntryResampler::SaveToIni(std::string_view section) const
{
	GetOptionsIni().SetString(section, key_, GetListDescription(value_));
}

// Audio device

std::size_t OptionEntryAudioDevice::GetListSize() const
{
	// SDL may return -1 when it cannot count the devices, which is treated as none. The extra item
	// is the system default.
	return static_cast<std::size_t>(std::max(SDL_GetNumAudioDevices(0), 0)) + 1;
}

std::string_view OptionEntryAudioDevice::GetDeviceName(std::size_t index) const
{
	if (index == 0)
		return {};
	const char *name = SDL_GetAudioDeviceName(static_cast<int>(index - 1), 0);
	return name != nullptr ? std::string_view(name) : std::string_view();
}

std::string_view OptionEntryAudioDevice::GetListDescription(std::size_t index) const
{
	const std::string_view name = GetDeviceName(index);
	return name.empty() ? std::string_view("System Default") : name;
}

std::size_t OptionEntryAudioDevice::GetActiveListIndex() const
{
	const std::size_t size = GetListSize();
	for (std::size_t i = 0; i < size; ++i) {
		if (GetDeviceName(i) == deviceName_)
			return i;
	}
	// A device that is absent now shows as the system default, but its name stays stored and is
	// found again once it returns.
	return 0;
}

void OptionEntryAudioDevice::SetActiveListIndex(std::size_t index)
{
	// The name is copied because SDL owns the string and later SDL calls may invalidate it. An
	// index without a name selects the system default.
	deviceName_ = std::string(GetDeviceName(index));
	NotifyValueChanged();
}

void OptionEntryAudioDevice::LoadFromIni(std::string_view section)
{
	deviceName_ = std::string(GetOptionsIni().GetString(section, key_, ""));
}

void OptionEntryAudioDevice::SaveToIni(std::string_view section) const
{
	GetOptionsIni().SetString(section, key_, std::string_view(deviceName_));
}

// Resolution

OptionEntryResolution::OptionEntryResolution(std::string_view key, OptionEntryFlags flags, const char *name, const char *description, OptionSize defaultSize)
    : OptionEntryListBase(key, flags, name, description)
    , size_(defaultSize)
{
	// Gives the list its one item for the default size, so it is never empty.
	SetResolutions({});
}

void OptionEntryResolution::SetResolutions(std::vector<std::pair<OptionSize, std::string>> resolutions)
{
	// The current size is not changed by a new list; if the list lacks it, item 0 is reported as
	// active.
	if (resolutions.empty())
		resolutions.emplace_back(size_, fmt::format("{}x{}", size_.width, size_.height));
	resolutions_ = std::move(resolutions);
}

std::string_view OptionEntryResolution::GetListDescription(std::size_t index) const
{
	if (index >= resolutions_.size())
		return {};
	return resolutions_[index].second;
}

std::size_t OptionEntryResolution::GetActiveListIndex() const
{
	for (std::size_t i = 0; i < resolutions_.size(); ++i) {
		if (resolutions_[i].first == size_)
			return i;
	}
	return 0;
}

void OptionEntryResolution::SetActiveListIndex(std::size_t index)
{
	if (index >= resolutions_.size())
		return;
	size_ = resolutions_[index].first;
	NotifyValueChanged();
}

void OptionEntryResolution::LoadFromIni(std::string_view section)
{
	const IniFile &ini = GetOptionsIni();
	size_.width = ini.GetInt(section, "Width", 640);
	size_.height = ini.GetInt(section, "Height", 480);
	// Loading drops any list set earlier and leaves only the loaded size, so the available
	// resolutions must be supplied again afterwards.
	SetResolutions({});
}

void OptionEntryResolution::SaveToIni(std::string_view section) const
{
	IniFile &ini = GetOptionsIni();
	ini.SetInt(section, "Width", size_.width);
	ini.SetInt(section, "Height", size_.height);
}

// Categories

std::string_view OptionCategoryBase::GetName() const
{
	return TranslateText(name_);
}

std::string_view OptionCategoryBase::GetDescription() const
{
	return TranslateText(description_);
}

} // namespace morvellian
