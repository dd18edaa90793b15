// The storage access over the archive tool: archive names, the tool's command line, batch fetches,
// flat images and listings with their cache files, and failed tool runs. Fake tools are shell scripts
// that log their arguments; the real archive tool runs against a synthetic storage.
#include "convert_fixture.hpp"
#include "fixtures/casc/casc_writer.hpp"
#include "fixtures/granny/granny_writer.hpp"
#include "granny/granny.hpp"
#include "value/json.hpp"

namespace {

using namespace v2a_convert_test;
using v2a_convert::storage::BuildFile;
using v2a_convert::storage::normalize_archive_name;
using v2a_convert::storage::simplify_path;
using v2a_convert::storage::ToolAccess;

// A log that does not exist yet reads as empty text, so a tool that was not started counts as zero
// runs and not as a test failure.
std::string lines_of(const fs::path& p) { return fs::exists(p) ? read_text(p) : std::string(); }

TEST(ArchiveNames, NormalizedOrRefused) {
  const std::pair<const char*, const char*> accepted[] = {
      {"Data\\Global\\Excel\\Skills.TXT", "data/global/excel/skills.txt"},
      {"data/global/excel/skills.txt", "data/global/excel/skills.txt"},
      {"DATA/HD/\xC3\x84rm.Model", "data/hd/\xC3\xA4rm.model"},
      {"data/.hidden/x..y", "data/.hidden/x..y"},
      {"data/console/com10.txt", "data/console/com10.txt"},
  };
  // Lower-casing covers letters beyond ASCII, as the two-byte capital in the third row shows. Dots
  // are refused just when they make up a whole part, so x..y passes, and com10 is no device name
  // although com1 is.
  for (const auto& [name, normal] : accepted) {
    auto n = normalize_archive_name(name);
    ASSERT_TRUE(n) << name;
    EXPECT_EQ(*n, normal);
  }
  // clang-format off
  const std::string refused[] = {"data", "data/", "data//x", "data/./x", "data/../x", "data:x", "data/a\nb", "data/a\rb",
                                 std::string("data/a\0b", 8), "other/x", "data/x/", "/data/x", "",
                                 // reserved device names and control characters make no file name
                                 "data/con", "data/CON.txt", "data/x/Aux.model", "data/com1", "data/LPT9.dds",
                                 "data/nul.tar.gz", "data/prn", "data/a\tb", "data/a\x1b.txt"};
  // clang-format on
  for (const std::string& name : refused) {
    // The name with a NUL byte is built with its explicit length of 8; a plain literal would end
    // at the NUL and test data/a instead.
    auto n = normalize_archive_name(name);
    ASSERT_FALSE(n) << name;
    // The message quotes the name as the caller gave it, not a lower-cased or otherwise normalized
    // form.
    EXPECT_EQ(n.error().text, "Invalid archive path: " + name);
  }
}

// Every part becomes a file or folder name of the cache, so none may be longer than a folder entry holds
// (255 bytes), wherever it stands; the length counts after lower-casing ("\xC4\xB0", two bytes, becomes
// "i\xCC\x87", three).
TEST(ArchiveNames, PartsLongerThanAFolderEntryRefused) {
  std::string dotted_capitals;
  // 85 letters are 170 bytes as written and 255 once lower-cased, exactly the limit. One more
  // letter makes 172 bytes as written but 258 after lower-casing, so a check on the input length
  // would wrongly accept it.
  for (int i = 0; i < 85; ++i) dotted_capitals += "\xC4\xB0";
  const std::string accepted[] = {"data/" + std::string(255, 'a'), "data/" + std::string(255, 'b') + "/x.txt",
                                  "data/x/" + dotted_capitals};
  for (const std::string& name : accepted) EXPECT_TRUE(normalize_archive_name(name)) << name;
  // The limit holds for folders as well as for the last part, so the overlong part stands in both
  // places; 256 is the first length refused.
  const std::string refused[] = {"data/" + std::string(256, 'a'), "data/x/" + std::string(302, 'a'),
                                 "data/" + std::string(302, 'b') + "/x.txt", "data/x/" + dotted_capitals + "\xC4\xB0"};
  for (const std::string& name : refused) {
    auto n = normalize_archive_name(name);
    ASSERT_FALSE(n) << name;
    EXPECT_EQ(n.error().text, "Invalid archive path: " + name);
  }
}

TEST(ArchiveNames, VerbatimPathsSimplifiedOnlyWhenLossless) {
  // The prefix may go just when the short form names the same file. Windows treats con.txt and
  // LPT9 as devices, drops a trailing dot or blank, turns / into a separator and limits the length
  // of ordinary paths, so those rows keep it. Volume{x} has no drive-letter form, and a path that
  // is not valid UTF-8 is returned untouched. A UNC path trades its prefix for two backslashes.
  const std::pair<std::string, std::string> cases[] = {
      {"\\\\?\\C:\\Games\\X", "C:\\Games\\X"},
      {"\\\\?\\UNC\\srv\\share", "\\\\srv\\share"},
      {"\\\\?\\C:\\Games\\con.txt", "\\\\?\\C:\\Games\\con.txt"},
      {"\\\\?\\C:\\Games\\LPT9", "\\\\?\\C:\\Games\\LPT9"},
      {"\\\\?\\C:\\Games\\dot.", "\\\\?\\C:\\Games\\dot."},
      {"\\\\?\\C:\\Games\\blank ", "\\\\?\\C:\\Games\\blank "},
      {"\\\\?\\C:\\a/b", "\\\\?\\C:\\a/b"},
      {"\\\\?\\Volume{x}\\y", "\\\\?\\Volume{x}\\y"},
      {"\\\\?\\C:\\" + std::string(300, 'a'), "\\\\?\\C:\\" + std::string(300, 'a')},
      {"\\\\?\\C:\\Games\\console.txt", "C:\\Games\\console.txt"},
      {"/home/user/game", "/home/user/game"},
      {"\\\\?\\C:\\\xFF", "\\\\?\\C:\\\xFF"},
  };
  for (const auto& [path, simple] : cases) EXPECT_EQ(simplify_path(path), simple) << path;
}

class Access : public InstallFolder {
 protected:
  void SetUp() override {
    // The base set-up has to run first, since the paths below are built from the folders it
    // provides.
    InstallFolder::SetUp();
    fs::create_directories(cache);
    store = root / "store";
    log = root / "tool.log";
    input = root / "tool.input";
  }

  BuildFile build() const { return {BuildFile::Kind::BuildConfig, game / "Data/.build.config"}; }
  // Every call makes a new value over the same cache folder. What a test finds through a second
  // value therefore came from disk and not from the first value's memory.
  ToolAccess access() const { return ToolAccess(build(), cache, tool); }

  // A tool that serves the files below `store` and logs each run's arguments and batch input.
  void fake_tool(std::string_view list_output = "",
                 std::string_view flatten = "printf 'GRFL:' > \"$4\"; cat \"$3\" >> \"$4\"") {
    // The flatten text is shell code run for gr2flat, with $3 the raw file and $4 the image to
    // write. The default puts GRFL: before the raw bytes, so a test can see from an image which
    // raw content it was made from.
    write_text(root / "listing.txt", list_output);
    write_store_tool(tool, store, root / "listing.txt", log, input, flatten);
  }
  // One entry per tool run, with the arguments joined by spaces, in the order the runs happened.
  std::vector<std::string> runs() const {
    std::vector<std::string> out;
    std::istringstream in(lines_of(log));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // The files the fake tool can serve, the log with a line per run, and the standard input of a
  // batch run.
  fs::path store, log, input;
};

TEST_F(Access, ToolCommandNamesTheStorage) {
  struct Case {
    const char* info;
    const char* suffix;
  };
  // The product is named in the second row alone, where two products are active and wqj is one of
  // them. A single active row needs no choice, two active rows without wqj leave the plain folder,
  // and a row with Active 0 does not count.
  const Case cases[] = {
      {"Active!DEC:1|Product!STRING:0\n1|wqj\n", "\\"},
      {"Active!DEC:1|Product!STRING:0\n1|wqjb\n1|wqj\n", "\\*wqj"},
      {"Active!DEC:1|Product!STRING:0\n1|wqjb\n1|other\n", "\\"},
      {"Active!DEC:1|Product!STRING:0\n0|wqjb\n1|wqj\n", "\\"},
  };
  for (const Case& c : cases) {
    write_text(game / ".build.info", c.info);
    const ToolAccess a({BuildFile::Kind::BuildInfo, game}, cache, tool);
    const auto command = a.tool_command();
    EXPECT_EQ(command.program, tool);
    ASSERT_EQ(command.args.size(), 1u);
    EXPECT_EQ(command.args[0], game.string() + c.suffix) << c.info;
  }
  // The build file is read once, when the access is made, not again for every run of the tool.
  write_text(game / ".build.info", cases[1].info);
  const ToolAccess once({BuildFile::Kind::BuildInfo, game}, cache, tool);
  // With the file gone, a command that still names the product proves that it was worked out in
  // the constructor.
  fs::remove(game / ".build.info");
  EXPECT_EQ(once.tool_command().args[0], game.string() + "\\*wqj");
  // A missing build file is no error at this point: the command falls back to the folder without a
  // product.
  const ToolAccess unreadable({BuildFile::Kind::BuildInfo, game}, cache, tool);
  EXPECT_EQ(unreadable.tool_command().args[0], game.string() + "\\");
  // For a build-config install the argument is the path of the config file itself, with no suffix.
  EXPECT_EQ(access().tool_command().args[0], (game / "Data/.build.config").string());
}

TEST_F(Access, PrefetchFetchesInOneRunAndNeverAgain) {
  write_text(store / "data/global/a.txt", "alpha");
  write_text(store / "data/x.bin", "xray");
  fake_tool();
  ToolAccess a = access();
  // The first two names are the same file once normalized, and the third differs from its stored
  // name in case.
  const std::vector<std::string> names = {"Data\\Global\\A.txt", "data/global/a.txt", "DATA/X.BIN"};
  ASSERT_TRUE(a.prefetch(names));
  EXPECT_EQ(runs(),
            (std::vector<std::string>{(game / "Data/.build.config").string() + " batch " + (cache / "raw").string()}));
  // Duplicates stay in the request; separators become backslashes.
  EXPECT_EQ(lines_of(input), "data:data\\global\\a.txt\ndata:data\\global\\a.txt\ndata:data\\x.bin\n");
  EXPECT_EQ(read_text(cache / "raw/data/global/a.txt"), "alpha");

  ASSERT_TRUE(a.prefetch(names));
  // Reading normalizes its name too, so another spelling finds the file that is already cached.
  auto read = a.read("data\\GLOBAL\\a.TXT");
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(text_of(*read), "alpha");
  // A second value over the same cache finds the files too.
  ToolAccess again = access();
  ASSERT_TRUE(again.read("data/x.bin"));
  EXPECT_EQ(runs().size(), 1u);

  // An invalid name ends the call before anything starts.
  auto bad = a.prefetch(std::vector<std::string>{"data/new.txt", "data/../x"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "Invalid archive path: data/../x");
  // The valid name before the bad one is not fetched either: all names are checked before the tool
  // is started.
  EXPECT_EQ(runs().size(), 1u);
}

TEST_F(Access, NamesAbsentFromTheStorageFailOnlyWhenRead) {
  fake_tool();
  ToolAccess a = access();
  // The tool leaves an absent name out without failing, so a caller may ask for files that might
  // not exist and learn of it at the read.
  ASSERT_TRUE(a.prefetch(std::vector<std::string>{"data/absent.txt"}));
  auto read = a.read("data/absent.txt");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text,
            "Could not read " + (cache / "raw/data/absent.txt").string() + ": No such file or directory");
}

TEST_F(Access, FlatImagesAreKeptAndRebuiltWhenOlderThanTheirFile) {
  write_text(store / "data/hd/m.model", "granny-1");
  fake_tool();
  ToolAccess a = access();
  auto image = a.granny("Data\\HD\\M.model");
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_EQ(text_of(*image), "GRFL:granny-1");
  const fs::path raw = cache / "raw/data/hd/m.model";
  // Flattening works on the cached raw file, so a dash stands where other runs name the storage.
  // The output goes to a temporary name first, which keeps a half-written image from being found
  // under the final name.
  EXPECT_EQ(runs().back(), "- gr2flat " + raw.string() + " " + raw.string() + ".grfl.tmp");
  EXPECT_FALSE(fs::exists(raw.string() + ".grfl.tmp"));

  // At least as new as the raw file: no tool run.
  const std::size_t before = runs().size();
  ASSERT_TRUE(a.granny("data/hd/m.model"));
  EXPECT_EQ(runs().size(), before);

  // Older: flattened again from the raw file as it now is.
  write_text(raw, "granny-2");
  // The time is set back explicitly because two quick writes may get the same timestamp, and an
  // image of equal age counts as current.
  fs::last_write_time(raw.string() + ".grfl", fs::last_write_time(raw) - std::chrono::hours(1));
  image = a.granny("data/hd/m.model");
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_EQ(text_of(*image), "GRFL:granny-2");
  // One run more means flattening alone; the raw file was not fetched again.
  EXPECT_EQ(runs().size(), before + 1);
}

// The flat image's temporary name adds ".grfl.tmp" to the raw file's: a last part of 246 bytes still makes
// a name a folder entry holds; one of 247 is refused by the name rule's message before any tool runs.
TEST_F(Access, GrannyNamesWhoseTemporaryImageNameIsTooLongAreRefused) {
  // 240 letters and ".model" make 246 bytes, and the 9 bytes of ".grfl.tmp" bring that to 255. One
  // more letter gives 256, although the raw name of 247 bytes is still within the limit.
  const std::string fits = "data/hd/" + std::string(240, 'm') + ".model";
  const std::string too_long = "data/hd/" + std::string(241, 'm') + ".model";
  write_text(store / fits, "granny");
  write_text(store / too_long, "granny");
  fake_tool();
  ToolAccess a = access();
  const auto image = a.granny(fits);
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_EQ(text_of(*image), "GRFL:granny");
  const std::size_t before = runs().size();
  const auto refused = a.granny(too_long);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Invalid archive path: " + too_long);
  EXPECT_EQ(runs().size(), before) << "nothing fetched or flattened";
  EXPECT_TRUE(a.read(too_long)) << "the raw file itself is still read";
}

TEST_F(Access, FailedOrCrashedFlatteningLeavesNoTemporaryAndKeepsTheImage) {
  write_text(store / "data/hd/m.model", "granny");
  const fs::path raw = cache / "raw/data/hd/m.model";
  // Both tools write part of the output before they fail, one with an exit code and one by a
  // signal, so there is a temporary file to remove in either case.
  const std::pair<const char*, std::string> tools[] = {
      {"printf partial > \"$4\"; echo 'not a Granny LE64 file' >&2; exit 4",
       "v2atool exited with exit code: 4: not a Granny LE64 file"},
      {"printf partial > \"$4\"; kill -SEGV $$",
       "v2atool exited with signal: 11 (SIGSEGV) (it crashed with an access violation): no error output"},
  };
  for (const auto& [flatten, error] : tools) {
    write_text(raw.string() + ".grfl", "old image");
    // An image two hours old is older than the raw file, which forces the flattening that is meant
    // to fail.
    fs::last_write_time(raw.string() + ".grfl", fs::file_time_type::clock::now() - std::chrono::hours(2));
    fake_tool("", flatten);
    ToolAccess a = access();
    // In the second round the raw file is already cached from the first, so its time is renewed to
    // keep the image the older of the two.
    if (fs::exists(raw)) fs::last_write_time(raw, fs::file_time_type::clock::now());
    auto image = a.granny("data/hd/m.model");
    // The old image stays on disk but is not handed out in place of the failed one; the caller
    // gets the error.
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().text, error);
    EXPECT_FALSE(fs::exists(raw.string() + ".grfl.tmp"));
    EXPECT_EQ(read_text(raw.string() + ".grfl"), "old image");
  }
}

TEST_F(Access, ListingIsParsedCachedPerBuildAndLoadedOncePerValue) {
  // Three lines are usable: x.txt twice and Upper.TXT, whose size has a plus sign and whose line
  // ends in a carriage return. The others have a bad or empty size, another prefix, no tab, a
  // parent folder or a control character; each is skipped without failing the listing. The last
  // line has no line end and still counts.
  const std::string output =
      "123\tdata:data\\x.txt\n"
      "12a\tdata:data\\bad-size.txt\n"
      "5\tother:data\\y.txt\n"
      "+7\tdata:DATA\\Upper.TXT\r\n"
      "9\tdata:data\\..\\evil\n"
      "no tab here\n"
      "\tdata:data\\empty-size\n"
      "3\tdata:data\\tab\there.txt\n"  // control characters in a name: the tool leaves such names out
      "3\tdata:data\\esc\x1b.txt\n"
      "1\tdata:data\\x.txt";
  fake_tool(output);
  ToolAccess a = access();
  auto names = a.listing();
  ASSERT_TRUE(names) << names.error().text;
  EXPECT_EQ(**names, (v2a_convert::storage::Listing{"data/upper.txt", "data/x.txt"}));
  // The one set of the run: a second request hands out the same set.
  EXPECT_EQ(*a.listing(), *names);
  auto sizes = a.load_listing();
  ASSERT_TRUE(sizes);
  // x.txt is listed with 123 and later with 1; the later line wins.
  EXPECT_EQ(**sizes, (std::map<std::string, std::uint64_t>{{"data/upper.txt", 7}, {"data/x.txt", 1}}));
  // The cache file keeps the tool's output byte for byte, unusable lines included, and its name
  // carries the build name. Lines are sorted out on parsing, so a listing read back from the file
  // goes through the same rules.
  EXPECT_EQ(read_text(cache / "listfile-fx-1.tsv"), output);
  EXPECT_EQ(runs(), (std::vector<std::string>{(game / "Data/.build.config").string() + " list"}));

  // Once per value, even when the cache file goes away; a new value reads the cache file.
  fs::rename(cache / "listfile-fx-1.tsv", cache / "kept.tsv");
  ASSERT_TRUE(a.listing());
  EXPECT_EQ(runs().size(), 1u);
  fs::rename(cache / "kept.tsv", cache / "listfile-fx-1.tsv");
  ToolAccess b = access();
  ASSERT_TRUE(b.listing());
  EXPECT_EQ(runs().size(), 1u);
  // The listing is the one file left in the cache, so writing it leaves no temporary file behind.
  EXPECT_EQ(files_below(cache), (std::vector<std::string>{"listfile-fx-1.tsv"}));

  // Another build has its own listing file.
  write_text(game / "Data/.build.config", "build-name = fx-2\n");
  ToolAccess c = access();
  ASSERT_TRUE(c.listing());
  EXPECT_EQ(runs().size(), 2u);
  EXPECT_TRUE(fs::exists(cache / "listfile-fx-2.tsv"));

  // The byte C3 starts a two-byte character that the line end cuts off. Unlike a malformed line,
  // bad UTF-8 refuses the whole listing, and the message names the cache file so that it can be
  // found.
  write_text(cache / "listfile-fx-2.tsv", "1\tdata:data\\\xC3\n");
  ToolAccess d = access();
  auto bad = d.listing();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text,
            "The archive listing " + (cache / "listfile-fx-2.tsv").string() + " is not UTF-8: invalid UTF-8 sequence");
}

TEST_F(Access, FailingToolsBecomeOneLineOfAdvice) {
  // A build-info install whose CDN configuration was never downloaded.
  fs::remove(game / "Data/.build.config");
  write_text(game / ".build.info", "Active|Build Key|CDN Key|Version\n1|aabbccdd|11223344|2.4\n");
  // Configuration files lie in folders named after the first two pairs of their key: aabbccdd is
  // at aa/bb. The build configuration is written here, while the CDN key 11223344 has no file at
  // 11/22, which is what the advice reports.
  write_text(game / "Data/config/aa/bb/aabbccdd", "x");
  const BuildFile info{BuildFile::Kind::BuildInfo, game};
  struct Case {
    const char* script;
    const char* operation;
    std::string error;
  };
  // The advice is given for the "open failed" output with exit code 1. Other failures quote the
  // exit code or signal followed by the error output, its lines trimmed and joined into one, or
  // "no error output" when the tool was silent.
  const Case cases[] = {
      {"echo 'open failed 2' >&2; exit 1", "list",
       "v2atool could not open the V2A archives (CascLib error 2): Sablegate has not finished downloading V2A 2.4 (" +
           (game / "Data/config/11/22/11223344").string() +
           " is missing); open Sablegate and let it finish updating, or run Scan and Repair"},
      {"echo 'extracted 0,' >&2; echo '  failed 1' >&2; exit 3", "list",
       "v2atool exited with exit code: 3: extracted 0, failed 1"},
      {"kill -SEGV $$", "prefetch",
       "v2atool exited with signal: 11 (SIGSEGV) (it crashed with an access violation): no error output"},
      {"exit 2", "granny", "v2atool exited with exit code: 2: no error output"},
  };
  for (const Case& c : cases) {
    // Each case starts with an empty cache so that nothing from the case before can answer. The
    // raw model is put in place by hand, which lets the granny case go straight to flattening
    // without a fetch.
    fs::remove_all(cache);
    fs::create_directories(cache);
    write_text(cache / "raw/data/m.model", "granny");
    write_script(tool, c.script);
    ToolAccess a(info, cache, tool);
    std::string error;
    if (std::string_view(c.operation) == "list") error = a.listing().error().text;
    if (std::string_view(c.operation) == "prefetch")
      error = a.prefetch(std::vector<std::string>{"data/x"}).error().text;
    if (std::string_view(c.operation) == "granny") error = a.granny("data/m.model").error().text;
    EXPECT_EQ(error, c.error) << c.script;
    // A failed run leaves no listing, image or temporary file that a later call could take for a
    // result.
    EXPECT_EQ(files_below(cache), (std::vector<std::string>{"raw/data/m.model"})) << c.script;
  }

  // A tool that cannot be started gets its own message with the system's reason, since there is no
  // exit code or output to quote.
  ToolAccess missing(info, cache, root / "no-such-tool");
  auto r = missing.listing();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Cannot start the V2A archive helper " + (root / "no-such-tool").string() +
                                ": No such file or directory. Re-extract the full package; if antivirus quarantined "
                                "v2atool.exe, restore it or allow it");
}

// One Granny file whose root is {"Name": "hero"}, as the archive tool reads it.
std::vector<std::uint8_t> small_granny_file() {
  namespace gw = fixtures::granny;
  // One section holds everything: the member name at 0, the type record at 8, the root object at
  // 104 and its text at 112. The zero fill ends both strings and supplies the empty record after
  // the type.
  std::vector<std::uint8_t> data(256, 0);
  const std::string_view member = "Name", value = "hero";
  std::copy(member.begin(), member.end(), data.begin());
  const std::uint32_t type = 8, object = 104, text = 112;
  gw::put_u32(data, type, 8);  // a string member; the record after it ends the type
  std::copy(value.begin(), value.end(), data.begin() + text);
  gw::File file;
  // Pointers stay zero in the bytes and are given as fix-ups of place, target section and target
  // offset: the type's name field at 12 points to 0, and the object's field at 104 points to 112.
  file.sections.push_back({0, data, {{type + 4, 0, 0}, {object, 0, text}}, {}});
  file.root_type = {0, type};
  file.root_object = {0, object};
  return gw::write(file);
}

class RealTool : public TempFolder {};

TEST_F(RealTool, ReadsListsAndFlattensASyntheticStorageOfEitherKind) {
  for (const bool build_config : {false, true}) {
    SCOPED_TRACE(build_config ? "build-config install" : "build-info install");
    // Each kind of install gets its own game and cache folder, so the second round cannot be
    // answered from files the first one cached.
    const fs::path game = root / (build_config ? "steam" : "sablegate");
    const fs::path cache = root / (build_config ? "cache-steam" : "cache-sablegate");
    fs::create_directories(cache);
    fixtures::casc::StorageSpec spec;
    spec.build_config_install = build_config;
    // One file is stored compressed and one plain, so the tool has to unpack both kinds of frame.
    spec.files = {
        {"data:data\\global\\excel\\skills.txt", fixtures::casc::bytes_of("skills\n"), fixtures::casc::Frames::zlib, 0,
         0},
        {"data:data\\hd\\hero.model", small_granny_file(), fixtures::casc::Frames::plain, 0, 0},
    };
    fixtures::casc::write_storage(game, spec);
    const BuildFile build = v2a_convert::storage::find_build_file(game);
    ASSERT_NE(build.kind, BuildFile::Kind::None);
    ToolAccess a(build, cache, V2ATOOL_PROGRAM);

    auto names = a.listing();
    ASSERT_TRUE(names) << names.error().text;
    EXPECT_EQ(**names, (v2a_convert::storage::Listing{"data/global/excel/skills.txt", "data/hd/hero.model"}));
    auto read = a.read("Data\\Global\\Excel\\Skills.TXT");
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(text_of(*read), "skills\n");
    auto image = a.granny("data/hd/hero.model");
    ASSERT_TRUE(image) << image.error().text;
    // The flattened image is opened with the converter's own reader, which checks that the tool's
    // output and the reader agree on the format, down to the string behind the root's pointer.
    auto reader = v2a_convert::granny::Granny::create(*image);
    ASSERT_TRUE(reader) << reader.error().text;
    auto root_value = reader->root();
    ASSERT_TRUE(root_value) << root_value.error().text;
    EXPECT_EQ(v2a_convert::value::to_json(*root_value), R"({"Name":"hero"})");
    // The real tool also has to treat an absent name as a success, as the fake one does above.
    EXPECT_TRUE(a.prefetch(std::vector<std::string>{"data/absent.txt"}));
  }
}

}  // namespace
