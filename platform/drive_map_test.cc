/*
 * Checks the drive map from parsing up to whole DOS paths mapped onto real folders. The parsing,
 * merging and splitting tests pass text straight in and compare results as short strings, so they
 * need no environment. The component lookup runs against a temporary folder tree. The last tests
 * go through the process environment and the map kept between calls, so their fixture must change
 * the variables first and then forget the map, before and after each test.
 */
#include "platform/drive_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/temp_dir.h"

namespace platform {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// The entries as "C=/folder" words, a problem shown as "C!problem".
std::string Show(const std::vector<DriveEntry>& entries) {
  // Entries keep the order they are given in, so a comparison with this text checks order as well
  // as content: C on /x and D on /y give "C=/x D=/y".
  std::string out;
  for (const DriveEntry& e : entries) {
    if (!out.empty()) out += " ";
    // The letter is made a string first, because adding a char to a literal would move a pointer
    // instead of joining text.
    out += std::string(1, e.letter) + (e.problem.empty() ? "=" : "!") +
           (e.problem.empty() ? e.folder : e.problem);
  }
  return out;
}

// The second row shows how loose the syntax is: " c = /x " loses its blanks, the entry of one
// blank is skipped, and "d:" is taken as the letter D. Errors quote the entry as written, so
// "c=/b" stays in lower case while the message names drive C:.
TEST(DrivesVariableTest, Table) {
  struct Case {
    const char* text;
    const char* entries;  // when the text is good
    const char* error;    // "" when good
  } cases[] = {
      {"C=/home/me/dos/c;D=/srv/bbs", "C=/home/me/dos/c D=/srv/bbs", ""},
      {" c = /x ; ;d:=~/dos; ", "C=/x D=/home/me/dos", ""},
      {"E=~", "E=/home/me", ""},
      {"", "", ""},
      {"C=/a b/c", "C=/a b/c", ""},
      {"C", "", "MAILCONV_DRIVES: bad entry \"C\" (LETTER=FOLDER expected)"},
      {"C=/x;1=/y", "",
       "MAILCONV_DRIVES: bad entry \"1=/y\" (a drive letter A to Z "
       "expected)"},
      {"CD=/y", "",
       "MAILCONV_DRIVES: bad entry \"CD=/y\" (a drive letter A to Z "
       "expected)"},
      {"C=", "", "MAILCONV_DRIVES: bad entry \"C=\" (the folder is empty)"},
      {"C=dos/c", "",
       "MAILCONV_DRIVES: bad entry \"C=dos/c\" (the folder must start with / "
       "or ~/)"},
      {"C=~me/x", "",
       "MAILCONV_DRIVES: bad entry \"C=~me/x\" (the folder must start with / "
       "or ~/)"},
      {"C=/a;c=/b", "",
       "MAILCONV_DRIVES: bad entry \"c=/b\" (drive C: given twice)"},
  };
  for (const Case& c : cases) {
    std::vector<DriveEntry> entries;
    std::string error = ParseDrivesVariable(c.text, "/home/me", &entries);
    EXPECT_EQ(error, c.error) << c.text;
    if (error.empty()) {
      EXPECT_EQ(Show(entries), c.entries) << c.text;
      for (const DriveEntry& e : entries) EXPECT_EQ(e.source, kDrivesVariable);
    } else {
      // A bad entry voids the good ones before it: "C=/x;1=/y" must leave the list empty, without
      // C.
      EXPECT_TRUE(entries.empty()) << c.text;
    }
  }
}

TEST(DosboxAutoexecTest, Table) {
  struct Case {
    const char* text;
    const char* entries;
    const char* error;
  } cases[] = {
      {"[autoexec]\nmount c /home/me/dos\n", "C=/home/me/dos", ""},
      {"[autoexec]\r\nMOUNT C \"~/my dos\" -t dir\r\n", "C=/home/me/my dos",
       ""},
      {"[AutoExec]\n@mount d: /srv/bbs -label BBS\nc:\n", "D=/srv/bbs", ""},
      // Options before the letter, and flags of the newer emulators.
      {"[autoexec]\nmount -ro -t dir e /e\n", "E=/e", ""},
      // Only the [autoexec] section holds commands.
      {"[dosbox]\nmount c /nope\n[autoexec]\nmount c /yes\n[sdl]\n"
       "mount d /nope\n",
       "C=/yes", ""},
      // Comments are skipped as DOSBox skips them.
      {"[autoexec]\n# mount c /nope\n  mount c /yes\n", "C=/yes", ""},
      // Not drive folders.
      {"[autoexec]\nmount d /media/cdrom -t cdrom\nmount a /fd -t floppy\n"
       "imgmount e /x.iso -t iso\nmount\nrem mount f /f\n",
       "", ""},
      // DOSBox refuses a second mount of a letter; -u frees it again.
      {"[autoexec]\nmount c /first\nmount c /second\n", "C=/first", ""},
      {"[autoexec]\nmount c /first\nmount -u c\nmount c /second\n", "C=/second",
       ""},
      {"[autoexec]\nmount c /first\nmount -u c\n", "", ""},
      // A folder DOSBox takes from its own working directory.
      {"[autoexec]\nmount c dos\n",
       "C!the folder \"dos\" is relative to the folder DOSBox is started in",
       ""},
      {"[autoexec]\n\nmount 1 /x\n", "",
       "DOSBox configuration file F line 3: bad mount line \"mount 1 /x\" "
       "(a drive letter A to Z expected)"},
      {"[autoexec]\nmount c \"/x y\n", "",
       "DOSBox configuration file F line 2: bad mount line \"mount c \"/x y\" "
       "(a quote is not closed)"},
      {"[autoexec]\nmount c\n", "",
       "DOSBox configuration file F line 2: bad mount line \"mount c\" (no "
       "folder)"},
      {"[autoexec]\nmount c /x -t\n", "",
       "DOSBox configuration file F line 2: bad mount line \"mount c /x -t\" "
       "(-t needs a value)"},
  };
  for (const Case& c : cases) {
    std::vector<DriveEntry> entries;
    // "F" stands in as the source name, which is why the expected messages read "file F".
    std::string error = ParseDosboxAutoexec(c.text, "F", "/home/me", &entries);
    EXPECT_EQ(error, c.error) << c.text;
    if (error.empty()) {
      EXPECT_EQ(Show(entries), c.entries) << c.text;
    }
  }
}

TEST(DriveMapTest, VariableWinsLetterByLetter) {
  std::vector<DriveEntry> var, box;
  ASSERT_EQ(ParseDrivesVariable("D=/var-d", "/h", &var), "");
  // D is mounted before C here, so the merged result also shows that entries are sorted by letter
  // and not left in source order.
  ASSERT_EQ(ParseDosboxAutoexec("[autoexec]\nmount d /box-d\nmount c /box-c\n",
                                "F", "/h", &box),
            "");
  std::vector<DriveEntry> merged = MergeDriveEntries(var, box);
  EXPECT_EQ(Show(merged), "C=/box-c D=/var-d");
  // Each entry keeps its own source through the merge, so a map built from both can still tell
  // where a letter came from.
  EXPECT_EQ(merged[0].source, "F");
  EXPECT_EQ(merged[1].source, kDrivesVariable);
}

// In the row with "X\..", "." is dropped and ".." takes X away again, leaving TPK, LISTS and the
// file name. A path ending in ".." names a folder, so "C:\TPK\LISTS\.." gains a trailing backslash
// although none was written.
TEST(DosPathTest, SplitAndFullForm) {
  struct Case {
    const char* in;
    const char* full;
  } cases[] = {
      {"C:\\TPK\\LISTS\\", "C:\\TPK\\LISTS\\"},
      {"c:/tpk/lists", "C:\\TPK\\LISTS"},
      {"C:LISTS\\", "C:\\LISTS\\"},
      {"d:", "D:\\"},
      {"C:\\", "C:\\"},
      {"C:\\TPK\\.\\X\\..\\LISTS\\QQ0BBS.LST", "C:\\TPK\\LISTS\\QQ0BBS.LST"},
      {"C:\\TPK\\..", "C:\\"},
      {"C:\\TPK\\LISTS\\..", "C:\\TPK\\"},
      {"C:\\\\TPK//MAIL.BBS", "C:\\TPK\\MAIL.BBS"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(IsDosPath(c.in)) << c.in;
    EXPECT_EQ(DosFullForm(SplitDosPath(c.in)), c.full) << c.in;
  }
  // Both a letter and a colon are needed: "C" lacks the colon, ":" the letter, and "1:\x" has a
  // digit in its place.
  for (const char* host : {"/home/me", "tpk/lists", "", "C", "1:\\x", ":"}) {
    EXPECT_FALSE(IsDosPath(host)) << host;
  }
}

// Once a component is missing, nothing below it can match: under the absent NEW, LISTS keeps its
// upper case although tpk/Lists exists elsewhere. No components with dir set gives the folder
// itself plus "/".
TEST(FindComponentsTest, CaseInsensitiveExactFirst) {
  TempDir t;
  std::filesystem::create_directories(t / "tpk/Lists");
  std::filesystem::create_directories(t / "both/X");
  // X and x are two folders only on a case-sensitive file system.
  std::filesystem::create_directories(t / "both/x");
  WriteFile(t / "tpk/Lists/qq0bbs.lst", "");
  struct Case {
    std::vector<std::string> components;
    bool dir;
    std::string host;
  } cases[] = {
      {{"TPK", "LISTS", "QQ0BBS.LST"}, false, "/tpk/Lists/qq0bbs.lst"},
      {{"TPK", "LISTS"}, true, "/tpk/Lists/"},
      // Missing components keep their DOS name inside what was found.
      {{"TPK", "LISTS", "MSG_PRIV", "12"}, false, "/tpk/Lists/MSG_PRIV/12"},
      {{"TPK", "NEW", "LISTS"}, true, "/tpk/NEW/LISTS/"},
      // An entry of exactly the case wins over one that differs.
      {{"BOTH", "X"}, true, "/both/X/"},
      {{}, true, "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindComponents(t.path(), c.components, c.dir), t.path() + c.host)
        << c.host;
  }
}

TEST(DosboxPlacesTest, EveryEmulator) {
  std::vector<std::string> places = DosboxConfigPlaces("/h", "/h/.config");
  // A wrong count must end the test here, since the lines below index up to places[3].
  ASSERT_EQ(places.size(), 4u);
  // The pattern comes back unexpanded, so this test needs no such folder on disk.
  EXPECT_EQ(places[0], "/h/.dosbox/dosbox-*.conf");
  EXPECT_EQ(places[1], "/h/.config/dosbox/dosbox-staging.conf");
  EXPECT_EQ(places[3], "/h/.config/dosbox-x/dosbox-x*.conf");
}

TEST(DosboxPlacesTest, EveryEmulatorOnWindows) {
  const std::vector<std::string> places =
      WindowsDosboxConfigPlaces("C:\\Users\\qq\\AppData\\Local");
  // Comparing whole vectors checks the order too, which matters because the first place found is
  // the one used.
  EXPECT_EQ(places,
            (std::vector<std::string>{
                "C:\\Users\\qq\\AppData\\Local\\DOSBox\\dosbox-*.conf",
                "C:\\Users\\qq\\AppData\\Local\\DOSBox\\dosbox-staging.conf",
                "C:\\Users\\qq\\AppData\\Local\\DOSBox-X\\dosbox-x*.conf",
            }));
}

// The map of a run, read from the environment and the DOSBox places under
// a home folder of the test's own.
class DriveMapEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv(kDrivesVariable);
    ::unsetenv(kDosboxVariable);
    // The map may already have been read by an earlier test in this process; without this call the
    // variables set above would have no effect.
    ForgetDriveMap();
  }
  void TearDown() override {
    // An empty string stands for a HOME that was not set, so it is removed again rather than set
    // to nothing.
    if (old_home_.empty()) {
      ::unsetenv("HOME");
    } else {
      ::setenv("HOME", old_home_.c_str(), 1);
    }
    ::unsetenv(kDrivesVariable);
    ::unsetenv(kDosboxVariable);
    // Drops the map built from this test's home, so that later code does not get its folders.
    ForgetDriveMap();
  }
  TempDir home_;
  // Read while the fixture is constructed, before SetUp overwrites HOME. The null check is needed
  // because a std::string must not be built from a null pointer.
  std::string old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
};

TEST_F(DriveMapEnvTest, FindsTheNewestDosboxFileOfItsPlace) {
  std::filesystem::create_directories(home_ / ".dosbox");
  // The mounted folder has to exist, or the mapping would end in kFolderMissing instead of kOk.
  std::filesystem::create_directories(home_ / "c");
  WriteFile(home_ / ".dosbox/dosbox-0.74.conf", "[autoexec]\nmount c /old\n");
  std::filesystem::last_write_time(
      home_ / ".dosbox/dosbox-0.74.conf",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  WriteFile(home_ / ".dosbox/dosbox-0.74-3.conf", "[autoexec]\nmount c ~/c\n");
  // This first call reads the map. TPK and LISTS do not exist under c, so "Lists" comes back in
  // upper case, and the closing backslash becomes the final "/" of the host path.
  HostPath p = MapDosPath("c:\\tpk\\Lists\\");
  EXPECT_EQ(TheDriveMap().dosbox_file, home_ / ".dosbox/dosbox-0.74-3.conf");
  ASSERT_EQ(p.status, DosPathStatus::kOk);
  EXPECT_EQ(p.host, home_ / "c/TPK/LISTS/");
  EXPECT_EQ(p.display, "C:\\TPK\\LISTS\\");
}

// C points at a plain file, D at a folder that does not exist, E comes only from the DOSBox file,
// and F is named nowhere.
TEST_F(DriveMapEnvTest, StatusOfEachFault) {
  WriteFile(home_ / "file", "");
  WriteFile(home_ / "box.conf", "[autoexec]\nmount e /nowhere\n");
  ::setenv(kDosboxVariable, (home_ / "box.conf").c_str(), 1);
  ::setenv(kDrivesVariable, ("C=" + home_ / "file" + ";D=/no/such").c_str(), 1);
  EXPECT_EQ(MapDosPath("C:\\X").status, DosPathStatus::kNotFolder);
  EXPECT_EQ(MapDosPath("D:\\X").status, DosPathStatus::kFolderMissing);
  EXPECT_EQ(MapDosPath("E:\\X").status, DosPathStatus::kFolderMissing);
  // The entry is filled in on failure too, so a message can name the source of the bad folder.
  EXPECT_EQ(MapDosPath("E:\\X").drive.source, home_ / "box.conf");
  EXPECT_EQ(MapDosPath("F:\\X").status, DosPathStatus::kNoFolder);

  // The map is read once: a change of the environment needs a new run.
  ::setenv(kDrivesVariable, "C", 1);
  // The variable is now malformed, yet the answer still comes from the map read earlier.
  EXPECT_EQ(MapDosPath("C:\\X").status, DosPathStatus::kNotFolder);
  ForgetDriveMap();
  // After the reset "C" is parsed and fails for want of "=", which blocks every letter, not just
  // C.
  EXPECT_EQ(MapDosPath("C:\\X").status, DosPathStatus::kBadMap);

  ::unsetenv(kDrivesVariable);
  ::setenv(kDosboxVariable, (home_ / "missing.conf").c_str(), 1);
  // With MAILCONV_DRIVES gone, the error can only come from the DOSBox file.
  ForgetDriveMap();
  // A file named by MAILCONV_DOSBOX must be readable: its absence is an error of the map, not a
  // reason to treat C as merely unmapped.
  EXPECT_EQ(MapDosPath("C:\\X").status, DosPathStatus::kBadMap);
  EXPECT_EQ(TheDriveMap().error, "DOSBox configuration file " +
                                     home_ / "missing.conf" +
                                     " cannot be read");
}

}  // namespace
}  // namespace platform
