#include "platform/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/io_error.h"
#include "platform/record_file.h"
#include "platform/text_file.h"
#include "tests/temp_dir.h"

namespace platform {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Every way the file layer opens a file by name.
struct Opener {
  const char* name;
  std::function<int(const std::string&)> open;
};

const Opener kOpeners[] = {
    {"OpenRecordFile",
     [](const std::string& p) {
       RecordFile f;
       int e = OpenRecordFile(f, p, 80);
       if (e == 0) CloseRecordFile(f);
       return e;
     }},
    {"OpenRecordFileForReading",
     [](const std::string& p) {
       RecordFile f;
       int e = OpenRecordFileForReading(f, p, 80);
       if (e == 0) CloseRecordFile(f);
       return e;
     }},
    {"CreateRecordFile",
     [](const std::string& p) {
       RecordFile f;
       int e = CreateRecordFile(f, p, 80);
       if (e == 0) CloseRecordFile(f);
       return e;
     }},
    {"OpenForUpdate",
     [](const std::string& p) {
       RecordFile f;
       int e = OpenForUpdate(f, p, 80);
       if (e == 0) CloseRecordFile(f);
       return e;
     }},
    {"OpenTextIn",
     [](const std::string& p) {
       std::array<char, 64> buffer;
       TextIn f;
       int e = OpenTextIn(f, p, buffer);
       if (e == 0) CloseTextIn(f);
       return e;
     }},
    {"CreateTextOut",
     [](const std::string& p) {
       TextOut f;
       int e = CreateTextOut(f, p);
       if (e == 0) e = CloseTextOut(f);
       return e;
     }},
};

// A FIFO with nobody at its other end, a FIFO that a reader holds open,
// a link to a device that gives bytes for ever and one that gives none:
// none of them is opened, none makes the opening wait, and none is
// changed. A test that waits is ended by the alarm.
TEST(RegularFileTest, OnlyRegularFilesAreOpened) {
  TempDir dir;
  const std::string fifo = dir / "FIFO";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string held = dir / "HELD";
  ASSERT_EQ(::mkfifo(held.c_str(), 0644), 0);
  int reader = ::open(held.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::filesystem::create_symlink("/dev/zero", dir / "ZERO");
  std::filesystem::create_symlink("/dev/null", dir / "NULL");
  ::alarm(20);
  for (const Opener& o : kOpeners) {
    for (const char* name : {"FIFO", "HELD", "ZERO", "NULL"}) {
      SCOPED_TRACE(std::string(o.name) + " on " + name);
      EXPECT_EQ(o.open(dir / name), kErrNotRegular);
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_fifo(held));
  }
  ::alarm(0);
  // Nothing was written into the FIFO its reader holds.
  char c;
  EXPECT_LE(::read(reader, &c, 1), 0);
  ::close(reader);
}

TEST(RegularFileTest, DirectoriesStayAnErrorOfTheirOwn) {
  TempDir dir;
  std::filesystem::create_directory(dir / "D");
  for (const Opener& o : kOpeners) {
    SCOPED_TRACE(o.name);
    EXPECT_EQ(o.open(dir / "D"), EISDIR);
  }
}

// A link to a regular file is that file; creating through a name cuts the
// file only once it is known to be one.
TEST(RegularFileTest, LinksToFilesAndNewFilesAreOpened) {
  TempDir dir;
  WriteFile(dir / "REAL", std::string(160, 'x'));
  std::filesystem::create_symlink(dir / "REAL", dir / "LINK");
  for (const Opener& o : kOpeners) {
    SCOPED_TRACE(o.name);
    EXPECT_EQ(o.open(dir / "LINK"), 0);
  }
  // CreateRecordFile and CreateTextOut emptied it through the link.
  EXPECT_EQ(ReadFile(dir / "REAL"), "");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "LINK"));

  int fd = -1;
  ASSERT_EQ(OpenRegularFile(dir / "NEW", O_RDWR | O_CREAT, &fd), 0);
  // The descriptor waits as usual (no O_NONBLOCK left on it).
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  ::close(fd);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "NEW"));
  EXPECT_EQ(OpenRegularFile(dir / "MISSING", O_RDONLY, &fd), ENOENT);
  EXPECT_EQ(fd, -1);
}

}  // namespace
}  // namespace platform
