// HD pack installs: the ZIP checks as one table (nothing written before the whole archive passed),
// installs from folders and archives, add-ons over the managed pack, failures that leave the managed
// folder byte-equal, and installs killed part way. The archives are written by Python's zipfile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

#include <fmt/format.h>

#include "jobs/hd_install.hpp"
#include "jobs/managed_folders.hpp"
#include "launcher/job_fixture.hpp"

namespace {

using namespace launcher::jobs;
using launcher::test::read_text;
using launcher::test::TempDir;
using launcher::test::TestContext;
using launcher::test::write_text;
namespace fs = std::filesystem;

#ifdef SK_PYTHON3
// Writes the archive with zipfile: `body` uses z (the open archive) and zipfile.
void make_zip(const fs::path& archive, const std::string& body) {
  // The body goes into a script file beside the archive ("0.zip" gives "0.zip.py"), so its quotes
  // never pass through the shell.
  const fs::path script = archive.string() + ".py";
  // The body stands at top level between open and close, so it may span lines and indent as Python
  // does. z.close() writes the central directory; sizes changed in z.filelist before it show up
  // there but not in the local headers already written.
  write_text(script, "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n" + body + "\nz.close()\n");
  const std::string command = std::string(SK_PYTHON3) + " '" + script.string() + "' '" + archive.string() + "'";
  // A failed ASSERT returns from this helper only, so the calling test carries on after the
  // failure is recorded.
  ASSERT_EQ(std::system(command.c_str()), 0) << body;
}
#endif

// Every file below the folder with its bytes, and every folder (as an empty text with a trailing slash).
std::map<std::string, std::string> tree_of(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // A missing folder gives the same empty map as an empty one, so a managed pack that vanished
  // compares unequal to a snapshot with files instead of throwing.
  if (!fs::exists(folder, ec)) return out;
  // The iterator does not descend into linked folders, so a linked folder would show as one entry
  // without its contents.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = entry.path().lexically_relative(folder).string();
    if (entry.is_directory()) {
      // The slash keeps empty folders visible and tells a folder "images/" from a file "images".
      out[relative + "/"] = "";
    } else {
      out[relative] = read_text(entry.path());
    }
  }
  return out;
}

// Names of leftover staging entries directly in the parent, without descending. The parent must
// exist, or the iterator throws. Tests pass the parent of the managed folder, because that is
// where a staged copy would lie.
std::vector<std::string> staging_folders(const fs::path& parent) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(parent)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kStagingPrefix)) out.push_back(name);
  }
  return out;
}

// The smallest pack these tests use: one clip and its image. Different image bytes let a test tell
// which pack is installed.
void write_pack(const fs::path& root, const std::string& image = "png") {
  write_text(root / "hd/sprites.txt", "clip hero images/hero.png\n");
  write_text(root / "hd/images/hero.png", image);
}

// Drains the channel until nothing is waiting and drops messages of other types. A second call
// therefore sees only what was sent since the first.
std::vector<Progress> progress_of(TestContext& t) {
  std::vector<Progress> out;
  while (auto m = t.messages.try_receive()) {
    if (auto* p = std::get_if<Progress>(&*m)) out.push_back(*p);
  }
  return out;
}

#ifdef SK_PYTHON3
// Runs each archive through extract_hd_zip alone, without the pack inspection, so names such as
// "e/5" need not form a usable pack.
TEST(HdZip, TheWholeArchiveIsCheckedBeforeAByteIsWritten) {
  const TempDir dir("zip-checks");
  struct Case {
    const char* name;
    std::string body;
    std::string error;  // empty: accepted; "{T}" stands for the destination
  };
  // create_system 3 marks the entry as made on Unix, where the upper 16 bits of external_attr are
  // the file mode. 0xA1FF is 0xA000 (symbolic link) plus 0x1FF (permissions 0777).
  const std::string link =
      "i = zipfile.ZipInfo('hd/link'); i.create_system = 3; i.external_attr = 0xA1FF << 16; z.writestr(i, 'x')";
  // Sizes declared in the central directory only: entries written empty, their sizes set before closing.
  auto declared = [](const std::string& sizes) {
    // filelist[-1] is the entry just written. "[4 << 30] * 64" makes hd/0.bin to hd/63.bin, each
    // declaring 4 GiB while holding no bytes, so the 256 GiB limit is tested with a tiny archive.
    return "for n, s in enumerate(" + sizes + "):\n  z.writestr('hd/%d.bin' % n, b'')\n  z.filelist[-1].file_size = s";
  };
  // The limits come in pairs, one row at the limit and one just past it. In "data longer than
  // declared" the inserted line writes hd/long.bin first, so filelist[0] is that entry: 8 stored
  // bytes declared as 4. Folder entries may repeat with the same spelling, but "hd/" beside "HD/"
  // is refused, since both would be one folder where case is ignored.
  const std::vector<Case> cases = {
      {"names that differ only in case", "z.writestr('Hd/sprites.txt', 'a'); z.writestr('hd/Sprites.txt', 'b')",
       "Duplicate portable ZIP path: hd/Sprites.txt"},
      {"a file beside a folder of its name", "z.writestr('hd', 'a'); z.writestr('hd/a.txt', 'b')",
       "Duplicate portable ZIP path: hd/a.txt"},
      {"a folder beside a file of its name", "z.writestr('hd/a.txt', 'a'); z.writestr('hd', 'b')",
       "Duplicate portable ZIP path: hd"},
      {"one folder entry twice", "z.writestr('hd/', ''); z.writestr('hd/', ''); z.writestr('hd/a.txt', 'a')", ""},
      {"folder entries in two cases", "z.writestr('hd/', ''); z.writestr('HD/', '')",
       "Duplicate portable ZIP path: HD/"},
      {"one file name twice", "z.writestr('hd/a.txt', 'a'); z.writestr('hd/a.txt', 'b')",
       "Duplicate portable ZIP path: hd/a.txt"},
      {"a link", "z.writestr('hd/a.txt', 'a'); " + link, "Archive links/special entries are not supported: hd/link"},
      {"a parent step", "z.writestr('a.txt', 'a'); z.writestr('../x', 'b')", "Unsafe asset path: ../x"},
      {"a drive", "z.writestr('C:/x', 'b')", "Unsafe asset path: C:/x"},
      {"an absolute name", "z.writestr('/x', 'b')", "Unsafe asset path: /x"},
      {"a dot step", "z.writestr('a/./b', 'b')", "Unsafe asset path: a/./b"},
      {"a device name", "z.writestr('aux.txt', 'b')", "Reserved Windows asset path: aux.txt"},
      {"200,001 entries", "for n in range(200001): z.writestr('e/%d' % n, '')", "Archive contains too many entries"},
      {"200,000 entries", "for n in range(200000): z.writestr('e/%d/%d' % (n // 1000, n), '')", ""},
      // Exactly 256 GiB passes the checks, and extraction then finds the first entry short.
      {"256 GiB declared", declared("[4 << 30] * 64"), "Truncated input while copying {T}/hd/0.bin"},
      {"256 GiB and one byte declared", declared("[4 << 30] * 64 + [1]"), "Archive exceeds the 256 GiB unpacked limit"},
      {"data longer than declared",
       declared("[0]").replace(0, 0, "z.writestr('hd/long.bin', b'12345678')\n") + "\nz.filelist[0].file_size = 4",
       "Input changed size or archive exceeded its declared length"},
      {"an empty archive", "pass", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = dir / (std::to_string(n) + ".zip");
    // The increment sits in the second use, so the archive and its target share a number: 0.zip
    // goes with t0.
    const fs::path target = dir / ("t" + std::to_string(n++));
    make_zip(archive, c.body);
    // The target exists beforehand, so is_empty below can look at it even when the archive is
    // refused at once.
    fs::create_directories(target);
    TestContext t;
    const auto extracted = extract_hd_zip(archive, target, t.context);
    const auto progress = progress_of(t);
    // Stops here when no progress came, because front() and back() on an empty vector are
    // undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().label, "Checking ZIP entries");
    if (c.error.empty()) {
      EXPECT_TRUE(extracted) << extracted.error().text;
      EXPECT_EQ(progress.back().label, "Extracting HD ZIP");
      // The last report must have reached its total. A report without a total has to say 1 done.
      EXPECT_EQ(progress.back().done, progress.back().total.value_or(1));
      continue;
    }
    ASSERT_FALSE(extracted);
    std::string error = c.error;
    // The target's name is known only inside the loop, so the marker is filled in here. For the
    // 256 GiB row, the fifteenth, "{T}/hd/0.bin" becomes a path ending in "t14/hd/0.bin".
    if (const auto at = error.find("{T}"); at != std::string::npos) error.replace(at, 3, target.string());
    EXPECT_EQ(extracted.error().text, error);
    // Refused in the first pass: nothing was written.
    if (c.error.find("{T}") == std::string::npos && c.error.find("declared length") == std::string::npos) {
      // The two rows left out fail during extraction, after the checks passed, so files may
      // already exist. The condition reads c.error because "{T}" has been replaced in the local
      // copy.
      EXPECT_TRUE(fs::is_empty(target));
    }
    fs::remove_all(target);
  }
}

TEST(HdZip, ExtractsFilesAndFoldersInArchiveOrder) {
  const TempDir dir("zip-extract");
  // The doubled backslashes leave the escapes for Python to read. The image is deflated while the
  // text is stored, so both methods are read back, and "pack/empty/" checks that a folder without
  // files is still created.
  make_zip(dir / "a.zip",
           "z.writestr('pack/', ''); z.writestr('pack/hd/sprites.txt', 'clip hero images/hero.png\\n');"
           "z.writestr('pack/hd/images/hero.png', b'\\x89PNG' * 100000, zipfile.ZIP_DEFLATED);"
           "z.writestr('pack/empty/', '')");
  fs::create_directories(dir / "t");
  TestContext t;
  ASSERT_TRUE(extract_hd_zip(dir / "a.zip", dir / "t", t.context));
  std::string image;
  // The hex escape ends at "P", which is no hex digit, so each turn adds four bytes.
  for (int i = 0; i < 100000; ++i) image += "\x89PNG";
  EXPECT_EQ(read_text(dir / "t/pack/hd/images/hero.png"), image);
  EXPECT_TRUE(fs::is_directory(dir / "t/pack/empty"));
  const auto progress = progress_of(t);
  // Progress counts unpacked bytes, not compressed ones: 4 * 100,000 for the image plus 26 for the
  // line "clip hero images/hero.png" with its newline. The folder entries add nothing.
  EXPECT_EQ(progress.back().done, 400000u + 26u);
  EXPECT_EQ(progress.back().total, 400000u + 26u);
}

TEST(HdInstall, ArchivesReplaceThePackAndAddOnsLieOverIt) {
  const TempDir dir("install-zip");
  const fs::path managed = dir / "managed/hd";
  // A pack one folder down in the archive, beside a file that is discarded.
  make_zip(dir / "pack.zip",
           "z.writestr('top/hd/sprites.txt', 'clip hero images/hero.png\\nclip foe images/foe.png\\n');"
           "z.writestr('top/hd/images/hero.png', 'hero1'); z.writestr('top/hd/images/foe.png', 'foe1');"
           "z.writestr('readme.txt', 'r')");
  TestContext t;
  auto installed = install_hd_pack({dir / "pack.zip", managed, false}, t.context);
  ASSERT_TRUE(installed) << installed.error().text;
  EXPECT_EQ(installed->folder, managed);
  // The contents of top/hd land directly in the managed folder: neither the "top/hd" prefix nor
  // readme.txt may appear.
  EXPECT_EQ(tree_of(managed), (std::map<std::string, std::string>{
                                  {"images/", ""},
                                  {"images/foe.png", "foe1"},
                                  {"images/hero.png", "hero1"},
                                  {"sprites.txt", "clip hero images/hero.png\nclip foe images/foe.png\n"}}));
  std::vector<std::string> labels;
  for (const auto& p : progress_of(t)) {
    // Runs of one label shrink to a single entry, so the comparison checks the order of the phases
    // and not how many reports each sends.
    if (labels.empty() || labels.back() != p.label) labels.push_back(p.label);
  }
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Checking ZIP entries", "Extracting HD ZIP", "Validating HD installation"}));

  // The add-on replaces one image and keeps the rest of the base.
  make_zip(dir / "addon.zip",
           "z.writestr('hd/ui.txt', 'clip bar images/hero.png\\n'); "
           "z.writestr('hd/images/hero.png', 'hero2')");
  // With add_on true the new files lie over a copy of the installed pack: hero1 becomes hero2,
  // while foe1 and sprites.txt stay though the archive has neither.
  auto added = install_hd_pack({dir / "addon.zip", managed, true}, t.context);
  ASSERT_TRUE(added) << added.error().text;
  EXPECT_EQ(read_text(managed / "images/hero.png"), "hero2");
  EXPECT_EQ(read_text(managed / "images/foe.png"), "foe1");
  EXPECT_TRUE(fs::exists(managed / "sprites.txt"));
  EXPECT_TRUE(staging_folders(managed.parent_path()).empty());

  // A folder add-on when no managed pack exists yet installs the add-on alone.
  write_pack(dir / "alone");
  // The parent "fresh" does not exist either, so the install has to create it.
  const fs::path fresh = dir / "fresh/hd";
  ASSERT_TRUE(install_hd_pack({dir / "alone", fresh, true}, t.context));
  EXPECT_EQ(read_text(fresh / "images/hero.png"), "png");
}

TEST(HdInstall, AFailureOrCancelLeavesTheManagedPackByteEqual) {
  const TempDir dir("install-fail");
  const fs::path managed = dir / "cache/managed/hd";
  write_pack(dir / "base", "base");
  {
    TestContext t;
    ASSERT_TRUE(install_hd_pack({dir / "base", managed, false}, t.context));
  }
  // One snapshot serves all the cases below. Since none may change the pack, damage done by one
  // case would also show in those after it.
  const auto before = tree_of(managed);
  write_text(dir / "not-a-zip.zip", "plain text");
  // The link points to a pack that installs without trouble, so being a link is the one ground for
  // refusal.
  fs::create_symlink(dir / "base", dir / "linked");
  // An add-on with a file where the base has the folder "images".
  write_text(dir / "collide/hd/sprites.txt", "clip hero images/hero.png\n");
  write_text(dir / "collide/hd/images", "file");
  write_text(dir / "broken/hd/sprites.txt", "clip hero images/missing.png\n");
  // This archive is installed as an add-on below, so the base supplies images/hero.png but not
  // missing.png, and the inspection still fails on the merged pack.
  make_zip(dir / "broken.zip", "z.writestr('hd/sprites.txt', 'clip hero images/missing.png\\n')");
  make_zip(dir / "link.zip",
           "z.writestr('hd/sprites.txt', 'x'); i = zipfile.ZipInfo('hd/l'); i.create_system = 3; "
           "i.external_attr = 0xA1FF << 16; z.writestr(i, 'x')");
  struct Case {
    const char* name;
    fs::path source;
    bool add_on;
    bool cancel;
    std::string error;  // a prefix of the failure text
  };
  // The "cache" row picks a source that contains cache/managed/hd, where a copy would run into its
  // own destination.
  const std::vector<Case> cases = {
      {"a link as the source", dir / "linked", false, false, "HD import source cannot be a symlink"},
      {"a folder holding the managed folder", dir / "cache", false, false,
       "Managed cache cannot be inside the source pack"},
      {"a file that is no archive", dir / "not-a-zip.zip", false, false, "Cannot open ZIP: "},
      {"an add-on file on a base folder", dir / "collide", true, false, "Unsafe staging collision: "},
      {"a folder pack that fails the inspection", dir / "broken", false, false, "Missing "},
      {"an archive pack that fails the inspection", dir / "broken.zip", true, false, "Missing "},
      {"an archive with a link", dir / "link.zip", false, false, "Archive links/special entries are not supported"},
      {"a missing source", dir / "nothing", false, false, "No such file or directory"},
      {"a cancelled install", dir / "base", false, true, kCancelledText.data()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContext t;
    // The stop is requested before the install begins, so the first cancel check to run ends it.
    if (c.cancel) t.context.cancel.request_stop();
    const auto installed = install_hd_pack({c.source, managed, c.add_on}, t.context);
    ASSERT_FALSE(installed);
    // Only the start is compared, because what follows can hold paths that change with the
    // temporary folder.
    EXPECT_TRUE(installed.error().text.starts_with(c.error)) << installed.error().text;
    EXPECT_EQ(tree_of(managed), before);
    EXPECT_TRUE(staging_folders(managed.parent_path()).empty());
  }
  // A reference that the status check does not accept.
  TestContext t;
  // The reference names images/missing.png, so it is turned down before the managed folder is
  // touched.
  const auto copied = install_hd_reference({dir / "broken", managed}, t.context);
  ASSERT_FALSE(copied);
  EXPECT_TRUE(copied.error().text.starts_with("Existing HD reference is not usable: ")) << copied.error().text;
  EXPECT_EQ(tree_of(managed), before);
}

TEST(HdInstall, AReferenceWithLinksIsCopiedIntoTheManagedFolder) {
  const TempDir dir("install-reference");
  write_text(dir / "images/hero.png", "linked");
  write_text(dir / "ref/hd/sprites.txt", "clip hero images/hero.png\n");
  // The images folder is a link to a place outside the reference. Links inside a reference are
  // followed, unlike a link given as the source of install_hd_pack.
  fs::create_directory_symlink(dir / "images", dir / "ref/hd/images");
  TestContext t;
  const auto root = check_existing_hd_reference(dir / "ref", t.context);
  ASSERT_TRUE(root) << root.error().text;
  // The chosen folder is "ref", but the result is the pack root found below it.
  EXPECT_EQ(*root, dir / "ref/hd");
  ASSERT_TRUE(install_hd_reference({dir / "ref", dir / "managed/hd"}, t.context));
  // The managed copy must hold a real folder with the bytes in it, so it keeps working when the
  // linked folder goes away.
  EXPECT_FALSE(fs::is_symlink(dir / "managed/hd/images"));
  EXPECT_EQ(read_text(dir / "managed/hd/images/hero.png"), "linked");
}
#endif

// Installs killed at random moments leave the old or the new pack whole, and the next install removes
// what the killed one staged.
// A PNG's first bytes as the game reads its size: the signature and an IHDR of that width and height, then
// a few bytes of no image data.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  // The length is given because the literal contains zero bytes, at which a plain C string would
  // stop: 8 for the signature, 4 for the chunk length 13, and 4 for "IHDR".
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // PNG stores numbers with the highest byte first: 6000 is 0x1770 and becomes 00 00 17 70.
  for (const std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
  // Five bytes complete the 13 of IHDR: depth 8, colour type 6 (RGBA), then zeros for compression,
  // filter and interlace.
  return bytes + std::string("\x08\x06\0\0\0", 5) + std::string(16, '\0');
}

// The first 30 bytes of a lossy WebP whose RIFF header says it holds 1,000: the rest of the file was cut off.
std::string cut_webp() {
  // RIFF stores numbers with the lowest byte first: 992 is 0x3E0 and becomes E0 03 00 00.
  const auto le32 = [](std::uint32_t v) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
    return out;
  };
  // A RIFF size leaves out its own 8-byte header, so 992 stands for 1,000 bytes. The chunk size
  // follows from it: 992 less 4 for "WEBP" and 8 for the chunk header is 980. The last ten bytes
  // are the frame tag, the start code and a size of 64 x 64, which matches the atlas line that
  // names this page, so only the cut is wrong.
  return "RIFF" + le32(992) + "WEBPVP8 " + le32(980) + std::string("\x10\x02\x00\x9d\x01\x2a\x40\x00\x40\x00", 10);
}

#ifdef SK_PYTHON3
TEST(HdInstall, PacksInstallAsTheGameReadsThemAndRefusalsNameThePacksOwnFiles) {
  // Each pack is installed from a folder and from a ZIP of the same files. A pack the game draws installs; a
  // refusal names the file below the chosen folder or the archive, never the staged copy, and leaves the
  // installed pack byte-equal.
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // below the pack's root folder "hd"
    std::string error;                         // empty: the pack installs; else a part of the refusal
  };
  // The refused rows each break one rule. The 16384 page declares 4096 x 4096 in its text, so the
  // text passes and the image's own header fails; the 6000 wide page is below the 8192 image limit
  // but above the 4096 for tile pages. 1e999 is too large for a double. Images in the accepted
  // rows are single letters, so an install does not require an image that decodes.
  const std::vector<Case> cases = {
      {"images named from the pack's folder",
       {{"sprites.txt",
         "clip warrior hd/sprites/warrior.png 1 1 4 4 0 0 0\nclip rogue hd\\sprites\\rogue.png 1 1 4 4 0 0 0\n"},
        {"sprites/warrior.png", "w"},
        {"sprites/rogue.png", "r"},
        {"tiles-cathedral.txt", "scale 2\natlas 0 hd/tiles/cath.png 64 64\npiece 1 floor 0 0 0 8 8 0 0\n"},
        {"tiles/cath.png", "c"}},
       ""},
      {"an empty ui.txt beside the sprites",
       {{"sprites.txt", "clip a images/a.png 1 1 4 4 0 0 0\n"}, {"images/a.png", "a"}, {"ui.txt", ""}},
       ""},
      {"the town's tile set alone", {{"tiles-town.txt", "scale 2\natlas 0 town.png 64 64\n"}, {"town.png", "t"}}, ""},
      {"a missing image",
       {{"sprites.txt", "clip a images/a.png 1 1 4 4 0 0 0\nclip b images/b.png 1 1 4 4 0 0 0\n"},
        {"images/a.png", "a"}},
       "images/b.png"},
      {"a page larger than the game draws",
       {{"tiles-town.txt", "scale 2\natlas 0 hd/big.png 4096 4096\n"}, {"big.png", png_header(16384, 16384)}},
       "is 16384 x 16384 pixels; the game draws images of at most 8192 x 8192"},
      {"a tile page cut off part way",
       {{"tiles-town.txt", "scale 2\natlas 0 town.webp 64 64\n"}, {"town.webp", cut_webp()}},
       "town.webp (named in "},
      {"a tile page wider than the game's tile pages",
       {{"tiles-town.txt", "scale 2\natlas 0 town.png 6000 64\n"}, {"town.png", png_header(6000, 64)}},
       "tiles-town.txt line 2: atlas width and height must be 1..4096"},
      {"a tile set description the game cannot parse",
       {{"tiles-town.txt", "scale 2\natlas 0 town.png 64 64\npiece 1 wall 0 0 0 8 8 0 0\n"},
        {"town.png", png_header(64, 64)}},
       "tiles-town.txt line 3: layer must be 'floor' or 'cell'"},
      {"a page path that leaves the pack",
       {{"sprites.txt", "clip a images/a.png 1 1 4 4 0 0 0\nclip b ../../etc/passwd 1 1 4 4 0 0 0\n"},
        {"images/a.png", "a"}},
       "Unsafe asset path: ../../etc/passwd (named in "},
      {"a tile set the game has none of, beside an empty ui.txt",
       {{"ui.txt", ""}, {"tiles-swamp.txt", "scale 2\natlas 0 swamp.png 64 64\n"}, {"swamp.png", "c"}},
       "The game draws nothing from this pack: it does not read tiles-swamp.txt"},
      {"a number out of range in a 3D manifest",
       {{"sprites.txt", "clip a images/a.png 1 1 4 4 0 0 0\n"},
        {"images/a.png", "a"},
        {"3d/characters.json", "{\"characters\": [], \"scale\": 1e999}"}},
       "3d/characters.json: [json.exception.out_of_range.406]"},
  };
  const TempDir dir("install-layouts");
  const fs::path managed = dir / "managed/hd";
  write_pack(dir / "base", "base");
  {
    TestContext t;
    ASSERT_TRUE(install_hd_pack({dir / "base", managed, false}, t.context));
  }
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / ("pack" + std::to_string(++number));
    std::string body;
    for (const auto& [name, bytes] : c.files) {
      write_text(folder / "hd" / name, bytes);
      // Hex escapes carry binary bytes such as 0x89 or zero into the Python literal unchanged. The
      // loop variable is unsigned so that 0x89 prints as 89 and not as a negative number.
      std::string escaped;
      for (const unsigned char byte : bytes) escaped += fmt::format("\\x{:02x}", byte);
      body += fmt::format("z.writestr('hd/{}', b'{}'); ", name, escaped);
    }
    // The closing "pass" keeps the script valid Python after the last separator, and also when a
    // case has no files.
    make_zip(folder.string() + ".zip", body + "pass");
    for (const fs::path& source : {folder, fs::path(folder.string() + ".zip")}) {
      SCOPED_TRACE(source.string());
      // Taken anew for each source, because the accepted rows replace the managed pack and later
      // refusals must leave that newer one in place.
      const auto before = tree_of(managed);
      TestContext t;
      const auto installed = install_hd_pack({source, managed, false}, t.context);
      if (c.error.empty()) {
        ASSERT_TRUE(installed) << installed.error().text;
        std::map<std::string, std::string> files;
        // Folders are dropped because c.files lists only files.
        for (const auto& [name, bytes] : tree_of(managed))
          if (!name.ends_with('/')) files[name] = bytes;
        EXPECT_EQ(files, c.files) << "the installed pack is the pack's files";
        continue;
      }
      ASSERT_FALSE(installed);
      const std::string& text = installed.error().text;
      EXPECT_NE(text.find(c.error), std::string::npos) << text;
      if (c.files.contains("town.webp")) {
        // The row's own text covers just the file name, so the reason is checked separately.
        EXPECT_NE(text.find("invalid WebP: the file ends before its image does"), std::string::npos) << text;
      }
      if (c.error.find("(named in ") != std::string::npos) {
        // The closing bracket is part of the search, so the path must end exactly at the index
        // file's name.
        const std::string index = c.files.contains("sprites.txt") ? "sprites.txt)" : "tiles-town.txt)";
        // For an archive, source / "hd" gives a path like "pack4.zip/hd", which is no real folder
        // but is how a refusal names a file inside the ZIP.
        EXPECT_NE(text.find((source / "hd" / index).string()), std::string::npos) << "names the index file: " << text;
      }
      EXPECT_EQ(text.find(kStagingPrefix), std::string::npos) << "names the staged copy: " << text;
      // A slash is taken as the sign that the text names a path. A refusal without one, such as a
      // pack the game draws nothing from, has no location to check.
      if (text.find('/') != std::string::npos) {
        EXPECT_NE(text.find((source / "hd").string()), std::string::npos) << "names the pack's own file: " << text;
      }
      EXPECT_EQ(tree_of(managed), before);
      EXPECT_TRUE(staging_folders(managed.parent_path()).empty());
    }
  }
}
#endif

// Runs the install in a separate process, since SIGKILL lets no cleanup code run. Whatever the
// moment of the kill, the managed folder must equal one source tree exactly.
TEST(HdInstall, KilledInstallsLeaveOnePackWhole) {
  const TempDir dir("install-kill");
  const fs::path managed = dir / "managed/hd";
  auto pack = [&](const std::string& name) {
    std::string index;
    for (int i = 0; i < 300; ++i) {
      index += "clip c" + std::to_string(i) + " images/" + std::to_string(i) + ".png\n";
      // Both packs use the same file names and sizes, and only the first byte of each image
      // differs ("a" or "b"). A folder with files from both would therefore look complete by its
      // names but match neither tree.
      write_text(dir / name / "hd/images" / (std::to_string(i) + ".png"), name + std::string(20000, 'x'));
    }
    write_text(dir / name / "hd/sprites.txt", index);
    return tree_of(dir / name / "hd");
  };
  const std::map<std::string, std::string> packs[] = {pack("a"), pack("b")};
  auto run_probe = [&](int which) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string source = (dir / (which == 0 ? "a" : "b")).string();
      // The child sends its "installed" line to nowhere to keep the test output readable. It
      // leaves through _exit, so the test's buffers and exit handlers, copied by fork, do not run
      // twice.
      if (!std::freopen("/dev/null", "w", stdout)) ::_exit(126);
      ::execl(LAUNCHER_HD_INSTALL_PROBE, LAUNCHER_HD_INSTALL_PROBE, source.c_str(), managed.c_str(), nullptr);
      ::_exit(127);
    }
    return pid;
  };
  auto wait_for = [](pid_t pid) {
    // The raw status is 0 only for a normal exit with code 0, so comparing it with 0 also catches
    // a probe that was killed or could not start.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  };
  // One full install comes first, so even a kill in the first round finds a whole pack in place.
  ASSERT_EQ(wait_for(run_probe(0)), 0);
  // The fixed seed repeats the same delays on each run; where in the install a kill lands still
  // depends on scheduling.
  std::mt19937 random(118);
  // Up to 20 milliseconds, drawn evenly.
  std::uniform_int_distribution<int> delay_us(0, 20000);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    // Even rounds install "a" and odd rounds "b", so the new pack usually differs from the one in
    // place.
    const pid_t pid = run_probe(round % 2);
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(pid, SIGKILL);
    // kill returns before the process is gone, so the wait must come before the tree is read. It
    // also comes after the kill so that the pid cannot pass to another process in between.
    wait_for(pid);
    const auto now = tree_of(managed);
    // Either pack is right, because the kill may land before or after the switch. Staged leftovers
    // are allowed here and are not checked until the end.
    EXPECT_TRUE(now == packs[0] || now == packs[1]) << "mixed pack after a kill";
  }
  // An undisturbed install must succeed despite what the killed ones left behind, and clear it
  // away.
  ASSERT_EQ(wait_for(run_probe(1)), 0);
  EXPECT_EQ(tree_of(managed), packs[1]);
  EXPECT_TRUE(staging_folders(managed.parent_path()).empty());
}

}  // namespace
