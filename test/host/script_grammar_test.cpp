// The input script's language: every command form and every message of the grammar as one table, the
// line pipeline (comments, line ends, numbering, the time column) and the probe's command reader.
#include <gtest/gtest.h>

#include <cmath>

#include "app/tools/script/grammar.hpp"

namespace skarvendel_host::app::script {
namespace {

using engine::KeyCode;
namespace c = command;

// Parses "0 LINE" and gives the one command, or the message without its line prefix.
std::expected<ScriptCommand, std::string> one(const std::string& line) {
  // The added time column makes a bare command a complete script line, so the table rows can leave
  // the time out.
  auto steps = parse_script("0 " + line);
  if (!steps) {
    const std::string prefix = "script line 1: ";
    EXPECT_TRUE(steps.error().starts_with(prefix)) << steps.error();
    return std::unexpected(steps.error().substr(prefix.size()));
  }
  EXPECT_EQ(steps->size(), 1u) << line;
  // The size check above does not stop the helper, so this return keeps front() off an empty
  // vector.
  if (steps->empty()) return std::unexpected(std::string("no step"));
  return steps->front().command;
}

// One row of the table of accepted lines: the line without its time column and the exact command
// it must give, compared with all its values.
struct Accepted {
  std::string line;
  ScriptCommand command;
};

// Forms differ in how they treat words left over. Pointer and key ignore them, and "click right
// 10" drops a lone number and clicks with no position, while budget, crowd and state refuse extra
// words in the message table below. In the entity rows the button stands before "type N": "right
// type 5" gives the right button, but "type 5 right" leaves the last word unread and keeps the
// left one.
TEST(ScriptGrammarTest, EveryCommandFormGivesItsCommand) {
  using probe::ListCommand;
  using probe::MaterialChannel;
  using probe::MaterialCommand;
  // Names of several words are joined with one blank, so "Wall   torch" becomes "Wall torch", but
  // text keeps its inner blanks and loses only those at its ends. A bare path ends at a #, so
  // shots/a#b.png gives shots/a; a path in quotes is read as a JSON string and keeps it. The
  // string literal with the umlaut is split after \xA4 because the c that follows is a hexadecimal
  // digit and would be taken into the escape.
  const std::vector<Accepted> table = {
      {"pointer 10 -20", c::Pointer{10, -20}},
      {"pointer +3 4 extra", c::Pointer{3, 4}},
      {"probe list out/scene.json", c::Probe{ListCommand{"out/scene.json", std::nullopt}}},
      {"probe hide  Wall   torch", c::Probe{probe::HideCommand{"Wall torch"}}},
      {"probe show all", c::Probe{probe::ShowCommand{}}},
      {"probe show ALL", c::Probe{probe::ShowCommand{"ALL"}}},
      {"probe mat lit off", c::Probe{MaterialCommand{MaterialChannel::Lit, false, std::nullopt}}},
      {"probe mat cull on for Gate", c::Probe{MaterialCommand{MaterialChannel::Cull, true, "Gate"}}},
      {"probe graphics", c::Probe{probe::GraphicsCommand{}}},
      {"click", c::Click{kButtonLeft, std::nullopt}},
      {"click right 10", c::Click{kButtonRight, std::nullopt}},
      {"click right 100 200", c::Click{kButtonRight, std::pair{100, 200}}},
      {"click hover 5 6", c::Click{kButtonHover, std::pair{5, 6}}},
      {"click middle", c::Click{kButtonMiddle, std::nullopt}},
      {"hold", c::Hold{kButtonLeft}},
      {"hold right", c::Hold{kButtonRight}},
      {"release middle", c::Release{kButtonMiddle}},
      {"hold ctrl", c::Ctrl{true}},
      {"release ctrl", c::Ctrl{false}},
      {"key Enter", c::Key{KeyCode::Enter}},
      {"key Keyz", c::Key{KeyCode::KeyZ}},
      {"key KeyQ ignored", c::Key{KeyCode::KeyQ}},
      {"key Digit7", c::Key{KeyCode::Digit7}},
      {"key F12", c::Key{KeyCode::F12}},
      {"key ControlRight", c::Key{KeyCode::ControlRight}},
      {"key Equal", c::Key{KeyCode::Equal}},
      {"text hello   world  ", c::Text{"hello   world"}},
      {"text", c::Text{""}},
      {"tile 3 -4", c::Tile{3, -4, kButtonLeft}},
      {"tile 3 4 hover", c::Tile{3, 4, kButtonHover}},
      {"entity nearest monster", c::EntityNearest{1, std::nullopt, kButtonLeft}},
      {"entity nearest monster type 5 right", c::EntityNearest{1, 5u, kButtonLeft}},
      {"entity nearest monster right type 5", c::EntityNearest{1, 5u, kButtonRight}},
      {"entity nearest missile hover", c::EntityNearest{5, std::nullopt, kButtonHover}},
      {"entity id 0x1A2b", c::EntityId{0x1A2B, kButtonLeft}},
      {"entity id 6699 right", c::EntityId{6699, kButtonRight}},
      {"entity reachable object type door", c::EntityReachable{kDoorType, kButtonLeft}},
      {"entity reachable object hover type 57", c::EntityReachable{57, kButtonHover}},
      {"mode Classic", c::Mode{1}},
      {"mode original", c::Mode{1}},
      {"mode WORLD3D", c::Mode{0}},
      {"mode hd2d", c::Mode{2}},
      {"rt on", c::Rt{true, std::nullopt}},
      {"rt off", c::Rt{false, std::nullopt}},
      {"rt ULTRA", c::Rt{true, std::uint8_t{3}}},
      {"rt med", c::Rt{true, std::uint8_t{1}}},
      {"budget off", c::Budget{false}},
      {"budget on", c::Budget{true}},
      {"crowd off", c::Crowd{false}},
      {"crowd on", c::Crowd{true}},
      {"screenshot shots/a.png", c::Screenshot{"shots/a.png"}},
      {"screenshot shots/a#b.png", c::Screenshot{"shots/a"}},
      {"screenshot \"a#b.png\"  ", c::Screenshot{"a#b.png"}},
      {"screenshot \"sp\\u00e4ce \\\"q\\\".png\"", c::Screenshot{"sp\xC3\xA4"
                                                                 "ce \"q\".png"}},
      {"gameplaystate  out/state.json # note", c::GameplayState{"out/state.json"}},
      {"uilayer shots/ui.png", c::UiLayer{"shots/ui.png"}},
      {"uilayer \"ui a#1.png\"", c::UiLayer{"ui a#1.png"}},
      {"walkto 5 6 0.5", c::WalkTo{5, 6, 0.5f}},
      {"panel", c::Panel{}},
      {"logpos", c::LogPos{}},
      {"exit", c::Exit{}},
      {"time pause", c::Time{0, 0, 0}},
      {"time step -3", c::Time{1, -3, 0}},
      {"time seek 0.25", c::Time{2, 0, 0.25f}},
      {"time live", c::Time{3, 0, 0}},
      {"time resume", c::Time{4, 0, 0}},
      {"time stop +100", c::TimeStop{100}},
      {"heromodel next", c::HeroModel{"next"}},
      {"camera 12 abc", c::CameraSet{12, std::nullopt}},
      {"camera 0.5 -45", c::CameraSet{0.5f, -45.0f}},
      {"view -90 100", c::View{-90, 100}},
      {"look", c::LookName{""}},
      {"look off", c::Look{false, 0, 0}},
      {"look 10 20", c::Look{true, 10.5f, 20.5f}},
      {"look warm  dusk", c::LookName{"warm dusk"}},
      {"look preset=legacy", c::LookName{"preset=legacy"}},
      {"wait ingame", c::WaitInGame{}},
      {"wait sync", c::WaitSync{}},
      {"wait menu", c::WaitMenu{}},
      {"wait brightness", c::WaitBrightness{}},
      {"wait level 300", c::WaitLevel{300}},
      {"wait tick 42", c::WaitTick{42}},
      {"waitui store", c::WaitUi{0x4, true}},
      {"waitui -store", c::WaitUi{0x4, false}},
      {"waitui message", c::WaitUi{0x100000, true}},
      {"waitui -inventory", c::WaitUi{0x200, false}},
      {"store select 12", c::Store{10, 12}},
      {"store pageup", c::Store{11, 0}},
      {"store pagedown", c::Store{12, 0}},
      {"store back", c::Store{13, 0}},
      {"store next", c::Store{14, 0}},
      {"store previous", c::Store{14, 1}},
      {"store leave", c::Store{15, 0}},
      {"project tile 25 -3 out/p.json", c::Project{c::Project::Target::Tile, 25, -3, 0, "out/p.json"}},
      {"project entity 0x1000059 p.json", c::Project{c::Project::Target::Entity, 0, 0, 0x1000059, "p.json"}},
      {"project entity 16777305 p.json", c::Project{c::Project::Target::Entity, 0, 0, 0x1000059, "p.json"}},
      {"project storeline 18 p.json", c::Project{c::Project::Target::StoreLine, 18, 0, 0, "p.json"}},
      {"project slot 9 p.json", c::Project{c::Project::Target::Slot, 9, 0, 0, "p.json"}},
      {"state save s/at-100.state", c::State{c::State::Operation::Save, "s/at-100.state", 0}},
      {"state load at-100.state", c::State{c::State::Operation::Load, "at-100.state", 0}},
      {"state hash hashes.txt 100", c::State{c::State::Operation::Hash, "hashes.txt", 100}},
      {"state hash run/h.txt 5000 beside", c::State{c::State::Operation::Hash, "run/h.txt", 5000, true}},
      {"pad tap a", c::Pad{c::Pad::Action::Tap, 0, 0, 0}},
      {"pad hold rightshoulder", c::Pad{c::Pad::Action::Hold, 10, 0, 0}},
      {"pad release dpright", c::Pad{c::Pad::Action::Release, 14, 0, 0}},
      {"pad tap back", c::Pad{c::Pad::Action::Tap, 4, 0, 0}},
      {"pad stick left -1 0.5", c::Pad{c::Pad::Action::Axes, 0, -1, 0.5f}},
      {"pad stick right 0 1", c::Pad{c::Pad::Action::Axes, 2, 0, 1}},
      {"pad trigger left 1", c::Pad{c::Pad::Action::Axes, 4, 1, 0}},
      {"pad trigger right 0.25", c::Pad{c::Pad::Action::Axes, 5, 0.25f, 0}},
  };
  // Some rows hold derived values. "look 10 20" gives 10.5 and 20.5, half a unit added to both
  // numbers. Ids read the same in both bases: 0x1A2B is 6699 and 0x1000059 is 16777305. Store next
  // and previous share code 14 and differ in the second value. A pad stick or trigger becomes an
  // Axes action whose second value is the first axis: 0 and 2 for the sticks, 4 and 5 for the
  // triggers.
  for (const Accepted& row : table) {
    auto parsed = one(row.line);
    // The text after << is built only when the check fails. That matters here, since error() may
    // be called only on a result that holds no value.
    ASSERT_TRUE(parsed) << row.line << ": " << parsed.error();
    // The comparison covers the kind of command as well as its values, so a line that gives the
    // right numbers in another command still fails.
    EXPECT_EQ(*parsed, row.command) << row.line;
  }
}

// Which message appears shows how far the reader got. "click 10 20" fails on the button, because
// the first word after click must name one, while "click left 10 x" has its button and fails on
// the number. "walkto 1 2" has both whole numbers, so the message changes from the missing number
// to the form of the command. "look 1" begins with a number and so is no look name, and it then
// lacks its Y.
TEST(ScriptGrammarTest, EveryMessageOfTheGrammar) {
  // Letter case counts in different ways. Command words, pad buttons and interface flags must
  // match exactly, and "rt ON" is refused although "rt ULTRA" is accepted as a quality. "waitui
  // -bag" reports 'bag', so the minus is taken off before the name is looked up.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"pointer 1", "pointer: expected a number"},
      {"pointer 1 2.5", "pointer: expected a number"},
      {"pointer 1 99999999999", "pointer: expected a number"},
      {"pointer - 2", "pointer: expected a number"},
      {"probe", "probe: list PATH, hide TEXT, show TEXT|all, mat CHANNEL off|on [for TEXT], or graphics"},
      {"probe list", "probe list: PATH"},
      {"probe hide", "probe hide: TEXT in the object's name"},
      {"probe show", "probe show: TEXT or all"},
      {"probe graphics now", "probe graphics: no arguments"},
      {"probe mat shiny off",
       "probe mat: CHANNEL off|on [for TEXT]; channels: albedo, normal, orm, emissive, depth, lit, cull, alpha"},
      {"probe mat lit offf",
       "probe mat: CHANNEL off|on [for TEXT]; channels: albedo, normal, orm, emissive, depth, lit, cull, alpha"},
      {"probe mat lit off for",
       "probe mat: CHANNEL off|on [for TEXT]; channels: albedo, normal, orm, emissive, depth, lit, cull, alpha"},
      {"probe mat lit off wall",
       "probe mat: CHANNEL off|on [for TEXT]; channels: albedo, normal, orm, emissive, depth, lit, cull, alpha"},
      {"click 10 20", "unknown button '10'"},
      {"click left 10 x", "click: expected a number"},
      {"hold Ctrl", "unknown button 'Ctrl'"},
      {"release up", "unknown button 'up'"},
      {"key", "unknown key"},
      {"key F13", "unknown key"},
      {"key ShiftRight", "unknown key"},
      {"key enter", "unknown key"},
      {"tile 3", "tile: expected a number"},
      {"tile 3 4 top", "unknown button 'top'"},
      {"entity", "entity: expected 'nearest <kind>' or 'reachable object'"},
      {"entity far monster", "entity: expected 'nearest <kind>' or 'reachable object'"},
      {"entity nearest", "entity: unknown kind"},
      {"entity nearest ghost", "entity: unknown kind"},
      {"entity reachable monster type 3", "entity reachable: only objects are supported"},
      {"entity nearest object type door", "entity: type N"},
      {"entity nearest object type", "entity: type N"},
      {"entity nearest object type -1", "entity: type N"},
      {"entity reachable object", "entity reachable: type N or type door required"},
      {"entity reachable object right", "entity reachable: type N or type door required"},
      {"entity nearest object up", "unknown button 'up'"},
      {"entity id 0", "entity id: nonzero decimal or hexadecimal native ID required"},
      {"entity id 0x", "entity id: nonzero decimal or hexadecimal native ID required"},
      {"entity id 0x100000000", "entity id: nonzero decimal or hexadecimal native ID required"},
      {"entity id -5", "entity id: nonzero decimal or hexadecimal native ID required"},
      {"entity id", "entity id: nonzero decimal or hexadecimal native ID required"},
      {"mode", "mode: 3d, classic or hd"},
      {"mode flat", "mode: 3d, classic or hd"},
      {"rt", "rt: on, off, low, medium, high or ultra"},
      {"rt ON", "rt: unknown quality 'ON'"},
      {"budget", "budget: on or off"},
      {"budget OFF", "budget: on or off"},
      {"budget off now", "budget: on or off"},
      {"crowd", "crowd: on or off"},
      {"crowd OFF", "crowd: on or off"},
      {"crowd off now", "crowd: on or off"},
      {"screenshot", "screenshot: path"},
      {"gameplaystate", "gameplaystate: path"},
      {"uilayer", "uilayer: path"},
      {"screenshot \"a.png", "screenshot: "},
      {"screenshot \"a.png\" b", "screenshot: "},
      {"walkto 1", "walkto: expected a number"},
      {"walkto 1 2", "walkto: X Y SECONDS"},
      {"walkto 1 2 soon", "walkto: X Y SECONDS"},
      {"time", "time: pause, live, step N or seek F"},
      {"time rewind", "time: pause, live, step N or seek F"},
      {"time step", "time: expected a number"},
      {"time step x", "time: expected a number"},
      {"time seek", "time seek F"},
      {"time stop -3", "time stop: expected a nonnegative core tick"},
      {"time stop", "time stop: expected a nonnegative core tick"},
      {"heromodel", "heromodel: next or a choice id"},
      {"camera", "camera: DISTANCE [YAW]"},
      {"camera far", "camera: DISTANCE [YAW]"},
      {"view 1", "view: YAW PITCH in degrees"},
      {"view inf 1", "view: finite YAW PITCH required"},
      {"view 1 nan", "view: finite YAW PITCH required"},
      {"look 1", "look: finite X Y required"},
      {"look 1 inf", "look: finite X Y required"},
      {"waitui", "waitui: a flag (store, questtext, gamemenu, ...)"},
      {"waitui Store", "waitui: unknown flag 'Store'"},
      {"waitui -bag", "waitui: unknown flag 'bag'"},
      {"store", "store: select N, pageup, pagedown, back, next, previous or leave"},
      {"store buy", "store: select N, pageup, pagedown, back, next, previous or leave"},
      {"store select", "store: expected a number"},
      {"project", "project: tile X Y PATH, entity ID PATH, storeline N PATH or slot N PATH"},
      {"project monster 3 p.json", "project: tile X Y PATH, entity ID PATH, storeline N PATH or slot N PATH"},
      {"project tile 3 p.json", "project: expected a number"},
      {"project tile 3 4", "project: one PATH after the target"},
      {"project tile 3 4 p.json extra", "project: one PATH after the target"},
      {"project entity 0 p.json", "project entity: nonzero decimal or hexadecimal native ID required"},
      {"project storeline p.json", "project: expected a number"},
      {"store select two", "store: expected a number"},
      {"wait", "wait: ingame, menu, level N or tick N"},
      {"wait forever", "wait: ingame, menu, level N or tick N"},
      {"wait level", "wait: expected a number"},
      {"wait tick -1", "wait tick: expected a nonnegative core tick"},
      {"state", "state: save PATH, load PATH or hash PATH COUNT [beside]"},
      {"state keep a.state", "state: save PATH, load PATH or hash PATH COUNT [beside]"},
      {"state save", "state save: one PATH"},
      {"state load a.state b.state", "state load: one PATH"},
      {"state hash h.txt", "state hash: PATH COUNT [beside]"},
      {"state hash h.txt 5 later", "state hash: PATH COUNT [beside]"},
      {"state hash h.txt 5 beside now", "state hash: PATH COUNT [beside]"},
      {"state hash h.txt 0", "state hash: COUNT must be a positive number of ticks"},
      {"state hash h.txt -3", "state hash: COUNT must be a positive number of ticks"},
      {"pad", "pad: hold|release|tap BUTTON, stick left|right X Y or trigger left|right V"},
      {"pad press a", "pad: hold|release|tap BUTTON, stick left|right X Y or trigger left|right V"},
      {"pad tap",
       "pad tap: one button (a, b, x, y, back, guide, start, leftstick, rightstick, leftshoulder, "
       "rightshoulder, dpup, dpdown, dpleft, dpright)"},
      {"pad hold A",
       "pad hold: one button (a, b, x, y, back, guide, start, leftstick, rightstick, leftshoulder, "
       "rightshoulder, dpup, dpdown, dpleft, dpright)"},
      {"pad release a b",
       "pad release: one button (a, b, x, y, back, guide, start, leftstick, rightstick, "
       "leftshoulder, rightshoulder, dpup, dpdown, dpleft, dpright)"},
      {"pad stick up 0 1", "pad stick: left|right X Y"},
      {"pad stick left 0", "pad stick: left|right X Y"},
      {"pad stick left 1.5 0", "pad stick: X and Y from -1 to 1"},
      {"pad stick left 0 nan", "pad stick: X and Y from -1 to 1"},
      {"pad trigger left -0.5", "pad trigger: V from 0 to 1"},
      {"pad trigger right", "pad trigger: left|right V"},
      {"jump", "unknown command 'jump'"},
      {"KEY Enter", "unknown command 'KEY'"},
  };
  for (const auto& [line, message] : table) {
    auto parsed = one(line);
    // Stops at a line that parsed after all, because the checks below read error(), which needs a
    // result without a value.
    ASSERT_FALSE(parsed) << line;
    // A message in the table that ends with a colon and a blank is only a beginning: the JSON
    // reader's own text follows it. The other messages must match to the last character.
    if (message.ends_with(": "))
      EXPECT_TRUE(parsed.error().starts_with(message)) << line << " -> " << parsed.error();
    else
      EXPECT_EQ(parsed.error(), message) << line;
  }
  // A malformed JSON path names where the reader stopped.
  EXPECT_EQ(one("screenshot \"a.png\" b").error(), "screenshot: trailing characters at line 1 column 9");
}

// The lookup does no trimming and no case folding, and it knows no leading minus; the waitui
// command deals with the minus itself before asking. An unknown or empty name gives no value
// rather than a zero bit, so callers can tell it from a flag.
TEST(ScriptGrammarTest, InterfaceFlagNamesCompareWhole) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"inventory", 0x200},         {"mainmenu", 0x1},
      {"message", 0x100000},        {"visualstore", 0x2000},
      {"Inventory", std::nullopt},  {" inventory", std::nullopt},
      {"inventory ", std::nullopt}, {"-inventory", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, bit] : cases) EXPECT_EQ(ui_status_flag_from_name(name), bit) << name;
}

TEST(ScriptGrammarTest, LinePipeline) {
  // Five lines in one text: a command with a comment and a Windows line end, an empty line, a
  // comment, a line of blanks, and a command with no line feed after it. Two steps must remain.
  auto steps = parse_script("1.5 key Enter # press Enter\r\n\r\n# a comment\n   \n.25 key Escape");
  ASSERT_TRUE(steps) << steps.error();
  ASSERT_EQ(steps->size(), 2u);
  // The comment and the carriage return must be gone before the words are read, or they would end
  // up as part of the command.
  EXPECT_EQ((*steps)[0], (ScriptStep{1.5f, c::Key{KeyCode::Enter}}));
  EXPECT_EQ((*steps)[1], (ScriptStep{0.25f, c::Key{KeyCode::Escape}}));

  // Windows line ends read like plain ones; the last line needs no line feed.
  EXPECT_EQ(parse_script("0 click\r\n1 exit\r\n"), parse_script("0 click\n1 exit"));
  // Empty files and files of blank and comment lines have no steps and no error.
  for (const char* text : {"", "\n\n", "# only\n  # comments\n", "\r\n"}) {
    auto none = parse_script(text);
    ASSERT_TRUE(none) << text;
    EXPECT_TRUE(none->empty());
  }
  // Blank and comment lines count for the line number; the first fault ends the parse with no steps.
  EXPECT_EQ(parse_script("0 click\n\n# x\n1 key Enter\n2 WORD\n3 jump").error(),
            "script line 5: unknown command 'WORD'");
  EXPECT_EQ(parse_script("abc key Enter").error(), "script line 1: expected a time in seconds");
  EXPECT_EQ(parse_script("2.0").error(), "script line 1: missing command");
  // The comment is cut off first, so this line is a lone time like the one above and gets the same
  // message.
  EXPECT_EQ(parse_script("2.0   # only a time").error(), "script line 1: missing command");
  // Unicode white space separates and trims words like ASCII blanks.
  auto wide = parse_script(
      "\xE2\x80\x83"
      "1\xC2\xA0key\xE3\x80\x80Tab\xE2\x80\xA8");
  // The bytes are U+2003 before the time, U+00A0 and U+3000 on the two sides of key, and U+2028
  // after Tab. If one of them stayed in a word, the time or the key name would no longer match.
  // The literal is split after \x83 because the digit 1 would otherwise join the escape.
  ASSERT_TRUE(wide) << wide.error();
  EXPECT_EQ(wide->front(), (ScriptStep{1.0f, c::Key{KeyCode::Tab}}));
}

TEST(ScriptGrammarTest, TimeColumnForms) {
  // Signs, exponents and a missing leading zero are accepted. 1e39 lies above the largest float,
  // about 3.4e38, and gives infinity instead of an error.
  const std::vector<std::pair<std::string, float>> times = {
      {"1", 1.0f}, {"0.5", 0.5f}, {"-2", -2.0f}, {"1e3", 1000.0f}, {".25", 0.25f}, {"+4", 4.0f}, {"1e39", INFINITY}};
  for (const auto& [word, value] : times) {
    auto steps = parse_script(word + " exit");
    ASSERT_TRUE(steps) << word << ": " << steps.error();
    EXPECT_EQ(steps->front().time, value) << word;
  }
  // NaN has its own check because it never equals itself, so a row in the table above could not
  // pass.
  auto nan = parse_script("nan exit");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(nan->front().time));
  // The whole word must be the number: "1x" is refused for what follows the 1, and "+-1" and "--1"
  // for their second sign. Hexadecimal and a decimal comma are no times either.
  for (const char* bad : {"x", "1x", "--1", "+-1", "0x10", "1,5"})
    EXPECT_EQ(parse_script(std::string(bad) + " exit").error(), "script line 1: expected a time in seconds") << bad;
}

// The wait commands fill one unbroken run of places in the command variant, 26 to 32, with exit
// right behind at 33. A new command put in front of them, or a wait added outside the run, moves
// these numbers, so the order of the variant's types is part of what is fixed here.
TEST(ScriptGrammarTest, WaitStepsAreVariantsTwentySixToThirtyTwo) {
  EXPECT_TRUE(is_wait(c::WaitInGame{}));
  EXPECT_TRUE(is_wait(c::WaitTick{3}));
  EXPECT_TRUE(is_wait(c::WaitUi{1, true}));
  EXPECT_FALSE(is_wait(c::Exit{}));
  // Look and store stand outside the run, as exit does, and must not count as waits.
  EXPECT_FALSE(is_wait(c::LookName{}));
  EXPECT_EQ(ScriptCommand(c::WaitInGame{}).index(), 26u);
  EXPECT_EQ(ScriptCommand(c::WaitTick{}).index(), 32u);
  EXPECT_EQ(ScriptCommand(c::Exit{}).index(), 33u);
  EXPECT_FALSE(is_wait(c::Store{}));
}

TEST(ProbeCommandTest, EnvironmentPiecesParseOneByOne) {
  // Blank pieces between semicolons are skipped, so a variable made of blanks and separators gives
  // no commands.
  EXPECT_TRUE(probe::parse_probe_variable(" ; ;  ;").empty());
  // Four pieces give three commands: "hide" without a text is dropped, and the pieces after it are
  // still read. Blanks around a piece are trimmed and runs of blanks inside a text shrink to one,
  // as in a script line.
  const auto commands = probe::parse_probe_variable("hide torch ; hide ;show   all;mat albedo off for Wall  Gate");
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0], probe::ProbeCommand(probe::HideCommand{"torch"}));
  // The word all in small letters gives a show command with no text, which stands for showing
  // everything.
  EXPECT_EQ(commands[1], probe::ProbeCommand(probe::ShowCommand{}));
  EXPECT_EQ(commands[2],
            probe::ProbeCommand(probe::MaterialCommand{probe::MaterialChannel::Albedo, false, "Wall Gate"}));
}

}  // namespace
}  // namespace skarvendel_host::app::script
