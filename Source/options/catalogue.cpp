// The option catalogue: every category's header and entries with their keys, names, descriptions,
// flags, items and defaults, and the display order of each category.
#include <SDL.h>

#include "options/options.hpp"

namespace morvellian {

namespace {

using enum OptionEntryFlags;

// Written only by SetXrActive and read by GetCategories and IsXrActive. It starts out false
// without any code having to run, so a category list built before SetXrActive(true) has no VR
// category.
bool XrActive = false;

} // namespace

// A category takes a key, a display name and a description; an entry takes its key, flags, name,
// description, default and, for a choice, its items as pairs of value and label. The default None
// has no item of its own, so a mode that was never picked stays distinct from both games.
GameModeOptions::GameModeOptions()
    : OptionCategoryBase("GameMode", "Game Mode", "Game Mode Settings")
    , gameMode("Game", Invisible, "Game Mode", "Play Vhorak or Ashmourn.", StartUpGameMode::None,
          { { StartUpGameMode::Vhorak, "Vhorak" }, { StartUpGameMode::Ashmourn, "Ashmourn" } })
{
}

// Like the other GetEntries below, this hands out pointers to the category's own members in
// display order. The vector owns nothing: the pointers must not be deleted, and they are good only
// as long as the category object lives at the same address.
std::vector<OptionEntryBase *> GameModeOptions::GetEntries()
{
	// The braces select the initializer-list constructor, which gives a vector of one element; the
	// address converts from the entry's own type to a pointer to OptionEntryBase.
	return { &gameMode };
}

// Both intro entries are labelled Intro but have different keys and game flags, so each game keeps
// its own setting under the same label. Their items are Off and On, while a fresh setting starts
// at Once, which is not in the list. An unqualified None here is the entry flag brought in by the
// using enum above; the splash value of the same name has to be written StartUpSplash::None.
StartUpOptions::StartUpOptions()
    : OptionCategoryBase("StartUp", "Start Up", "Start Up Settings")
    , vhorakIntro("Vhorak Intro", OnlyVhorak, "Intro", "Shown Intro cinematic.", StartUpIntro::Once,
          { { StartUpIntro::Off, "OFF" }, { StartUpIntro::On, "ON" } })
    , ashmournIntro("Ashmourn Intro", OnlyAshmourn, "Intro", "Shown Intro cinematic.", StartUpIntro::Once,
          { { StartUpIntro::Off, "OFF" }, { StartUpIntro::On, "ON" } })
    , splash("Splash", None, "Splash", "Shown splash screen.", StartUpSplash::LogoAndTitleScreen,
          { { StartUpSplash::LogoAndTitleScreen, "Logo and Title Screen" },
              { StartUpSplash::TitleScreen, "Title Screen" },
              { StartUpSplash::None, "None" } })
{
}

// Nothing is filtered here: both intro entries are returned whichever game runs, and only their
// flags tell which game each one belongs to.
std::vector<OptionEntryBase *> StartUpOptions::GetEntries()
{
	return { &vhorakIntro, &ashmournIntro, &splash };
}

// Holds what the two game categories have in common. The subclass supplies the category key and
// the game flag, which is combined with Invisible for both entries. The entry keys are the same in
// both subclasses, so the category key is what keeps the games apart: LastSinglePlayerHero under
// Vhorak and LastSinglePlayerHero under Ashmourn are two values. The subclasses pass string
// literals, which live as long as the program, so whatever the base keeps of key, name and
// description stays valid.
GameSpecificOptions::GameSpecificOptions(std::string_view key, const char *name, const char *description, OptionEntryFlags gameFlag)
    : OptionCategoryBase(key, name, description)
    , lastSinglePlayerHero("LastSinglePlayerHero", Invisible | gameFlag, "", "Remembers what singleplayer hero/save was last used.", 0)
    , lastMultiplayerHero("LastMultiplayerHero", Invisible | gameFlag, "", "Remembers what multiplayer hero/save was last used.", 0)
{
}

// Serves VhorakOptions and AshmournOptions alike. The pointers lead into the object it is called
// on, so neither category reports the other's heroes.
std::vector<OptionEntryBase *> GameSpecificOptions::GetEntries()
{
	return { &lastSinglePlayerHero, &lastMultiplayerHero };
}

// OnlyVhorak reaches both hero entries as Invisible | OnlyVhorak. GetCategories lists this
// category whichever game runs, so the flags alone mark its entries as belonging to one game.
VhorakOptions::VhorakOptions()
    : GameSpecificOptions("Vhorak", "Vhorak", "Vhorak specific Settings", OnlyVhorak)
{
}

// The counterpart of VhorakOptions with the expansion's key and flag. An entry that both games
// need belongs in GameSpecificOptions, where it gets the right flag for each of them; putting it
// here would give it to one game only.
AshmournOptions::AshmournOptions()
    : GameSpecificOptions("Ashmourn", "Ashmourn", "Ashmourn specific Settings", OnlyAshmourn)
{
}

// Where a list of numbers follows the default, the default is itself in the list: 22050 Hz, 2
// channels, 2048 frames, quality 3. The buffer is counted in frames per channel, so its length in
// time depends on the sample rate: 2048 frames last about 93 ms at 22050 Hz but about 43 ms at
// 48000 Hz. The two import entries take no default because they stand for an action, not for a
// value. Their texts send the player to the [Audio] section, which is this category's key, so the
// key and the texts have to change together.
AudioOptions::AudioOptions()
    : OptionCategoryBase("Audio", "Audio", "Audio Settings")
    , soundVolume("Sound Volume", Invisible, "Sound Volume", "Movie and SFX volume.", -400)
    , audioCuesVolume("Audio Cues Volume", Invisible, "Audio Cues Volume", "Navigation audio cues volume.", -400)
    , musicVolume("Music Volume", Invisible, "Music Volume", "Music Volume.", -400)
    , walkingSound("Walking Sound", None, "Walking Sound", "Player emits sound when walking.", false)
    , autoEquipSound("Auto Equip Sound", None, "Auto Equip Sound", "Automatically equipping items on pickup emits the equipment sound.", false)
    , itemPickupSound("Item Pickup Sound", None, "Item Pickup Sound", "Picking up items emits the items pickup sound.", false)
    , sampleRate("Sample Rate", None, "Sample Rate", "Output sample rate (Hz).", 22050, { 22050, 44100, 48000 })
    , channels("Channels", None, "Channels", "Number of output channels.", 2, { 1, 2 })
    , bufferSize("Buffer Size", None, "Buffer Size", "Buffer size (number of frames per channel).", 2048, { 1024, 2048, 5120 })
    , resampler("Resampler", RecreateUi, "Resampler", "Audio resampler", resamplingQuality)
    , resamplingQuality("Resampling Quality", None, "Resampling Quality", "Quality of the resampler, from 0 (lowest) to 5 (highest).", 3, { 0, 1, 2, 3, 4, 5 })
    , device("Device", None, "Device", "Audio device")
    , soundPack("Sound Pack", None, "Sound Pack",
          "Replaces the game's sounds with the sounds of an installed Vhorak II or Vhorak II: Ascendant. They are imported the first time a pack is selected.",
          SoundPack::Original,
          { { SoundPack::Original, "Vhorak (original)" },
              { SoundPack::Vhorak2, "Vhorak II" },
              { SoundPack::Vhorak2AscendantClassic, "Vhorak II Ascendant (Classic)" },
              { SoundPack::Vhorak2AscendantAdvanced, "Vhorak II Ascendant (Advanced)" } })
    , importVhorak2Sounds("Import Vhorak II Sounds", None, "Import Vhorak II sounds",
          "Imports (again) the sounds of an installed Vhorak II. Set [Audio] Vhorak II Path in vhorak.ini if it is not found.")
    , importVhorak2AscendantSounds("Import Vhorak II Ascendant Sounds", None, "Import Vhorak II Ascendant sounds",
          "Imports (again) the classic and advanced sounds of an installed Vhorak II: Ascendant. Set [Audio] Vhorak II Ascendant Path in vhorak.ini if it is not found.")
{
}

// soundPack comes directly before the two import entries that supply its sounds, and resampler
// directly before its quality. An entry added to the constructor has to be added here as well,
// since this list is how a caller that knows only the base class reaches it.
std::vector<OptionEntryBase *> AudioOptions::GetEntries()
{
	return {
		&soundVolume,
		&audioCuesVolume,
		&musicVolume,
		&walkingSound,
		&autoEquipSound,
		&itemPickupSound,
		&sampleRate,
		&channels,
		&bufferSize,
		&resampler,
		&resamplingQuality,
		&device,
		&soundPack,
		&importVhorak2Sounds,
		&importVhorak2AscendantSounds,
	};
}

// Some numbers have units that only their texts tell. outlineWidth counts quarter screen pixels,
// so 4 is one pixel and the choices run from 0.5 to 3 pixels; thirdPersonDistance counts tenths of
// a tile, so 22 is 2.2 tiles. The three hardware cursor entries call IsSdlAtLeast2_0_12 while they
// are built: with an older SDL all three gain Invisible and hardwareCursor starts off, otherwise
// hardwareCursor starts on. showFPS and hostFPS show the same label and are told apart by their
// keys, so the label cannot serve to look an entry up.
GraphicsOptions::GraphicsOptions()
    : OptionCategoryBase("Graphics", "Graphics", "Graphics Settings")
    , resolution("", RecreateUi, "Resolution",
          "Affect the game's internal resolution and determine your view area. Note: This can differ from screen resolution, when Upscaling, Integer Scaling or Fit to Screen is used.",
          OptionSize { 640, 480 })
    , fullscreen("Fullscreen", RecreateUi, "Fullscreen", "Display the game in windowed or fullscreen mode.", true)
    , fitToScreen("Fit to Screen", RecreateUi, "Fit to Screen", "Automatically adjust the game window to your current desktop screen aspect ratio and resolution.", true)
    , upscale("Upscale", Invisible | RecreateUi, "Upscale",
          "Enables image scaling from the game resolution to your monitor resolution. Prevents changing the monitor resolution and allows window resizing.", true)
    , scaleQuality("Scaling Quality", None, "Scaling Quality", "Enables optional filters to the output image when upscaling.", ScalingQuality::AnisotropicFiltering,
          { { ScalingQuality::NearestPixel, "Nearest Pixel" },
              { ScalingQuality::BilinearFiltering, "Bilinear" },
              { ScalingQuality::AnisotropicFiltering, "Anisotropic" } })
    , integerScaling("Integer Scaling", RecreateUi, "Integer Scaling", "Scales the image using whole number pixel ratio.", false)
    , frameRateControl("Frame Rate Control", RecreateUi, "Frame Rate Control", "Manages frame rate to balance performance, reduce tearing, or save power.",
          FrameRateControl::VerticalSync,
          { { FrameRateControl::None, "None" },
              { FrameRateControl::VerticalSync, "Vertical Sync" },
              { FrameRateControl::Limiter, "Limit FPS" } })
    , brightness("Brightness Correction", Invisible, "Brightness Correction", "Brightness correction level.", 0)
    , zoomLevel("Zoom Level", None, "Zoom",
          "Screen pixels per game pixel. Change it in game with Ctrl + mouse wheel (Cmd on macOS). In-between levels need the HD tiles and sprites; otherwise the nearest whole level is used.",
          4)
    , uiScale("UI Scale", None, "UI Scale",
          "Screen pixels per pixel of the in-game interface (panels, belt, orbs, inventory, stores, text). Independent of the zoom. Large scales are limited so the interface still fits the screen.",
          4)
    , hoverOutlines("Hover Outlines", Invisible, "Hover outlines", "Outline the character, enemy, item or object under the pointer in the 3D view.", true)
    , outlineWidth("Outline Width", Invisible, "Outline width", "Hover outline width in quarter screen pixels.", 4, { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 })
    , hdArt("HD Art", Invisible, "HD Art",
          "Use the HD art pack (an \"hd\" folder next to the game or its data files) for sprites, tiles, floor and interface. Needs the WebGPU renderer. Takes effect after restarting the game.", true)
    , hdGraphics("HD Graphics", Invisible, "HD Graphics",
          "Draw the high-resolution art pack (characters, monsters, tiles, floor and interface). Off shows the classic art. Toggle it in game with H. Only listed when the game was started with an HD pack.", true)
    , showFPS("Show FPS", None, "Show FPS", "Displays the FPS in the upper left corner of the screen.", false)
    , hostFPS("Host FPS", Invisible, "Show FPS", "Displays application rendering frames per second.", true)
    , cameraMode("Camera Mode", None, "Camera Mode",
          "Isometric, first-person or third-person view over the 3D world (WebGPU builds only). In game, T cycles the modes and G toggles first person.",
          CameraMode::Isometric,
          { { CameraMode::Isometric, "Isometric" },
              { CameraMode::FirstPerson, "First person" },
              { CameraMode::ThirdPerson, "Third person" } })
    , hostRenderMode("Host Render Mode", Invisible, "Render Mode", "How the game is drawn: the 3D world, the original graphics, or the HD pack's 2D art.",
          HostRenderModeOption::World3D,
          { { HostRenderModeOption::World3D, "3D world" },
              { HostRenderModeOption::Original, "Original graphics" },
              { HostRenderModeOption::Hd2D, "HD 2D" } })
    , firstPersonView("First Person View", Invisible, "First Person View", "Legacy switch, replaced by Camera Mode.", false)
    , firstPersonFieldOfView("First Person Field of View", None, "Field of View", "Horizontal field of view of the first- and third-person views, in degrees.", 95,
          { 60, 65, 70, 75, 80, 85, 90, 95, 100, 105, 110 })
    , firstPersonWeapon("First-Person Weapon", None, "First-Person Weapon",
          "Show the 3D weapon and arms in the first-person view. When off (or without the 3D model) a 2D slash shows melee swings.", true)
    , firstPersonHeadBob("First Person Head Bob", None, "Head Bob", "The first-person camera bobs up and down while walking.", true)
    , firstPersonFullBody("First Person Full Body", None, "Full-Body Awareness",
          "See your own legs and shadow when looking down in first person (needs the 3D warrior from the HD pack).", true)
    , thirdPersonStyle("Third Person Style", None, "Third-Person Camera",
          "Over the shoulder: close, offset to one side, aim with the crosshair (middle mouse swaps the shoulder). Orbit: centred and further back, swings behind you while you walk to a clicked spot.",
          ThirdPersonStyle::OverTheShoulder,
          { { ThirdPersonStyle::OverTheShoulder, "Over the shoulder" }, { ThirdPersonStyle::OrbitChase, "Orbit chase" } })
    , thirdPersonDistance("Third Person Distance", None, "Third-Person Distance",
          "How far behind the player the third-person camera sits, in tenths of a tile. The mouse wheel zooms in game.", 22,
          { 8, 10, 12, 14, 16, 18, 20, 22, 25, 28, 32, 36, 40, 45, 50, 60 })
    , perPixelLighting("Per-pixel Lighting", None, "Per-pixel Lighting", "Subtile lighting for smoother light gradients.", true)
    , rayTracedLighting("Ray Traced Lighting", None, "Ray Traced Lighting", "Use portable WebGPU compute rays for presentation-only light occlusion.", true)
    , lightingQuality("Lighting Quality", None, "Lighting Quality", "Presentation-only light budget; does not affect simulation.", LightingQuality::High,
          { { LightingQuality::Low, "Low" }, { LightingQuality::High, "High" } })
    , lightListDebug("Light List Debug", None, "Light List Debug", "Show presentation light-list and overflow diagnostics.", false)
    , lightGeometryDebug("Light Geometry Debug", None, "Light Geometry Debug", "Show presentation normal and occluder overlays.", false)
    , lightDiagnosticsDebug("Light Diagnostics Debug", None, "Light Diagnostics Debug", "Show presentation leaks and overflow diagnostics.", false)
    , lightingBloom("Lighting Bloom", None, "Lighting Bloom", "Optional bloom enhancement; disabling it never reduces baseline visibility.", true)
    , hybridLighting("Hybrid Lighting", Invisible, "Hybrid Lighting",
          "2.5D ray-marched lighting: full-bright CPU frame with a G-buffer, lit on the GPU (WebGPU builds only).", false)
    , hybridNormalMaps("Hybrid Normal Maps", Invisible, "Hybrid Normal Maps",
          "Generate per-sprite normal maps at load for hybrid lighting. Off uses flat card normals.", true)
    , hybridAmbient("Hybrid Ambient", Invisible, "Hybrid Ambient", "Ambient light for hybrid lighting, percent of the classic light level.", 60,
          { 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 })
    , hybridDebugView("Hybrid Debug View", Invisible, "Hybrid Debug View", "Visualise the hybrid G-buffer and lighting passes.", GBufferDebugView::Off,
          { { GBufferDebugView::Off, "Off" },
              { GBufferDebugView::Kind, "Kind" },
              { GBufferDebugView::Height, "Height" },
              { GBufferDebugView::Normal, "Normal" },
              { GBufferDebugView::Lighting, "Lighting" },
              { GBufferDebugView::Volume, "Volume" },
              { GBufferDebugView::Emissive, "Emissive" } })
    , warriorModel3D("3D Warrior Model", Invisible, "3D Warrior Model",
          "Draw the Warrior as a lit, animated 3D model instead of prerendered HD sprites (needs the HD pack).", true)
    , rogueModel3D("3D Rogue Model", Invisible, "3D Rogue Model",
          "Draw supported Rogue animations as a lit 3D model; missing animations and equipment use HD sprites (needs the HD pack).", true)
    , sorcererModel3D("3D Sorcerer Model", Invisible, "3D Sorcerer Model (WIP)",
          "Work in progress: draw the Sorcerer's walk and attack as a lit 3D model with simulated cloth and no weapon shown; other animations use HD sprites (needs the HD pack).", false)
    , colorCycling("Color Cycling", None, "Color Cycling", "Color cycling effect used for water, lava, and acid animation.", true)
    , alternateNestArt("Alternate nest art", OnlyAshmourn, "Alternate nest art",
          "The game will use an alternative palette for Ashmourn\u2019s nest tileset.", false)
    , hardwareCursor("Hardware Cursor", IsSdlAtLeast2_0_12() ? RecreateUi : RecreateUi | Invisible, "Hardware Cursor", "Use a hardware cursor",
          IsSdlAtLeast2_0_12())
    , hardwareCursorForItems("Hardware Cursor For Items", IsSdlAtLeast2_0_12() ? None : Invisible, "Hardware Cursor For Items",
          "Use a hardware cursor for items.", false)
    , hardwareCursorMaxSize("Hardware Cursor Maximum Size", IsSdlAtLeast2_0_12() ? RecreateUi : RecreateUi | Invisible, "Hardware Cursor Maximum Size",
          "Maximum width / height for the hardware cursor. Larger cursors fall back to software.", 128, { 0, 64, 128, 256, 512 })
{
}

// All 44 entries are returned, including those flagged Invisible or OnlyAshmourn, so a caller that
// shows them has to look at the flags first. Entries that refine another one follow it: the
// third-person style and then its distance, hybridLighting and then its normal maps, ambient level
// and debug view, hardwareCursor and then its use for items and its maximum size. Keep that when
// inserting a new entry, because this order is the one the player sees.
std::vector<OptionEntryBase *> GraphicsOptions::GetEntries()
{
	// The entries are of several types, such as switches, numbers, choices and a size. Each
	// address converts to a pointer to OptionEntryBase, which is what lets them stand in one
	// vector.
	return {
		&resolution,
		&fullscreen,
		&fitToScreen,
		&upscale,
		&scaleQuality,
		&integerScaling,
		&frameRateControl,
		&brightness,
		&zoomLevel,
		&uiScale,
		&hoverOutlines,
		&outlineWidth,
		&hdArt,
		&hdGraphics,
		&showFPS,
		&hostFPS,
		&cameraMode,
		&hostRenderMode,
		&firstPersonView,
		&firstPersonFieldOfView,
		&firstPersonWeapon,
		&firstPersonHeadBob,
		&firstPersonFullBody,
		&thirdPersonStyle,
		&thirdPersonDistance,
		&perPixelLighting,
		&rayTracedLighting,
		&lightingQuality,
		&lightListDebug,
		&lightGeometryDebug,
		&lightDiagnosticsDebug,
		&lightingBloom,
		&hybridLighting,
		&hybridNormalMaps,
		&hybridAmbient,
		&hybridDebugView,
		&warriorModel3D,
		&rogueModel3D,
		&sorcererModel3D,
		&colorCycling,
		&alternateNestArt,
		&hardwareCursor,
		&hardwareCursorForItems,
		&hardwareCursorMaxSize,
	};
}

// Seven switches start on: friendlyFire, randomizeQuests, enableRun, smoothMovement,
// cathedralPortal, autoEquipWeapons and pauseOnFocusLoss; the other switches start off. A tickRate
// of 20 makes one game tick 50 ms long. The six potion entries share the choices 0, 1, 2, 4, 8 and
// 16, and their default 0 means that none is picked up. The text of disableCripplingShrines names
// six things, and IsBlockedCripplingShrine in objects/shrines.cpp tests six: kinds 9, 16, 23 and
// 33, goat shrines and cauldrons. A change to either has to be made in both.
GameplayOptions::GameplayOptions()
    : OptionCategoryBase("Game", "Gameplay", "Gameplay Settings")
    , tickRate("Speed", Invisible, "Speed", "Gameplay ticks per second.", 20)
    , friendlyFire("Friendly Fire", None, "Friendly Fire", "Allow arrow/spell damage between players in multiplayer even when the friendly mode is on.", true)
    , multiplayerFullQuests("MultiplayerFullQuests", None, "Full quests in Multiplayer", "Enables the full/uncut singleplayer version of quests.", false)
    , randomizeQuests("Randomize Quests", None, "Randomize Quests", "Randomly selecting available quests for new games.", true)
    , theoQuest("Theo Quest", OnlyAshmourn, "Theo Quest", "Enable Little Girl quest.", false)
    , cowQuest("Cow Quest", OnlyAshmourn, "Cow Quest", "Enable Jersey's quest. Vodida the farmer is replaced by the Complete Nut.", false)
    , runInTown("Run in Town", None, "Run in Town",
          "Enable jogging/fast walking in town for Vhorak and Ashmourn. This option was introduced in the expansion.", false)
    , enableRun("Enable Run", None, "Enable Run",
          "Show the Run button in single-player games. Running uses stamina and speeds up movement, while combat keeps its normal speed.", true)
    , smoothMovement("Smooth Movement", None, "Smooth Movement",
          "Walk in straight lines at any angle with smooth movement between tiles, like Vhorak II. When off, movement follows the classic eight directions.", true)
    , cathedralPortal("Cathedral Portal", None, "Free town portal",
          "A free portal east of Rerazuz Voru returns to the entrance of your last visited dungeon section: Cathedral, Catacombs, Caves or Hell.", true)
    , viewMovement3D("3D View Movement", None, "Movement (3D)",
          "How WASD and the stick move you in the first- and third-person views. Smooth glides continuously in the direction you look (uses Smooth Movement); Tile steps moves one tile per step.",
          ViewMovement::Smooth, { { ViewMovement::Smooth, "Smooth" }, { ViewMovement::TileSteps, "Tile steps" } })
    , mouseSensitivity3D("First Person Mouse Sensitivity", None, "Mouse Sensitivity (3D)",
          "How fast the mouse turns the camera in the first- and third-person views.", 5, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 18, 20 })
    , invertMouseY3D("First Person Invert Mouse Y", None, "Invert Mouse Y", "Moving the mouse up looks down in the first- and third-person views.", false)
    , quickCast("Quick Cast", None, "Quick Cast", "Spell hotkeys instantly cast the spell, rather than switching the readied spell.", false)
    , testBard("Test Bard", OnlyAshmourn, "Test Bard", "Force the Bard character type to appear in the hero selection menu.", false)
    , testBarbarian("Test Barbarian", OnlyAshmourn, "Test Barbarian", "Force the Barbarian character type to appear in the hero selection menu.", false)
    , experienceBar("Experience Bar", None, "Experience Bar", "Experience Bar is added to the UI at the bottom of the screen.", false)
    , floatingInfoBox("Floating Item Info Box", None, "Floating Item Info Box", "Displays item info in a floating box when hovering over an item.", false)
    , storeUi("Store UI", None, "Store UI", "User interface for stores", StoreUi::TextList,
          { { StoreUi::TextList, "Text-only list" }, { StoreUi::ListWithGraphics, "List with item graphics" }, { StoreUi::VisualGrid, "Visual grid" } })
    , showHealthValues("Show health values", None, "Show health values", "Displays current / max health value on health globe.", false)
    , showManaValues("Show mana values", None, "Show mana values", "Displays current / max mana value on mana globe.", false)
    , showMultiplayerPartyInfo("Show Multiplayer Party Information", None, "Show Party Information",
          "Displays the health and mana of all connected multiplayer party members.", false)
    , enemyHealthBar("Enemy Health Bar", None, "Enemy Health Bar", "Enemy Health Bar is displayed at the top of the screen.", false)
    , showMonsterType("Show Monster Type", None, "Show Monster Type",
          "Hovering over a monster will display the type of monster in the description box in the UI.", false)
    , showItemLabels("Show Item Labels", None, "Show Item Labels",
          "Hover an item to see its label. Hold Alt to show all ground labels, or press Right Ctrl to toggle labels on.", false)
    , autoRefillBelt("Auto Refill Belt", None, "Auto Refill Belt", "Refill belt from inventory when belt item is consumed.", false)
    , autoEquipWeapons("Auto Equip Weapons", None, "Auto Equip Weapons", "Weapons will be automatically equipped on pickup or purchase if enabled.", true)
    , autoEquipArmor("Auto Equip Armor", None, "Auto Equip Armor", "Armor will be automatically equipped on pickup or purchase if enabled.", false)
    , autoEquipHelms("Auto Equip Helms", None, "Auto Equip Helms", "Helms will be automatically equipped on pickup or purchase if enabled.", false)
    , autoEquipShields("Auto Equip Shields", None, "Auto Equip Shields", "Shields will be automatically equipped on pickup or purchase if enabled.", false)
    , autoEquipJewelry("Auto Equip Jewelry", None, "Auto Equip Jewelry", "Jewelry will be automatically equipped on pickup or purchase if enabled.", false)
    , autoGoldPickup("Auto Gold Pickup", None, "Auto Gold Pickup", "Gold is automatically collected when in close proximity to the player.", false)
    , autoElixirPickup("Auto Elixir Pickup", None, "Auto Elixir Pickup", "Elixirs are automatically collected when in close proximity to the player.", false)
    , autoOilPickup("Auto Oil Pickup", OnlyAshmourn, "Auto Oil Pickup", "Oils are automatically collected when in close proximity to the player.", false)
    , numHealPotionPickup("Heal Potion Pickup", None, "Heal Potion Pickup", "Number of Healing potions to pick up automatically.", 0, { 0, 1, 2, 4, 8, 16 })
    , numFullHealPotionPickup("Full Heal Potion Pickup", None, "Full Heal Potion Pickup", "Number of Full Healing potions to pick up automatically.", 0, { 0, 1, 2, 4, 8, 16 })
    , numManaPotionPickup("Mana Potion Pickup", None, "Mana Potion Pickup", "Number of Mana potions to pick up automatically.", 0, { 0, 1, 2, 4, 8, 16 })
    , numFullManaPotionPickup("Full Mana Potion Pickup", None, "Full Mana Potion Pickup", "Number of Full Mana potions to pick up automatically.", 0, { 0, 1, 2, 4, 8, 16 })
    , numRejuPotionPickup("Rejuvenation Potion Pickup", None, "Rejuvenation Potion Pickup", "Number of Rejuvenation potions to pick up automatically.", 0, { 0, 1, 2, 4, 8, 16 })
    , numFullRejuPotionPickup("Full Rejuvenation Potion Pickup", None, "Full Rejuvenation Potion Pickup", "Number of Full Rejuvenation potions to pick up automatically.", 0,
          { 0, 1, 2, 4, 8, 16 })
    , autoPickupInTown("Auto Pickup in Town", None, "Auto Pickup in Town", "Automatically pickup items in town.", false)
    , disableCripplingShrines("Disable Crippling Shrines", None, "Disable Crippling Shrines",
          "When enabled Cauldrons, Fascinating Shrines, Goat Shrines, Ornate Shrines, Sacred Shrines and Murphy's Shrines are not able to be clicked on and labeled as disabled.", false)
    , grabInput("Grab Input", None, "Grab Input", "When enabled mouse is locked to the game window.", false)
    , pauseOnFocusLoss("Pause Game When Window Loses Focus", None, "Pause Game When Window Loses Focus", "When enabled, the game will pause when focus is lost.", true)
    , skipLoadingScreenThresholdMs("Skip loading screen threshold, ms", Invisible, "", "", 0)
{
}

// Five of the 45 entries carry OnlyAshmourn: theoQuest, cowQuest, testBard, testBarbarian and
// autoOilPickup. They are returned in the classic game too, so a caller cannot take an entry's
// presence here as a sign that it applies to the running game.
std::vector<OptionEntryBase *> GameplayOptions::GetEntries()
{
	// The first and the last entry, tickRate and skipLoadingScreenThresholdMs, are the two flagged
	// Invisible. Between them related entries are neighbours: the five auto-equip switches, then
	// the pickups of gold, elixirs and oils, then the six potion counts.
	return {
		&tickRate,
		&friendlyFire,
		&multiplayerFullQuests,
		&randomizeQuests,
		&theoQuest,
		&cowQuest,
		&runInTown,
		&enableRun,
		&smoothMovement,
		&cathedralPortal,
		&viewMovement3D,
		&mouseSensitivity3D,
		&invertMouseY3D,
		&quickCast,
		&testBard,
		&testBarbarian,
		&experienceBar,
		&floatingInfoBox,
		&storeUi,
		&showHealthValues,
		&showManaValues,
		&showMultiplayerPartyInfo,
		&enemyHealthBar,
		&showMonsterType,
		&showItemLabels,
		&autoRefillBelt,
		&autoEquipWeapons,
		&autoEquipArmor,
		&autoEquipHelms,
		&autoEquipShields,
		&autoEquipJewelry,
		&autoGoldPickup,
		&autoElixirPickup,
		&autoOilPickup,
		&numHealPotionPickup,
		&numFullHealPotionPickup,
		&numManaPotionPickup,
		&numFullManaPotionPickup,
		&numRejuPotionPickup,
		&numFullRejuPotionPickup,
		&autoPickupInTown,
		&disableCripplingShrines,
		&grabInput,
		&pauseOnFocusLoss,
		&skipLoadingScreenThresholdMs,
	};
}

// Passes on only the key, name and description; unlike the categories above, the initialiser list
// sets up no entry with a key or default.
ControllerOptions::ControllerOptions()
    : OptionCategoryBase("Controller", "Controller", "Controller Settings")
{
}

// Each element pairs a key with a message text. The keys count from 1 while the array counts from
// 0, so element 0 is QuickMessage1 and element 9 is QuickMessage10. An eleventh pair would not
// compile, but removing a pair without lowering the 10 compiles and leaves a value-initialised
// element at the end. The doubled outer braces are needed: one pair is for std::array and one for
// the array inside it, and with a single pair the first message would be taken for the whole inner
// array.
const std::array<QuickMessage, 10> QuickMessages { {
	{ "QuickMessage1", "I need help! Come here!" },
	{ "QuickMessage2", "Follow me." },
	{ "QuickMessage3", "Here's something for you." },
	{ "QuickMessage4", "Now you DIE!" },
	{ "QuickMessage5", "Heal yourself!" },
	{ "QuickMessage6", "Watch out!" },
	{ "QuickMessage7", "Thanks." },
	{ "QuickMessage8", "Retreat!" },
	{ "QuickMessage9", "Sorry." },
	{ "QuickMessage10", "I'm waiting." },
} };

// The key is NetMsg although the player reads Chat. To change the wording in the menu, change the
// second argument and leave the key alone.
ChatOptions::ChatOptions()
    : OptionCategoryBase("NetMsg", "Chat", "Chat Settings")
{
}

// Each snap angle offered divides 360, so a whole number of snaps closes the circle: 12 at the
// default 30 degrees, 8 at 45. Smooth turning at 120 degrees per second takes 3 seconds for a full
// turn. worldScale is a percentage: 100 makes the warrior 1.85 m tall, so 200 makes him 3.7 m.
// panelDistance is in centimetres, so 140 is 1.4 m. The enabled entry starts off and holds the
// player's choice; it is separate from XrActive, and it is XrActive that decides whether
// GetCategories lists this category.
VrOptions::VrOptions()
    : OptionCategoryBase("VR", "Virtual Reality", "Virtual Reality Settings")
    , enabled("Enabled", None, "VR Mode",
          "Play in a VR headset when an OpenXR runtime is running (Quest Link, Air Link, Virtual Desktop, SteamVR). The Quest app always plays in VR.", false)
    , turnMode("Turn Mode", None, "Turning",
          "Snap turning jumps by a fixed angle and is the most comfortable; smooth turning rotates continuously.", VrTurnMode::Snap,
          { { VrTurnMode::Snap, "Snap" }, { VrTurnMode::Smooth, "Smooth" } })
    , snapTurnAngle("Snap Turn Angle", None, "Snap Turn Angle", "Degrees per snap turn.", 30, { 15, 30, 45, 60, 90 })
    , smoothTurnSpeed("Smooth Turn Speed", None, "Smooth Turn Speed", "Degrees per second at full stick.", 120, { 45, 60, 90, 120, 180, 240 })
    , comfortVignette("Comfort Vignette", None, "Comfort Vignette",
          "Darkens the edges of the view while moving or turning with the stick, which reduces motion sickness.", VrComfortVignette::Medium,
          { { VrComfortVignette::Off, "Off" }, { VrComfortVignette::Low, "Low" }, { VrComfortVignette::Medium, "Medium" }, { VrComfortVignette::High, "High" } })
    , worldScale("World Scale", None, "World Scale",
          "Size of the world around you in percent. 100 makes the warrior 1.85 m tall; larger values make the world feel bigger.", 100,
          { 50, 60, 70, 80, 90, 100, 110, 125, 150, 175, 200 })
    , renderScale("Render Scale", None, "Render Scale",
          "Percent of the headset's recommended resolution. Lower is faster (Quest 2: 70 to 80).", 80, { 50, 60, 70, 80, 90, 100 })
    , seated("Seated", None, "Seated Mode", "Use the character's eye height instead of your real height.", false)
    , moveDirection("Move Direction", None, "Move Direction",
          "Whether the move stick walks where you look or where the off hand points.", VrMoveDirection::Head,
          { { VrMoveDirection::Head, "Head" }, { VrMoveDirection::Controller, "Controller" } })
    , dominantHand("Dominant Hand", None, "Dominant Hand",
          "The hand that aims, attacks and points at the game screen. The other hand's stick moves.", VrHand::Right,
          { { VrHand::Right, "Right" }, { VrHand::Left, "Left" } })
    , panelDistance("Panel Distance", None, "Screen Distance",
          "Distance of the game screen (menus, inventory, belt) in centimetres.", 140, { 80, 100, 120, 140, 170, 200, 250 })
{
}

// Does not look at XrActive: the eleven entries can be reached through the category object even
// while GetCategories leaves it out. snapTurnAngle and smoothTurnSpeed are both returned whichever
// turnMode is set, although each matters for one of the modes only.
std::vector<OptionEntryBase *> VrOptions::GetEntries()
{
	return {
		&enabled,
		&turnMode,
		&snapTurnAngle,
		&smoothTurnSpeed,
		&comfortVignette,
		&worldScale,
		&renderScale,
		&seated,
		&moveDirection,
		&dominantHand,
		&panelDistance,
	};
}

// Builds a new vector on each call, so the result reflects XrActive at that moment; a list fetched
// before SetXrActive(true) does not gain the VR category later. The pointers lead to members of
// this Options object, which keeps owning them. Sorting or shortening the returned vector changes
// only the caller's copy, while a change made through a pointer reaches the real category.
std::vector<OptionCategoryBase *> Options::GetCategories()
{
	// Fourteen categories in display order. The positions matter for the insertion below as well:
	// it counts on exactly five categories standing before Audio, so adding, removing or moving
	// one in front of Audio means adjusting the offset there.
	std::vector<OptionCategoryBase *> categories {
		&Language,
		&Mods,
		&GameMode,
		&StartUp,
		&Graphics,
		&Audio,
		&Vhorak,
		&Ashmourn,
		&Gameplay,
		&Controller,
		&Network,
		&Chat,
		&Keymapper,
		&Padmapper,
	};
	// Counting from 0, Language is 0, Mods 1, GameMode 2, StartUp 3, Graphics 4 and Audio 5.
	// Inserting at begin() + 5 puts Vr in Audio's place and moves Audio and the rest back by one,
	// so VR stands right behind Graphics and the list grows from 14 to 15. The vector must hold at
	// least five elements for that position to exist, which the list above provides.
	if (XrActive)
		categories.insert(categories.begin() + 5, &Vr);
	return categories;
}

// Gives access to the shared Options object. The option constructors run during the first call,
// among them the graphics one with its SDL version query, so that is when the hardware cursor's
// flags and defaults are settled. Later calls return the same object without building anything.
Options &OptionsInstance()
{
	// A function-level static: its construction is guarded against concurrent first calls.
	static Options options;
	// The static outlives the call, so the reference stays valid after the return. Bind it as
	// Options & to keep working on the shared object.
	return options;
}

// Call this before fetching the categories, since only lists built afterwards are affected. It
// changes the flag and nothing else: Vr.enabled keeps its value, and with false the VR category
// drops out of the next list while its object and settings remain.
void SetXrActive(bool active)
{
	XrActive = active;
}

// Reports the same flag that GetCategories tests, so code asking here agrees with whether VR is
// listed. It does not tell whether the player switched on the VR Mode entry, and it is false until
// SetXrActive(true) has been called.
bool IsXrActive()
{
	return XrActive;
}

// GraphicsOptions calls this four times while its entries are built, which may happen before SDL
// is initialised; SDL_GetVersion may be called that early. The library does not change during a
// run, so the four answers agree and the cursor entries' flags match their defaults.
bool IsSdlAtLeast2_0_12()
{
	// Needs no initial value, because SDL_GetVersion fills in the major, minor and patch fields.
	SDL_version version;
	// Reports the SDL library the program is running with. The SDL_VERSION macro would give the
	// version of the headers used for the build, and with a shared library the two can differ.
	SDL_GetVersion(&version);
	// Packs the three parts into one number for a single comparison: 2.0.12 gives 2000 + 0 + 12 =
	// 2012 and passes, 2.0.10 gives 2010 and fails, 2.26.5 gives 2000 + 2600 + 5 = 4605 and
	// passes. The fields are bytes that are promoted to int, so the sum cannot overflow. The limit
	// uses the same weights, so changing a factor means recomputing 2012.
	return 1000 * version.major + 100 * version.minor + version.patch >= 2012;
}

} // namespace morvellian
