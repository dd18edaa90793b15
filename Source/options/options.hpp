#pragma once
// The settings record: every option category of the core with its entries, and the accessor
// OptionsInstance. Game code reads values directly (`*OptionsInstance().Graphics.showFPS`).
//
// Categories hold their entries as members; GetEntries lists them in display order, which is also the
// order in which they are loaded and saved. Some categories also hold plain values that belong to no
// entry (stored items, folders, addresses, chat texts); the settings file reads and writes those.
#include <array>
#include <cstdint>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mods/manifest.hpp"
#include "options/keymapper.hpp"
#include "options/language_code_entry.hpp"
#include "options/option_entries.hpp"

namespace morvellian {

enum class StartUpGameMode : int32_t {
	None = 0,
	Ashmourn = 1,
	Vhorak = 2
};
enum class StartUpIntro : int32_t {
	Off = 0,
	Once = 1,
	On = 2
};
enum class StartUpSplash : int32_t {
	None = 0,
	TitleScreen = 1,
	LogoAndTitleScreen = 2
};
enum class ScalingQuality : int32_t {
	NearestPixel = 0,
	BilinearFiltering = 1,
	AnisotropicFiltering = 2
};
enum class FrameRateControl : int32_t {
	None = 0,
	VerticalSync = 1,
	Limiter = 2
};
enum class CameraMode : int32_t {
	Isometric = 0,
	FirstPerson = 1,
	ThirdPerson = 2
};
enum class HostRenderModeOption : int32_t {
	World3D = 0,
	Original = 1,
	Hd2D = 2
};
enum class ThirdPersonStyle : int32_t {
	OverTheShoulder = 0,
	OrbitChase = 1
};
enum class LightingQuality : int32_t {
	Low = 0,
	High = 1
};
enum class GBufferDebugView : int32_t {
	Off = 0,
	Kind = 1,
	Height = 2,
	Normal = 3,
	Lighting = 4,
	Volume = 5,
	Emissive = 6
};
enum class SoundPack : int32_t {
	Original = 0,
	Vhorak2 = 1,
	Vhorak2AscendantClassic = 2,
	Vhorak2AscendantAdvanced = 3
};
enum class ViewMovement : int32_t {
	Smooth = 0,
	TileSteps = 1
};
enum class StoreUi : int32_t {
	TextList = 0,
	ListWithGraphics = 1,
	VisualGrid = 2
};
enum class VrTurnMode : int32_t {
	Snap = 0,
	Smooth = 1
};
enum class VrComfortVignette : int32_t {
	Off = 0,
	Low = 1,
	Medium = 2,
	High = 3
};
enum class VrMoveDirection : int32_t {
	Head = 0,
	Controller = 1
};
enum class VrHand : int32_t {
	Right = 0,
	Left = 1
};

struct GameModeOptions : OptionCategoryBase {
	GameModeOptions();
	std::vector<OptionEntryBase *> GetEntries() override;

	OptionEntryEnum<StartUpGameMode> gameMode;
};

struct StartUpOptions : OptionCategoryBase {
	StartUpOptions();
	std::vector<OptionEntryBase *> GetEntries() override;

	OptionEntryEnum<StartUpIntro> vhorakIntro;
	OptionEntryEnum<StartUpIntro> ashmournIntro;
	OptionEntryEnum<StartUpSplash> splash;
};

/// The per-game entries shared by the "Vhorak" and "Ashmourn" sections.
struct GameSpecificOptions : OptionCategoryBase {
	GameSpecificOptions(std::string_view key, const char *name, const char *description, OptionEntryFlags gameFlag);
	std::vector<OptionEntryBase *> GetEntries() override;

	OptionEntryInt<unsigned int> lastSinglePlayerHero;
	OptionEntryInt<unsigned int> lastMultiplayerHero;
};

struct VhorakOptions : GameSpecificOptions {
	VhorakOptions();
};

struct AshmournOptions : GameSpecificOptions {
	AshmournOptions();
	/// The stored item as 38 hexadecimal digits, or empty (key "SItem").
	char szItem[39] = "";
};

struct AudioOptions : OptionCategoryBase {
	AudioOptions();
	std::vector<OptionEntryBase *> GetEntries() override;

	OptionEntryInt<int> soundVolume;
	OptionEntryInt<int> audioCuesVolume;
	OptionEntryInt<int> musicVolume;
	OptionEntryBoolean walkingSound;
	OptionEntryBoolean autoEquipSound;
	OptionEntryBoolean itemPickupSound;
	OptionEntryInt<unsigned int> sampleRate;
	OptionEntryInt<unsigned char> channels;
	OptionEntryInt<unsigned int> bufferSize;
	OptionEntryResampler resampler;
	OptionEntryInt<unsigned char> resamplingQuality;
	OptionEntryAudioDevice device;
	OptionEntryEnum<SoundPack> soundPack;
	OptionEntryAction importVhorak2Sounds;
	OptionEntryAction importVhorak2AscendantSounds;

	/// Install folders of the sequel and of its remastered edition (keys "Vhorak II Path" and
	/// "Vhorak II Ascendant Path"); empty lets the importer search.
	std::string vhorak2Path;
	std::string vhorak2AscendantPath;
};

struct GraphicsOptions : OptionCategoryBase {
	GraphicsOptions();
	std::vector<OptionEntryBase *> GetEntries() override;

	OptionEntryResolution resolution;
	OptionEntryBoolean fullscreen;
	OptionEntryBoolean fitToScreen;
	OptionEntryBoolean upscale;
	OptionEntryEnum<ScalingQuality> scaleQuality;
	OptionEntryBoolean integerScaling;
	OptionEntryEnum<FrameRateControl> frameRateControl;
	OptionEntryInt<int> brightness;
	OptionEntryZoomLevel zoomLevel;
	OptionEntryQuarterScale uiScale;
	OptionEntryBoolean hoverOutlines;
	OptionEntryInt<int> outlineWidth;
	OptionEntryBoolean hdArt;
	OptionEntryBoolean hdGraphics;
	OptionEntryBoolean showFPS;
	OptionEntryBoolean hostFPS;
	OptionEntryEnum<CameraMode> cameraMode;
	OptionEntryEnum<HostRenderModeOption> hostRenderMode;
	OptionEntryBoolean firstPersonView;
	OptionEntryInt<int> firstPersonFieldOfView;
	OptionEntryBoolean firstPersonWeapon;
	OptionEntryBoolean firstPersonHeadBob;
	OptionEntryBoolean firstPersonFullBody;
	OptionEntryEnum<ThirdPersonStyle> thirdPersonStyle;
	OptionEntryInt<int> thirdPersonDistance;
	OptionEntryBoolean perPixelLighting;
	OptionEntryBoolean rayTracedLighting;
	OptionEntryEnum<LightingQuality> lightingQuality;
	OptionEntryBoolean lightListDebug;
	OptionEntryBoolean lightGeometryDebug;
	OptionEntryBoolean lightDiagnosticsDebug;
	OptionEntryBoolean lightingBloom;
	OptionEntryBoolean hybridLighting;
	OptionEntryBoolean hybridNormalMaps;
	OptionEntryInt<int> hybridAmbient;
	OptionEntryEnum<GBufferDebugView> hybridDebugView;
	OptionEntryBoolean warriorModel3D;
	OptionEntryBoolean rogueModel3D;
	OptionEntryBoolean sorcererModel3D;
	OptionEntryBoolean colorCycling;
	OptionEntryBoolean alternateNestArt;
	OptionEntryBoolean hardwareCursor;
	OptionEntryBoolean hardwareCursorForItems;
	OptionEntryInt<int> hardwareCursorMaxSize;
};

struct GameplayOptions : OptionCategoryBase {
	GameplayOptions();
	std::vector<OptionEntryBase *> GetEntries() override;

	OptionEntryInt<int> tickRate;
	OptionEntryBoolean friendlyFire;
	OptionEntryBoolean multiplayerFullQuests;
	OptionEntryBoolean randomizeQuests;
	OptionEntryBoolean theoQuest;
	OptionEntryBoolean cowQuest;
	OptionEntryBoolean runInTown;
	OptionEntryBoolean enableRun;
	OptionEntryBoolean smoothMovement;
	OptionEntryBoolean cathedralPortal;
	OptionEntryEnum<ViewMovement> viewMovement3D;
	OptionEntryInt<int> mouseSensitivity3D;
	OptionEntryBoolean invertMouseY3D;
	OptionEntryBoolean quickCast;
	OptionEntryBoolean testBard;
	OptionEntryBoolean testBarbarian;
	OptionEntryBoolean experienceBar;
	OptionEntryBoolean floatingInfoBox;
	OptionEntryEnum<StoreUi> storeUi;
	OptionEntryBoolean showHealthValues;
	OptionEntryBoolean showManaValues;
	OptionEntryBoolean showMultiplayerPartyInfo;
	OptionEntryBoolean enemyHealthBar;
	OptionEntryBoolean showMonsterType;
	OptionEntryBoolean showItemLabels;
	OptionEntryBoolean autoRefillBelt;
	OptionEntryBoolean autoEquipWeapons;
	OptionEntryBoolean autoEquipArmor;
	OptionEntryBoolean autoEquipHelms;
	OptionEntryBoolean autoEquipShields;
	OptionEntryBoolean autoEquipJewelry;
	OptionEntryBoolean autoGoldPickup;
	OptionEntryBoolean autoElixirPickup;
	OptionEntryBoolean autoOilPickup;
	OptionEntryInt<int> numHealPotionPickup;
	OptionEntryInt<int> numFullHealPotionPickup;
	OptionEntryInt<int> numManaPotionPickup;
	OptionEntryInt<int> numFullManaPotionPickup;
	OptionEntryInt<int> numRejuPotionPickup;
	OptionEntryInt<int> numFullRejuPotionPickup;
	OptionEntryBoolean autoPickupInTown;
	OptionEntryBoolean disableCripplingShrines;
	OptionEntryBoolean grabInput;
	OptionEntryBoolean pauseOnFocusLoss;
	OptionEntryInt<int> skipLoadingScreenThresholdMs;
};

struct ControllerOptions : OptionCategoryBase {
	ControllerOptions();
	std::vector<OptionEntryBase *> GetEntries() override { return {}; }

	/// Controller mapping text (key "Mapping").
	char szMapping[1024] = "";
	/// Dead zone of both sticks (key "deadzone").
	float StickDeadZone = 0.07F;
};

struct NetworkOptions : OptionCategoryBase {
	NetworkOptions();
	std::vector<OptionEntryBase *> GetEntries() override;

	char szBindAddress[129] = "0.0.0.0";
	char szPreviousGameId[129] = "";
	char szPreviousHost[129] = "";
	OptionEntryInt<unsigned short> port;
	OptionEntryBoolean publicLobbyNoticeAccepted;
	OptionEntryBoolean shareUsageStatistics;
	OptionEntryBoolean usageStatisticsAsked;
	OptionEntryInt<int> usageStatisticsConsentVersion;
	char szUsageInstallId[33] = "";
};

struct ChatOptions : OptionCategoryBase {
	ChatOptions();
	std::vector<OptionEntryBase *> GetEntries() override { return {}; }

	/// The ten quick-message slots (keys "QuickMessage1" ... "QuickMessage10").
	std::array<std::vector<std::string>, 10> szHotKeyMsg;
};

/// The key of quick-message slot i (0-based) and its untranslated default text.
struct QuickMessage {
	const char *key;
	const char *message;
};
extern const std::array<QuickMessage, 10> QuickMessages;

struct LanguageOptions : OptionCategoryBase {
	LanguageOptions();
	std::vector<OptionEntryBase *> GetEntries() override;

	OptionEntryLanguageCode code;
};

/// One switch per known mod; the list follows the installed mods (options/mod_options.cpp).
struct ModOptions : OptionCategoryBase {
	ModOptions();
	std::vector<OptionEntryBase *> GetEntries() override;

	struct ModEntry {
		ModEntry(std::string_view id, const ModManifest &manifest);
		ModEntry(const ModEntry &) = delete;
		ModEntry &operator=(const ModEntry &) = delete;

		std::string id;
		std::string name;
		std::string description;
		OptionEntryBoolean enabled;
	};

	/// The list, built from the keys of the "Mods" section on first use.
	std::forward_list<ModEntry> &GetModEntries();
	/// Ids of all entries, in list order.
	std::vector<std::string_view> GetModList();
	/// Ids of the entries whose switch is on, in list order.
	std::vector<std::string_view> GetActiveModList();
	/// Sets the switch of "am" unless it is missing or locked.
	void SetAshmournModEnabled(bool enabled);
	/// Adds a new mod at the head of the list (callers add only ids that are new).
	void AddModEntry(const std::string &id);

private:
	std::optional<std::forward_list<ModEntry>> modEntries_;
};

/// The description a mod shows: the manifest's description, else one formed from version and author.
std::string BuildModDescription(const ModManifest &manifest);

struct VrOptions : OptionCategoryBase {
	VrOptions();
	std::vector<OptionEntryBase *> GetEntries() override;

	OptionEntryBoolean enabled;
	OptionEntryEnum<VrTurnMode> turnMode;
	OptionEntryInt<int> snapTurnAngle;
	OptionEntryInt<int> smoothTurnSpeed;
	OptionEntryEnum<VrComfortVignette> comfortVignette;
	OptionEntryInt<int> worldScale;
	OptionEntryInt<int> renderScale;
	OptionEntryBoolean seated;
	OptionEntryEnum<VrMoveDirection> moveDirection;
	OptionEntryEnum<VrHand> dominantHand;
	OptionEntryInt<int> panelDistance;
};

struct Options {
	GameModeOptions GameMode;
	StartUpOptions StartUp;
	VhorakOptions Vhorak;
	AshmournOptions Ashmourn;
	AudioOptions Audio;
	GameplayOptions Gameplay;
	GraphicsOptions Graphics;
	ControllerOptions Controller;
	NetworkOptions Network;
	ChatOptions Chat;
	LanguageOptions Language;
	KeymapperOptions Keymapper;
	PadmapperOptions Padmapper;
	ModOptions Mods;
	VrOptions Vr;

	/// The categories in load, save and display order; "VR" takes part only while XR is active.
	[[nodiscard]] std::vector<OptionCategoryBase *> GetCategories();
};

/// The one settings record, constructed with every default on first use.
Options &OptionsInstance();

/// Whether the virtual-reality category takes part in Options::GetCategories.
void SetXrActive(bool active);
[[nodiscard]] bool IsXrActive();

/// True when the SDL library in use is 2.0.12 or newer.
[[nodiscard]] bool IsSdlAtLeast2_0_12();

} // namespace morvellian
