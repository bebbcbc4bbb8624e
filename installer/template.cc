/*
 * Turns a template into an output file, or into a string, by one shared copy loop, so both give
 * the same text. CopyTemplate reads one character at a time and hands each closed placeholder to
 * WriteKeywordValue, which finds the setting in a table of pointers into the global settings.
 * ExpandTemplate puts the file handling around that loop in a fixed order: check the template,
 * back up the old output, write a replacement, and put it in place only if nothing failed.
 */
#include "installer/template.h"

#include <array>
#include <string>

#include "cfgtool/cfgtool.h"
#include "common/helpers.h"
#include "installer/console.h"
#include "installer/run_record.h"
#include "installer/settings.h"
#include "platform/fs.h"
#include "platform/replace_file.h"

namespace installer {
namespace {

// One placeholder name and the setting behind it. kind tells which one of the four pointers is
// set; the others stay null, so a row whose kind and pointer disagree would make WriteKeywordValue
// follow a null pointer.
struct KeywordEntry {
  std::string_view keyword;
  uint8_t kind;
  ShortString* text = nullptr;  // StringVar
  bool* flag = nullptr;         // BoolVar
  uint8_t* byte = nullptr;      // ByteVar
  ListSetting* list = nullptr;  // ArrayVar: elements and count
  uint16_t element_len = 0;
};

// Keywords must be in capitals, since the lookup compares them with an upper-cased name. The array
// size must equal the number of rows: a spare entry would have an empty keyword, and "%%" would
// match it instead of passing through.
std::array<KeywordEntry, 20> KeywordTable() {
  using cfgtool::ArrayVar;
  using cfgtool::BoolVar;
  using cfgtool::ByteVar;
  using cfgtool::StringVar;
  Settings& s = settings;
  return {{
      {"MYCALL", StringVar, &s.MyCall},
      {"BBSCALL", StringVar, &s.BBSCall},
      {"LISTDIR", StringVar, &s.ListDir},
      {"LISTFILE", StringVar, &s.ListFile},
      {"RECEIVE", ArrayVar, nullptr, nullptr, nullptr, &s.Receive, 20},
      {"EXCLUDE", ArrayVar, nullptr, nullptr, nullptr, &s.Exclude, 20},
      {"RXSUBJECT", ArrayVar, nullptr, nullptr, nullptr, &s.RXSubject, 35},
      {"EXCLSUBJ", ArrayVar, nullptr, nullptr, nullptr, &s.ExclSubj, 35},
      {"SAVEEXCLUDES", BoolVar, nullptr, &s.SaveExcludes},
      {"AUTOFWDEXCLUDES", BoolVar, nullptr, &s.AutoFwdExcludes},
      {"LISTFORMAT", StringVar, &s.ListFormat},
      {"EXCLUDEOWN", BoolVar, nullptr, &s.ExcludeOwn},
      {"RESCAN", BoolVar, nullptr, &s.Rescan},
      {"RESCANALL", BoolVar, nullptr, &s.RescanAll},
      {"CONVERT", BoolVar, nullptr, &s.Convert},
      {"DEFAULTCONFIG", BoolVar, nullptr, &s.DefaultConfig},
      {"VERBOSE", BoolVar, nullptr, &s.Verbose},
      {"CONPATH", StringVar, &s.ConPath},
      {"BBSPROMPT", StringVar, &s.BBSPrompt},
      {"SILENT", ByteVar, nullptr, nullptr, &s.Silent},
  }};
}

// Writes only what stands between the parentheses; those belong to the template. An empty list
// writes nothing. The line breaks fit only a template line laid out as the column count below
// assumes.
void WriteList(const KeywordEntry& entry, platform::TextOut& out) {
  const ListSetting& list = *entry.list;
  // The column of the next character: the template line begins with the
  // keyword, " = (" and the placeholder.
  int column = static_cast<int>(entry.keyword.size()) + 5;
  for (int i = 1; i <= list.count; ++i) {
    const std::string& e = list.element(i).str();
    int len = static_cast<int>(e.size());
    // The closing quote would stand in column + len + 1, so this breaks when that exceeds 79. With
    // RXSUBJECT and elements of 35 characters, the first opens in column 14 and the second would
    // open in 53; 53 + 35 = 88, so it moves to the next line and opens in column 3.
    if (column + len > 78) {
      platform::WriteText(out, "\r\n  ");
      column = 3;
    }
    platform::WriteText(out, "\"" + e + "\"");
    column += len + 2;
    // The separator is written before the next element's length is known, so a broken line ends
    // with a comma and a blank.
    if (i < list.count) {
      platform::WriteText(out, ", ");
      column += 2;
    }
  }
}

// Plain ASCII letters only, so a digit ends a keyword: "%A1" writes "%A" and drops the 1.
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Copies the template by the copy rules until it ends or a read or write
// fails.
void CopyTemplate(platform::TextIn& in, platform::TextOut& out) {
  bool comment = false;
  char c;
  // Errors stay in the two streams, which is why the single writes below go unchecked. The caller
  // tells a normal end from a read failure by in.pending_error.
  auto failed = [&] { return in.pending_error != 0 || out.error != 0; };
  while (!failed() && platform::ReadTextChar(in, &c)) {
    if (comment) {
      // Inside a note "~" and "%" have no meaning. After CR LF the note is already over at the CR,
      // and the LF is copied as ordinary text.
      platform::WriteText(out, std::string_view(&c, 1));
      // A line feed in a note can only be one without a carriage return
      // before it (that would have ended the note): a line end too.
      if (c == '\r' || c == '\n') comment = false;
    } else if (c == '~') {
      // A "~" at the very end has nothing to escape and is itself not written.
      if (platform::ReadTextChar(in, &c)) {
        platform::WriteText(out, std::string_view(&c, 1));
      }
    } else if (c == '#') {
      platform::WriteText(out, "#");
      comment = true;
    } else if (c == '%') {
      std::string keyword;
      char next;
      bool have_next = false;
      while (platform::ReadTextChar(in, &next)) {
        if (!IsLetter(next)) {
          have_next = true;
          break;
        }
        keyword.push_back(next);
      }
      // "%%" arrives here with an empty keyword, matches no entry and comes out as "%%". In "100%
      // sure" the blank ends the empty keyword, so "100%sure" is written.
      if (have_next && next == '%') {
        WriteKeywordValue(keyword, out);
      } else {
        // The character after the letters, if any, is consumed.
        platform::WriteText(out, "%" + keyword);
      }
    } else {
      platform::WriteText(out, std::string_view(&c, 1));
    }
  }
}

}  // namespace

void WriteKeywordValue(std::string_view keyword, platform::TextOut& out) {
  std::string upper = common::UpperCase(keyword);
  for (const KeywordEntry& entry : KeywordTable()) {
    if (entry.keyword != upper) continue;
    switch (entry.kind) {
      case cfgtool::StringVar:
        platform::WriteText(out, entry.text->str());
        break;
      case cfgtool::BoolVar:
        platform::WriteText(out, *entry.flag ? "Yes" : "No");
        break;
      case cfgtool::ByteVar:
        // to_string gives the number in decimal digits; the byte itself would be written as a
        // character.
        platform::WriteText(out, std::to_string(*entry.byte));
        break;
      case cfgtool::ArrayVar:
        WriteList(entry, out);
        break;
      default:
        break;
    }
    return;
  }
  // Uses the name as it was passed, not the upper-cased copy, so the template's spelling survives.
  platform::WriteText(out, "%" + std::string(keyword) + "%");
}

void ExpandTemplate(std::string_view template_name,
                    std::string_view output_name) {
  std::string tpl(template_name);
  std::string output(output_name);
  // Checked before the old backup is touched, so a missing template changes no file.
  if (!common::FileExists(tpl)) {
    ConsoleLine("*** Error: Template-file missing: " + tpl + kBell);
    Fail(1);
  }
  // The extension is replaced, not added to: OUT.CFG gives OUT.BAK. Outputs that differ only in
  // their extension would share one backup.
  std::string backup = platform::SplitPath(output).name + ".BAK";
  ConsoleLine("Creating backup-file: " + backup + "...");
  if (common::FileExists(output)) {
    // Noted before the first change on disk, so a run that stops after the erase has already
    // recorded the file.
    RecordReplace(output, backup);
    // The old backup has to go first: a hard link cannot be made under a name that exists.
    if (common::FileExists(backup) && platform::EraseFile(backup) != 0) {
      ConsoleLine("*** Error: Could not erase " + backup + "." + kBell);
      Fail(1);
    }
    // A second name, not a rename: the output's name is never missing.
    if (platform::LinkOrCopyFile(output, backup) != 0) {
      ConsoleLine("*** Error: Could not rename " + output + " to " + backup +
                  "." + kBell);
      Fail(1);
    }
  } else {
    RecordCreate(output);
  }
  ConsoleLine("Creating " + output + " from " + tpl + "...");

  std::array<char, 4096> buffer;
  platform::TextIn in;
  platform::Replacement replacement;
  platform::TextOut& out = replacement.out;
  int open_in = platform::OpenTextIn(in, tpl, buffer);
  int open_out = platform::BeginReplacement(replacement, output);
  if (open_in == 0 && open_out == 0) CopyTemplate(in, out);
  // The first failure counts: opening or reading the template, then closing it, and only then
  // opening the replacement.
  int error = open_in != 0 ? open_in : in.pending_error;
  if (open_in == 0) {
    int e = platform::CloseTextIn(in);
    if (!error) error = e;
  }
  // A replacement that was begun must be ended one way or the other; discarding it keeps a partly
  // written file from taking the output's name.
  if (open_out == 0) {
    if (error) {
      platform::DiscardReplacement(replacement);
    } else {
      error = PutInPlace(replacement, output);
    }
  } else if (!error) {
    error = open_out;
  }
  if (error != 0) {
    // The new content never reached the output's name: it still holds the
    // previous file, as does the backup.
    ConsoleLine("*** Error: Could not read " + tpl);
    ConsoleLine("           or write " + output);
    Fail(1);
  }
}

// Makes no backup, no run record entry and no console message, and does not look at errors. The
// text is taken from the memory stream's pending bytes after the copy.
std::string ExpandTemplateText(std::string_view template_text) {
  std::string bytes(template_text);
  platform::TextIn in;
  platform::OpenTextInMemory(in, bytes);
  platform::TextOut out;
  platform::CreateTextOutMemory(out);
  CopyTemplate(in, out);
  platform::CloseTextIn(in);
  platform::CloseTextOut(out);
  return std::string(out.pending.begin(), out.pending.end());
}

}  // namespace installer
