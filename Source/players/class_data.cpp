/*
 * Fills one file-scope set of tables from tab-separated files and answers lookups from it by class
 * number or character level. A load empties the tables, reads the experience thresholds, then the
 * class list, whose folder names give the paths of five further files for each class. Those files
 * hold one named value per line in a fixed order, so the order of the read calls must match the
 * order of the lines. Text becomes integers, 1/64 fixed-point numbers or named ids through small
 * parsers that report failures against the field. Getters share one range check and hand out
 * references into the tables, which a later load makes invalid.
 */
#include "players/class_data.hpp"

#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "data/data_field_readers.hpp"
#include "data/data_file.hpp"
#include "data/services.hpp"
#include "items/item_vocabularies.hpp"
#include "players/data_file_services.hpp"
#include "players/item_table_services.hpp"
#include "players/menu_text_services.hpp"
#include "sound/effect_ids.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

constexpr std::string_view ClassListPath = "txtdata\\classes\\classdat.tsv";
constexpr std::string_view ExperiencePath = "txtdata\\Experience.tsv";
// Column name given in error reports for every field of the vertical per-class files.
constexpr std::string_view ValueColumn = "Value";

// All vectors but the last run in parallel: index i in each is class number i, the position of the
// class in the class list. The last is indexed by level - 1, so the threshold of level 1 sits at
// index 0.
struct ClassTables {
	std::vector<ClassData> classes;
	std::vector<ClassAttributes> attributes;
	std::vector<ClassCombatData> combat;
	std::vector<ClassStartingLoadout> loadouts;
	std::vector<ClassSprites> sprites;
	std::vector<ClassAnimationData> animations;
	std::vector<std::unordered_map<int, int16_t>> speechSounds;
	std::vector<uint32_t> experience;
};

// Empty until the first load. Until then the class count is 0, class numbers are all refused and
// experience thresholds read 0.
ClassTables tables;

// The position of a name is its speech id, and sounds.tsv is read in this order. Inserting or
// moving a name renumbers the speeches after it and must go together with the same change in every
// class's sounds.tsv.
constexpr std::array<std::string_view, NumHeroSpeeches> SpeechNames { "ChamberOfBoneLore", "ValdoransSanctumLore", "GolemSpellLore",
	"ValdoransCreatureOfFlameLore", "MortaVespaGaieaInnuminoEvegeenJatanLuaGraton", "GrimspikeLieutenantOfMordhalLore", "ValdoransJournal",
	"YourDeathWillBeAvenged", "RestInPeaceMyFriend", "ValorLore", "HallsOfTheBlindLore", "WarlordOfBloodLore", "ICantUseThisYet",
	"ICantCarryAnymore", "IHaveNoRoom", "WhereWouldIPutThis", "NoWay", "NotAChance", "IdNeverUseThis", "IdHaveToEquipThat", "ICantMoveThis",
	"ICantMoveThisYet", "ICantOpenThis", "ICantOpenThisYet", "ICantLiftThis", "ICantLiftThisYet", "ICantCastThatHere", "ICantCastThatYet",
	"ThatDidntDoAnything", "ICanAlreadyDoThat", "IDontNeedThat", "IDontNeedToDoThat", "IDontWantThat", "IDontHaveASpellReady",
	"NotEnoughMana", "ThatWouldKillMe", "ICantDoThat", "No", "Yes", "ThatWontWork", "ThatWontWorkHere", "ThatWontWorkYet",
	"ICantGetThereFromHere", "ItsTooHeavy", "ItsTooBig", "JustWhatIWasLookingFor", "IveGotABadFeelingAboutThis", "GotMilk", "ImNotThirsty",
	"ImNoMilkmaid", "ICouldBlowUpTheWholeVillage", "YepThatsACowAlright", "TooUghHeavy", "InSpirituSanctum", "PraedictumOtium",
	"EfficioObitusUtInimicus", "TheEnchantmentIsGone", "OhTooEasy", "BackToTheGrave", "TimeToDie", "ImNotImpressed",
	"ImSorryDidIBreakYourConcentration", "VengeanceIsMine", "Die", "Yeah", "Ah", "Phew", "Argh", "ArghClang", "Aaaaargh", "OofAh",
	"HeavyBreathing", "Oh", "Wow", "ThankTheLight", "WhatWasThat", "MmHmm", "Hmm", "UhHuh", "TheSpiritsOfTheDeadAreNowAvenged",
	"TheTownIsSafeFromTheseFoulSpawn", "RestWellVezuduIllFindYourSon", "YourMadnessEndsHereBetrayer", "YoullLureNoMoreMenToTheirDeaths",
	"ReturnToHeavenWarriorOfLight", "ICanSeeWhyTheyFearThisWeapon", "ThisMustBeWhatRurozevaWanted", "INeedToGetThisToZivuravar",
	"INeedToGetThisToRurozeva", "IveNeverBeenHereBefore", "MayTheSpiritOfArdhemarProtectMe", "ThisIsAPlaceOfGreatPower",
	"ThisBladeMustBeDestroyed", "YourReignOfPainHasEnded", "NowThatsOneBigMushroom", "TheSmellOfDeathSurroundsMe",
	"TheSanctityOfThisPlaceHasBeenFouled", "ItsHotDownHere", "IMustBeGettingClose", "MaybeItsLockedFromTheInside", "LooksLikeItsRustedShut",
	"MaybeTheresAnotherWay", "AuughUh" };

/// The lines of animations.tsv in file order, and the fields they fill.
constexpr std::array<std::string_view, 27> AnimationNames { "unarmedFrames", "unarmedActionFrame", "unarmedShieldFrames",
	"unarmedShieldActionFrame", "swordFrames", "swordActionFrame", "swordShieldFrames", "swordShieldActionFrame", "bowFrames", "bowActionFrame",
	"axeFrames", "axeActionFrame", "maceFrames", "maceActionFrame", "maceShieldFrames", "maceShieldActionFrame", "staffFrames", "staffActionFrame",
	"idleFrames", "walkingFrames", "blockingFrames", "deathFrames", "castingFrames", "recoveryFrames", "townIdleFrames", "townWalkingFrames",
	"castingActionFrame" };
// Entry i is the field filled from the line named by entry i of AnimationNames. The two arrays
// must change together: the name check in the file cannot notice a value going to the wrong
// member. For example, entry 18 pairs "idleFrames" with idleFrames.
constexpr std::array<int8_t ClassAnimationData::*, 27> AnimationMembers {
	&ClassAnimationData::unarmedFrames,
	&ClassAnimationData::unarmedActionFrame,
	&ClassAnimationData::unarmedShieldFrames,
	&ClassAnimationData::unarmedShieldActionFrame,
	&ClassAnimationData::swordFrames,
	&ClassAnimationData::swordActionFrame,
	&ClassAnimationData::swordShieldFrames,
	&ClassAnimationData::swordShieldActionFrame,
	&ClassAnimationData::bowFrames,
	&ClassAnimationData::bowActionFrame,
	&ClassAnimationData::axeFrames,
	&ClassAnimationData::axeActionFrame,
	&ClassAnimationData::maceFrames,
	&ClassAnimationData::maceActionFrame,
	&ClassAnimationData::maceShieldFrames,
	&ClassAnimationData::maceShieldActionFrame,
	&ClassAnimationData::staffFrames,
	&ClassAnimationData::staffActionFrame,
	&ClassAnimationData::idleFrames,
	&ClassAnimationData::walkingFrames,
	&ClassAnimationData::blockingFrames,
	&ClassAnimationData::deathFrames,
	&ClassAnimationData::castingFrames,
	&ClassAnimationData::recoveryFrames,
	&ClassAnimationData::townIdleFrames,
	&ClassAnimationData::townWalkingFrames,
	&ClassAnimationData::castingActionFrame,
};

// The values must equal the bits of PlayerClassFlag, since HasFlag tests the stored byte against
// that enum. "None" adds no bit.
constexpr VocabularyName ClassFlagNames[] { { "None", 0 }, { "CriticalStrike", 1 }, { "DualWield", 2 }, { "IronSkin", 4 },
	{ "NaturalResistance", 8 } };

// The match is exact, including case. An unknown name comes back as an error text, which
// ParseNamedValue passes on to the field report.
std::expected<uint8_t, std::string> ParseClassFlag(std::string_view name)
{
	for (const VocabularyName &flag : ClassFlagNames) {
		if (flag.name == name)
			return static_cast<uint8_t>(flag.value);
	}
	return std::unexpected(std::string("Unknown enum value"));
}

// T sets the accepted range: a uint8_t field takes 0 to 255, an int8_t field -128 to 127.
template <typename T>
T ParseValue(const DataFileField &field)
{
	return ParseIntFieldOrDie<T>(field, ValueColumn);
}

// Translates the two parser errors into the matching field error kinds. The value is dereferenced
// right after the report, so this relies on the report not returning.
int16_t ParseFixedPointValue(const DataFileField &field)
{
	auto value = ParseFixedPoint64(field.text());
	if (!value.has_value()) {
		ReportDataFieldError(value.error() == FixedPointError::NotANumber ? DataFieldErrorKind::NotANumber : DataFieldErrorKind::OutOfRange,
		    field.path(), ValueColumn, field);
	}
	return *value;
}

// Works with parsers that return an expected whose error converts to a string view. That error
// text becomes the detail of the report, and the unwrapped value is returned by copy.
template <typename Parser>
auto ParseNamedValue(const DataFileField &field, Parser &&parser)
{
	auto value = parser(field.text());
	if (!value.has_value())
		ReportDataFieldError(DataFieldErrorKind::InvalidValue, field.path(), ValueColumn, field, std::string_view(value.error()));
	return *value;
}

/// A vertical per-class file: one "name<TAB>value" line per entry after the header, in a fixed order.
class VerticalFile {
public:
	// The comma expression skips the header line first and only then hands the file to the reader,
	// so the reader starts at the first entry.
	explicit VerticalFile(std::string path)
	    : path_(std::move(path))
	    , file_(LoadDataFileOrDie(path_))
	    , reader_((file_.SkipHeaderOrDie(path_), file_), path_)
	{
	}

	/// The value field of the next line, which must carry the name; valid until the following call.
	DataFileField Next(std::string_view name)
	{
		// The reader already stands on the first entry after construction, so the first call must
		// not advance; advancing there would skip a line and fail the name check.
		if (started_)
			reader_.Next();
		started_ = true;
		return ExpectDataFileField(reader_, name);
	}

	template <typename T>
	T Int(std::string_view name) { return ParseValue<T>(Next(name)); }
	int16_t Fixed(std::string_view name) { return ParseFixedPointValue(Next(name)); }

private:
	// Members are initialised in declaration order: the path is needed to load the file, and both
	// are needed by the reader. Keep this order.
	std::string path_;
	DataFile file_;
	NamedValueReader reader_;
	bool started_ = false;
};

// With a folderName of "warrior" and the file "attributes.tsv" the result is
// txtdata\classes\warrior\attributes.tsv.
std::string ClassFilePath(const ClassData &data, std::string_view file)
{
	return fmt::format("txtdata\\classes\\{}\\{}", data.folderName, file);
}

// Fills two records from one file because the combat values are mixed in with the attributes. The
// statements follow the lines of the file, so they can't be regrouped by record.
void LoadClassAttributes(const ClassData &data, ClassAttributes &attributes, ClassCombatData &combat)
{
	VerticalFile file(ClassFilePath(data, "attributes.tsv"));
	{
		DataFileField flags = file.Next("classFlags");
		// An empty field means no flags and never reaches the flag parser.
		attributes.classFlags = flags.text().empty() ? 0 : ParseNamedValue(flags, [](std::string_view text) {
			return ParseDataFlags<uint8_t>(text, ParseClassFlag);
		});
	}
	attributes.baseStr = file.Int<uint8_t>("baseStr");
	attributes.baseMag = file.Int<uint8_t>("baseMag");
	attributes.baseDex = file.Int<uint8_t>("baseDex");
	attributes.baseVit = file.Int<uint8_t>("baseVit");
	attributes.maxStr = file.Int<uint8_t>("maxStr");
	attributes.maxMag = file.Int<uint8_t>("maxMag");
	attributes.maxDex = file.Int<uint8_t>("maxDex");
	attributes.maxVit = file.Int<uint8_t>("maxVit");
	// Stored with the combat data although its line lies between maxVit and adjLife.
	combat.blockBonus = file.Int<uint8_t>("blockBonus");
	// The next eight values are stored in 64ths, so "2.5" in the file becomes 160.
	attributes.adjLife = file.Fixed("adjLife");
	attributes.adjMana = file.Fixed("adjMana");
	attributes.lvlLife = file.Fixed("lvlLife");
	attributes.lvlMana = file.Fixed("lvlMana");
	attributes.chrLife = file.Fixed("chrLife");
	attributes.chrMana = file.Fixed("chrMana");
	attributes.itmLife = file.Fixed("itmLife");
	attributes.itmMana = file.Fixed("itmMana");
	// The file gives magic before melee and ranged, unlike the field order of ClassCombatData.
	combat.baseMagicToHit = file.Int<uint8_t>("baseMagicToHit");
	combat.baseMeleeToHit = file.Int<uint8_t>("baseMeleeToHit");
	combat.baseRangedToHit = file.Int<uint8_t>("baseRangedToHit");
}

void LoadClassStartingLoadout(const ClassData &data, ClassStartingLoadout &loadout)
{
	VerticalFile file(ClassFilePath(data, "starting_loadout.tsv"));
	// Skill and spell are looked up in the same spell vocabulary; a name the parser rejects is
	// reported with its field.
	loadout.skill = ParseNamedValue(file.Next("skill"), ParseSpellName);
	loadout.spell = ParseNamedValue(file.Next("spell"), ParseSpellName);
	loadout.spellLevel = file.Int<uint8_t>("spellLevel");
	// Reads the lines item0 to item4, as the array has five entries. Each formatted name is a
	// temporary that lives until the whole statement ends, long enough for the view passed to
	// Next.
	for (std::size_t i = 0; i < loadout.items.size(); ++i)
		loadout.items[i] = ParseNamedValue(file.Next(fmt::format("item{}", i)), ParseItemConstantName);
	loadout.gold = file.Int<uint16_t>("gold");
}

void LoadClassSprites(const ClassData &data, ClassSprites &sprites)
{
	VerticalFile file(ClassFilePath(data, "sprites.tsv"));
	// Text fields are copied into strings here, because a field is only valid until the next line
	// is read.
	sprites.classPath = file.Next("classPath").text();
	{
		DataFileField letter = file.Next("classChar");
		// Exactly one character is required; the check also keeps the index below from reading an
		// empty text.
		if (letter.text().size() != 1)
			ReportDataFieldError(DataFieldErrorKind::InvalidValue, letter.path(), ValueColumn, letter);
		sprites.classChar = letter.text()[0];
	}
	sprites.trn = file.Next("trn").text();
	sprites.stand = file.Int<uint8_t>("stand");
	sprites.walk = file.Int<uint8_t>("walk");
	sprites.attack = file.Int<uint8_t>("attack");
	sprites.bow = file.Int<uint8_t>("bow");
	sprites.swHit = file.Int<uint8_t>("swHit");
	sprites.block = file.Int<uint8_t>("block");
	sprites.lightning = file.Int<uint8_t>("lightning");
	sprites.fire = file.Int<uint8_t>("fire");
	sprites.magic = file.Int<uint8_t>("magic");
	sprites.death = file.Int<uint8_t>("death");
}

void LoadClassAnimations(const ClassData &data, ClassAnimationData &animation)
{
	VerticalFile file(ClassFilePath(data, "animations.tsv"));
	// One loop over the paired arrays replaces 27 separate reads; line i goes to member i.
	for (std::size_t i = 0; i < AnimationMembers.size(); ++i)
		animation.*AnimationMembers[i] = file.Int<int8_t>(AnimationNames[i]);
}

void LoadClassSpeechSounds(const ClassData &data, std::unordered_map<int, int16_t> &sounds)
{
	VerticalFile file(ClassFilePath(data, "sounds.tsv"));
	// Every speech id from 0 to 102 gets an entry, so each class file needs a line for each of
	// them.
	for (int speech = 0; speech < NumHeroSpeeches; ++speech) {
		int16_t &sound = sounds[speech];
		sound = ParseNamedValue(file.Next(SpeechNames[speech]), ParseSoundEffectName);
	}
}

// Appends to the class list, so it counts on LoadClassData having emptied the tables. The position
// of a record in the file becomes its class number.
void LoadClassList()
{
	DataFile file = LoadDataFileOrDie(ClassListPath);
	file.SkipHeaderOrDie(ClassListPath);
	tables.classes.reserve(file.CountRecords());
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		// Checked before adding: 255 records are accepted and a 256th ends the program. Class
		// numbers thus run from 0 to 254 and fit a uint8_t.
		if (tables.classes.size() >= MaxPlayerClasses) {
			DataFatalErrorAndExit(TranslateText("Loading Class Data Failed"),
			    fmt::format(fmt::runtime(TranslateText("Could not add a class, since the maximum class number of {} has already been reached.")),
			        MaxPlayerClasses));
		}
		ClassData &data = tables.classes.emplace_back();
		// Fields are taken by position, not by header name: class name, folder, portrait,
		// inventory picture.
		DataFileField field = record.Fields(ClassListPath);
		NextDataFieldOrDie(field);
		data.className = field.text();
		NextDataFieldOrDie(field);
		data.folderName = field.text();
		data.portrait = ReadDataFieldInt<uint8_t>(field, "portrait");
		NextDataFieldOrDie(field);
		data.inventoryPicture = field.text();
	}
	tables.classes.shrink_to_fit();
}

enum class ExperienceColumn : uint8_t {
	Level,
	Experience
};

void LoadExperienceTable()
{
	DataFile file = LoadDataFileOrDie(ExperiencePath);
	// The two columns are found by header name, so they may stand in either order.
	ColumnDefinition columns[2];
	auto header = MapDataFileColumns(file, std::begin(columns), std::end(columns), [](std::string_view name) -> std::expected<ExperienceColumn, ColumnDefinition::Error> {
		if (name == "Level")
			return ExperienceColumn::Level;
		if (name == "Experience")
			return ExperienceColumn::Experience;
		return std::unexpected(ColumnDefinition::Error {});
	});
	if (!header.has_value())
		ReportDataFileError(header.error(), ExperiencePath);

	tables.experience.clear();
	for (DataFileRecord record = file.FirstRecord(); !record.AtEnd(); NextDataRecord(record)) {
		// A level of "MaxLevel" marks a row that is not read at all, whichever column comes first.
		bool ignored = false;
		// The row is scanned on a copy so that the record itself is still at its start for the
		// real read. One pass wouldn't do: the text "MaxLevel" is no number and would end the
		// program in the level parser.
		DataFileRecord probe = record;
		ReadMappedRecord(probe, std::begin(columns), std::end(columns), ExperiencePath, [&](const ColumnDefinition &column, DataFileField &field) {
			if (static_cast<ExperienceColumn>(column.type) == ExperienceColumn::Level && field.text() == "MaxLevel")
				ignored = true;
		});
		if (ignored)
			continue;
		uint8_t level = 0;
		uint32_t experience = 0;
		ReadMappedRecord(record, std::begin(columns), std::end(columns), ExperiencePath, [&](const ColumnDefinition &column, DataFileField &field) {
			if (static_cast<ExperienceColumn>(column.type) == ExperienceColumn::Level)
				level = ParseIntFieldOrDie<uint8_t>(field, "Level");
			else
				experience = ParseIntFieldOrDie<uint32_t>(field, "Experience");
		});
		// Levels start at 1; a row for level 0 is dropped, which also keeps level - 1 from going
		// below zero.
		if (level == 0)
			continue;
		// The table only grows, so rows may come in any order and a repeated level keeps its last
		// value. Levels with no row hold the largest uint32_t: if level 3 comes first, the entries
		// for 1 and 2 stay at 0xFFFFFFFF until their own rows are read.
		if (tables.experience.size() < level)
			tables.experience.resize(level, 0xFFFFFFFFU);
		tables.experience[level - 1] = experience;
	}
}

[[noreturn]] void RefuseClassNumber(uint8_t playerClass)
{
	DataFatalError(fmt::format("Player class {} is not one of the {} loaded classes.", playerClass, tables.classes.size()));
}

// The single range check behind the class getters. It compares with the requested vector as well
// as the class list, because the per-class vectors are still shorter while a load is under way.
// The returned reference points into the tables and must not be kept across another LoadClassData.
template <typename T>
const T &ClassRecord(const std::vector<T> &records, uint8_t playerClass)
{
	if (playerClass >= records.size() || playerClass >= tables.classes.size())
		RefuseClassNumber(playerClass);
	return records[playerClass];
}

} // namespace

std::span<const std::string_view> HeroSpeechNames()
{
	return SpeechNames;
}

std::span<const std::string_view> ClassAnimationNames()
{
	return AnimationNames;
}

// Reads an optional minus, whole digits and an optional fraction, works on the magnitude in 64
// bits and checks the range last. "2.25" gives 2 * 64 + 16 = 144. "-512" gives -32768 and fits,
// while "512" gives 32768 and is out of range.
std::expected<int16_t, FixedPointError> ParseFixedPoint64(std::string_view text)
{
	std::size_t i = 0;
	// The sign is kept apart because a whole part of 0 can't carry it: "-0.5" has whole 0 and
	// fraction 32, negated only at the end.
	const bool negative = !text.empty() && text[0] == '-';
	if (negative)
		++i;
	int64_t whole = 0;
	bool anyDigit = false;
	for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
		anyDigit = true;
		// The cap stops long digit runs from overflowing. A capped value still fails the range
		// check, as 1,000,000 * 64 is far above 32767.
		whole = std::min<int64_t>(whole * 10 + (text[i] - '0'), 1'000'000);
	}
	int64_t fraction = 0;
	if (i < text.size() && text[i] == '.') {
		const std::string_view digits = text.substr(i + 1);
		// Lets ".5" count as a number, while an empty text, "-" or "." alone does not.
		anyDigit = anyDigit || (!digits.empty() && digits[0] >= '0' && digits[0] <= '9');
		fraction = ParseFixedFraction64(digits);
	}
	if (!anyDigit)
		return std::unexpected(FixedPointError::NotANumber);
	// The fraction may round up to a full 64, which the sum carries into the whole part: "0.999"
	// becomes 64, the same as "1".
	int64_t value = whole * 64 + fraction;
	if (negative)
		value = -value;
	if (value < INT16_MIN || value > INT16_MAX)
		return std::unexpected(FixedPointError::OutOfRange);
	return static_cast<int16_t>(value);
}

void LoadClassData()
{
	// Without this reset a second load would append its classes to the old list and keep old
	// experience levels.
	tables = ClassTables {};
	LoadExperienceTable();
	LoadClassList();
	const std::size_t count = tables.classes.size();
	// The parallel vectors get their final size before the loop, so the references passed to the
	// loaders stay valid.
	tables.attributes.resize(count);
	tables.combat.resize(count);
	tables.loadouts.resize(count);
	tables.sprites.resize(count);
	tables.animations.resize(count);
	tables.speechSounds.resize(count);
	for (std::size_t i = 0; i < count; ++i) {
		const ClassData &data = tables.classes[i];
		LoadClassAttributes(data, tables.attributes[i], tables.combat[i]);
		LoadClassStartingLoadout(data, tables.loadouts[i]);
		LoadClassSprites(data, tables.sprites[i]);
		LoadClassAnimations(data, tables.animations[i]);
		LoadClassSpeechSounds(data, tables.speechSounds[i]);
	}
}

std::size_t GetNumPlayerClasses()
{
	return tables.classes.size();
}

const ClassData &GetClassData(uint8_t playerClass)
{
	return ClassRecord(tables.classes, playerClass);
}

const ClassAttributes &GetClassAttributes(uint8_t playerClass)
{
	return ClassRecord(tables.attributes, playerClass);
}

const ClassCombatData &GetClassCombatData(uint8_t playerClass)
{
	return ClassRecord(tables.combat, playerClass);
}

const ClassStartingLoadout &GetClassStartingLoadout(uint8_t playerClass)
{
	return ClassRecord(tables.loadouts, playerClass);
}

const ClassSprites &GetClassSprites(uint8_t playerClass)
{
	return ClassRecord(tables.sprites, playerClass);
}

const ClassAnimationData &GetClassAnimationData(uint8_t playerClass)
{
	return ClassRecord(tables.animations, playerClass);
}

// A speech id outside 0 to 102 has no entry and gives -1; a class number out of range still ends
// the program.
int16_t GetClassSpeechSound(uint8_t playerClass, int speech)
{
	const std::unordered_map<int, int16_t> &sounds = ClassRecord(tables.speechSounds, playerClass);
	const auto it = sounds.find(speech);
	return it == sounds.end() ? -1 : it->second;
}

uint8_t ExperienceTableMaxLevel()
{
	// The levels are parsed as uint8_t, so the loader itself makes at most 255 entries; the limit
	// keeps the narrowing cast exact.
	return static_cast<uint8_t>(std::min<std::size_t>(tables.experience.size(), 255));
}

uint32_t GetExperienceThreshold(int level)
{
	if (level <= 0 || tables.experience.empty())
		return 0;
	// With 50 thresholds, level 50 and level 60 both read index 49. The early return above rules
	// out an empty table, for which the subtraction would wrap.
	const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(level), ExperienceTableMaxLevel()) - 1;
	return tables.experience[index];
}

} // namespace morvellian
