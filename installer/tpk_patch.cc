#include "installer/tpk_patch.h"

#include <array>
#include <cstdint>
#include <string>

#include "common/helpers.h"
#include "installer/console.h"
#include "installer/run_record.h"
#include "installer/settings.h"
#include "platform/fs.h"
#include "platform/replace_file.h"
#include "platform/text_file.h"

namespace installer {
namespace {

constexpr std::string_view kDelimiters = " \t";
// Lines of the terminal's files are copied whole, so that nothing of a line
// longer than 255 characters is lost; its words and the connect path are
// taken from its first 255 characters, as every text line is read.
constexpr size_t kWholeLine = SIZE_MAX;
constexpr size_t kLineMax = 255;

void ErrorEnd(const std::string& message) {
  ConsoleLine(message + kBell);
  Fail(1);
}

// Erases an old backup and makes the backup a second name of file (a hard
// link, or a copy): the file's own name is never missing.
void MakeBackup(const std::string& file, const std::string& backup) {
  ConsoleLine("Creating backup-file: " + backup + "...");
  RecordReplace(file, backup);
  if (common::FileExists(backup) && platform::EraseFile(backup) != 0) {
    ErrorEnd("*** Error: Could not erase " + backup + ".");
  }
  if (platform::LinkOrCopyFile(file, backup) != 0) {
    ErrorEnd("*** Error: Could not rename " + file + " to " + backup + ".");
  }
}

// The terminal program reads its files up to a Ctrl-Z; the patch works on
// that part, and the bytes from the Ctrl-Z on go back after it unchanged.
int CopyAfterEnd(platform::TextIn& in, platform::TextOut& out) {
  std::string rest;
  int e = platform::ReadTextAfterEnd(in, &rest);
  if (e == 0 && !rest.empty()) e = platform::WriteText(out, rest);
  return e;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

void PatchConfigTpk() {
  Settings& s = settings;
  const std::string kConfig = "CONFIG.TPK";
  const std::string kBackup = "CONFIG.BAK";
  const bool update = s.UpdateConfigTpk;

  if (!common::FileExists(kConfig)) {
    if (!update) return;
    ConsoleLine("Creating CONFIG.TPK...");
    RecordCreate(kConfig);
    platform::Replacement replacement;
    platform::TextOut& out = replacement.out;
    int e = platform::BeginReplacement(replacement, kConfig);
    if (e == 0) {
      platform::WriteTextLine(out, "BR EXCLUDE C " + s.BBSCall.str());
      platform::WriteTextLine(
          out, "BR " + s.BBSCall.str() + " C " + s.BBSCall.str());
      e = PutInPlace(replacement, kConfig);
    }
    if (e != 0) ErrorEnd("*** Error: Could not create CONFIG.TPK.");
    return;
  }

  std::string input = kConfig;
  platform::Replacement replacement;
  platform::TextOut& out = replacement.out;
  int error = 0;
  if (update) {
    // Something that is not a file (a FIFO, a device) cannot be read as
    // one: it is left where it is, and no backup is made of it.
    if (!platform::IsRegularFile(kConfig)) {
      ErrorEnd("*** Error while reading/updating CONFIG.TPK.");
    }
    MakeBackup(kConfig, kBackup);
    error = platform::BeginReplacement(replacement, kConfig);
    input = kBackup;
  }
  std::array<char, 4096> buffer;
  platform::TextIn in;
  int open_in = platform::OpenTextIn(in, input, buffer);
  if (!error) error = open_in;
  ConsoleLine("Reading CONFIG.TPK...");

  const std::string call = common::UpperCase(s.BBSCall.str());
  bool exclude_written = false;
  auto copy = [&](const std::string& line) {
    if (update) platform::WriteTextLine(out, line);
  };
  std::string line;
  while (!error && !platform::TextAtEnd(in)) {
    error = platform::ReadTextLine(in, &line, kWholeLine);
    if (error) break;
    std::string rest = line.substr(0, kLineMax);
    std::string word;
    common::SplitToken(word, rest, kDelimiters);
    if (!StartsWith(common::UpperCase(word), "BR")) {
      copy(line);
    } else {
      common::SplitToken(word, rest, kDelimiters);
      std::string second = common::UpperCase(word);
      if (second == call) {
        common::SplitToken(word, rest, kDelimiters);
        if (StartsWith(common::UpperCase(word), "C")) s.ConPath = rest;
        copy(line);
      } else if (second == "EXCLUDE") {
        // An EXCLUDE line met before the connect path is known is left
        // out; the new one then goes at the end.
        if (update && !s.ConPath.empty()) {
          ConsoleLine("Updating CONFIG.TPK...");
          platform::WriteTextLine(out, "BR EXCLUDE C " + s.ConPath.str());
          exclude_written = true;
        }
      } else {
        copy(line);
      }
    }
    if (update && out.error) error = out.error;
  }
  if (!error && open_in == 0) error = in.pending_error;
  if (!error && update && !exclude_written) {
    ConsoleLine("Updating CONFIG.TPK...");
    std::string path = !s.ConPath.empty()   ? s.ConPath.str()
                       : !s.BBSCall.empty() ? s.BBSCall.str()
                                            : std::string("NOCALL");
    platform::WriteTextLine(out, "BR EXCLUDE C " + path);
  }
  if (!error && update) error = CopyAfterEnd(in, out);
  if (open_in == 0) {
    int e = platform::CloseTextIn(in);
    if (!error) error = e;
  }
  if (update && out.fd >= 0) {
    // Only a complete new file takes the place of the old one.
    if (error) {
      platform::DiscardReplacement(replacement);
    } else {
      error = PutInPlace(replacement, kConfig);
    }
  }
  if (error) {
    ErrorEnd("*** Error while reading/updating CONFIG.TPK.");
  }
}

void PatchTpkDir() {
  const std::string kDir = "TPK.DIR";
  const std::string kBackup = "TPKDIR.BAK";
  platform::Replacement replacement;
  platform::TextOut& out = replacement.out;
  int error = 0;
  std::string after_end;  // from a Ctrl-Z on, written after the entries
  if (common::FileExists(kDir)) {
    if (!platform::IsRegularFile(kDir)) {
      ErrorEnd("*** Error while updating TPK.DIR.");
    }
    MakeBackup(kDir, kBackup);
    std::array<char, 4096> buffer;
    platform::TextIn in;
    const int open_in = platform::OpenTextIn(in, kBackup, buffer);
    error = platform::BeginReplacement(replacement, kDir);
    ConsoleLine("Updating TPK.DIR...");
    // A failed open or read of the backup counts as a failure of the
    // update: the entries after it would be missing from the new file.
    if (!error) error = open_in;
    std::string line;
    while (!error && !platform::TextAtEnd(in)) {
      error = platform::ReadTextLine(in, &line, kWholeLine);
      if (error) break;
      std::string rest = line.substr(0, kLineMax);
      std::string word;
      common::SplitToken(word, rest, kDelimiters);
      if (word != "capstamp" && word != "getlist") {
        error = platform::WriteTextLine(out, line);
      }
    }
    if (!error && open_in == 0) error = in.pending_error;
    if (!error) error = platform::ReadTextAfterEnd(in, &after_end);
    if (open_in == 0) {
      int e = platform::CloseTextIn(in);
      if (!error) error = e;
    }
  } else {
    RecordCreate(kDir);
    error = platform::BeginReplacement(replacement, kDir);
  }
  if (out.fd >= 0) {
    platform::WriteTextLine(out, kCapstampEntry);
    platform::WriteTextLine(out, kGetlistEntry);
    if (!error && !after_end.empty()) {
      error = platform::WriteText(out, after_end);
    }
    if (error) {
      platform::DiscardReplacement(replacement);
    } else {
      error = PutInPlace(replacement, kDir);
    }
  }
  if (error) {
    ErrorEnd("*** Error while updating TPK.DIR.");
  }
}

}  // namespace installer
