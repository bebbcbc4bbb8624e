#include "converter/output.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>

#include "common/helpers.h"
#include "converter/list_files.h"
#include "converter/settings.h"
#include "platform/fs.h"
#include "platform/io_error.h"
#include "platform/line_console.h"
#include "platform/process.h"
#include "platform/record_file.h"

namespace converter {

bool Talk(int level) {
  return Silent < level;
}

// Every line waits for the headers still buffered for a list (see
// SettlePendingWrites): a failed write of one is reported before it.
void Say(std::string_view text) {
  SettlePendingWrites();
  platform::ConsoleSync();
  platform::Out(text);
}

void SayLine(std::string_view text) {
  SettlePendingWrites();
  platform::ConsoleSync();
  platform::OutLine(text);
}

void SayLineAtColumn1(std::string_view text) {
  SettlePendingWrites();
  platform::ConsoleColumn1();
  platform::OutLine(text);
}

void SayError(std::string_view text) {
  std::string line(text);
  line += kBell;
  SayLine(line);
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b == 127) {
      out += "^?";
    } else if (b < 32 && b != '\t') {
      out += '^';
      out += static_cast<char>(b + 64);
    } else {
      out += c;
    }
  }
  return out;
}

void SayOnStderr(std::string_view text) {
  SettlePendingWrites();
  platform::ConsoleColumn1();
  platform::ErrLine(Printable(text));
}

namespace {

// "/a/b/c/" -> "/a/b/" (on Windows "C:\\A\\B\\" -> "C:\\A\\"); a root ("/",
// "C:\\", "\\\\server\\share\\") and "" -> "".
std::string ParentFolder(std::string folder) {
  if (folder.size() <= std::max<size_t>(1, platform::RootLength(folder))) {
    return {};
  }
  folder.pop_back();
  return folder.substr(
      0, folder.find_last_of(std::string("/") + platform::kPathSeparator) + 1);
}

std::string WithoutSlash(const std::string& folder) {
  if (folder.size() > 1 &&
      (folder.back() == '/' || folder.back() == platform::kPathSeparator)) {
    return folder.substr(0, folder.size() - 1);
  }
  return folder;
}

// What keeps the folders of path from holding it: "no such folder ..."
// for the first folder of the path that is missing, "... is not a
// folder" for a file in a folder's place; empty when every folder is
// there.
std::string FolderProblem(const std::string& path) {
  std::string missing;
  std::string not_folder;
  for (std::string f = platform::SplitPath(path).dir; !f.empty();
       f = ParentFolder(f)) {
    const std::string name = WithoutSlash(f);
    if (platform::IsDirectory(name)) break;
    if (platform::Exists(name)) {
      not_folder = name;
      missing.clear();
    } else if (not_folder.empty()) {
      missing = f;
    }
  }
  if (!not_folder.empty()) return not_folder + " is not a folder";
  if (!missing.empty()) return "no such folder " + missing;
  return {};
}

// The error of opening path for reading, found out by trying it.
int ErrorOfOpening(const std::string& path) {
  if (!platform::Exists(path)) return ENOENT;
  if (platform::IsDirectory(path)) return EISDIR;
  platform::RecordFile f;
  int e = platform::OpenRecordFileForReading(f, path, 1);
  if (platform::IsOpen(f)) platform::CloseRecordFile(f);
  return e;
}

// The system's text of an error, begun in lower case as it follows a
// colon ("Permission denied" becomes "permission denied"; a word in
// capitals stays). Only these texts: the others are this program's own,
// and may begin with a path (a drive letter on Windows).
std::string SystemErrorText(int error) {
  std::string text = platform::IoErrorText(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z'))) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string WhyNotOpened(std::string_view host_path, int error) {
  const std::string path = platform::FullPath(host_path);
  if (error == 0) error = ErrorOfOpening(path);
  std::string why;
  switch (error) {
    case 0:
      return {};
    case ENOENT:
    case ENOTDIR:
      why = FolderProblem(path);
      if (why.empty()) {
        why = error == ENOENT ? "no such file" : SystemErrorText(error);
      }
      break;
    case EISDIR:
      why = "not a regular file (a folder)";
      break;
    case platform::kErrNotRegular:
      why = "not a regular file";
      break;
    case EACCES:
    case EPERM:
      why = "permission denied";
      break;
    case platform::kErrReadPastEnd:
      why = "holds less than one record";
      break;
    default:
      why = SystemErrorText(error);
      break;
  }
  return "    looked for " + path + ": " + why;
}

void SayWhyNotOpened(std::string_view host_path, int error) {
  if (!Talk(3)) return;
  const std::string line = WhyNotOpened(host_path, error);
  if (!line.empty()) SayOnStderr(line);
}

std::string Padded79(std::string_view text) {
  std::string line(text);
  common::PadRight(line, ' ', 79);
  return line;
}

void ShowProgress(std::string_view text) {
  common::HideCursor();
  platform::ConsoleStatus(text);
  common::ShowCursor();
}

ProgressCondition::ProgressCondition()
    : shown_(Silent == 0 && platform::ConsoleAvailable()) {}

void ConsoleBell() {
  platform::ConsoleWrite("\a");
}

std::string Dec(int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

void Fail(int code) {
  platform::OutClose();
  platform::Exit(code);
}

}  // namespace converter
