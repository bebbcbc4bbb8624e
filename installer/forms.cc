#include "installer/forms.h"

#include <string>
#include <vector>

#include "common/helpers.h"
#include "installer/form_check.h"
#include "installer/settings.h"
#include "installer/template.h"
#include "platform/dos_keys.h"
#include "platform/screen_console.h"
#include "screen/field_editor.h"
#include "screen/win.h"

namespace installer {
namespace {

constexpr uint8_t kYesNoValueAttr = 0x07;  // light grey on black
constexpr std::string_view kSeparator =
    " -----------------------------------------------------------------------";

struct Field {
  int number;  // also the number of its help text
  int row;
  std::string_view label;
  ShortString* text;  // a text field, or
  bool* flag;         // a yes/no field
  Need need = Need::kAnything;
  std::string_view needed_for;  // what a needed text is, for the message
};

struct Form {
  std::string_view title;
  int x1, y1, x2, y2;  // inside of the window
  int help_x1, help_y1, help_x2, help_y2;
  int cursor_column;
  int separator_row;
  std::vector<Field> fields;  // in focus order
  std::string_view template_name;
  std::string_view output_name;
  // The file is one the configuration reader reads back: its values are
  // checked before it is written.
  bool read_back = false;
};

// A text field that the set-up cannot do without: needed_for says what it
// holds.
Field Needed(int number, int row, std::string_view label, ShortString& s,
             std::string_view needed_for) {
  return {number, row, label, &s, nullptr, Need::kText, needed_for};
}
Field Format(int number, int row, std::string_view label, ShortString& s) {
  return {number, row, label, &s, nullptr, Need::kListFormat, {}};
}
Field YesNo(int number, int row, std::string_view label, bool& b) {
  return {number, row, label, nullptr, &b, Need::kAnything, {}};
}

void DrawRows(const Form& form) {
  // Each row is written at its own place: a value longer than the field is
  // shown as far as the field editor shows it (its visible width), so that
  // it cannot spill into the rows below.
  const size_t visible =
      static_cast<size_t>(form.x2 - form.x1 + 1 - form.cursor_column);
  for (const Field& f : form.fields) {
    platform::GotoXY(1, f.row);
    platform::ConWrite(f.label);
    if (f.flag) {
      ShowYesNo(*f.flag);
    } else {
      platform::ConWriteGlyphs(f.text->str().substr(0, visible));
      platform::ConWriteLine();
    }
  }
  platform::GotoXY(1, form.separator_row);
  platform::ConWriteLine(kSeparator);
}

void ShowHelp(const Form& form, int number) {
  platform::SetOutputArea(form.help_x1, form.help_y1, form.help_x2,
                          form.help_y2);
  platform::ClearArea();
  platform::ConWrite(settings.HelpText(number).str());
}

// In place of the help text: one line saying why the form was not saved.
void ShowFault(const Form& form, const std::string& message) {
  platform::SetOutputArea(form.help_x1, form.help_y1, form.help_x2,
                          form.help_y2);
  platform::ClearArea();
  const size_t width = static_cast<size_t>(form.help_x2 - form.help_x1);
  platform::ConWriteGlyphs(message.substr(0, width));
}

// The name of a field as a message names it: its label without the blanks
// and the colon.
std::string_view FieldName(std::string_view label) {
  size_t begin = label.find_first_not_of(' ');
  size_t end = label.find_first_of(" :", begin);
  return label.substr(begin, end - begin);
}

// On F10: the index of the first field that the set-up cannot work with
// (empty where a value is needed, a list format that files nothing) or,
// when there is none, of the first whose value would not read back from
// the form's file, with the message; -1 when all is well.
ValueFault CheckFields(const Form& form) {
  std::vector<FormValue> values;
  for (const Field& f : form.fields) {
    values.push_back(
        {FieldName(f.label), f.text, f.flag, f.need, f.needed_for});
  }
  ValueFault fault = CheckNeededValues(form.output_name, values);
  if (fault.index >= 0 || !form.read_back) return fault;
  return CheckFormValues(form.template_name, form.output_name, values);
}

bool EndsForm(int key) {
  return key == platform::kKeyEsc ||
         key == platform::ExtendedKey(platform::kScanF10);
}

// Edits one field; returns the key that left it: Enter, ESC, or the
// extended Up, Down or F10.
int EditOne(const Field& f) {
  using platform::ExtendedKey;
  if (f.text) {
    uint8_t column = 1;
    for (;;) {
      uint8_t key_code = 255;
      screen::EditField(*f.text, column, key_code);
      switch (key_code) {
        case platform::kKeyEnter:
        case platform::kKeyEsc:
          return key_code;
        case platform::kScanF10:
        case platform::kScanUp:
        case platform::kScanDown:
          return ExtendedKey(key_code);
        default:
          break;  // F1 to F9, PgUp, PgDn, Backspace on the first character
      }
    }
  }
  common::ShowCursor();
  int key;
  for (;;) {
    key = EditYesNo(*f.flag);
    if (key == platform::kKeyEnter || key == platform::kKeyEsc ||
        key == ExtendedKey(platform::kScanUp) ||
        key == ExtendedKey(platform::kScanDown) ||
        key == ExtendedKey(platform::kScanF10)) {
      break;
    }
  }
  common::HideCursor();
  return key;
}

void RunForm(const Form& form) {
  uint8_t window =
      screen::OpenWindow(form.title, form.x1, form.y1, form.x2, form.y2);
  screen::SelectWindow(window);
  DrawRows(form);

  const int count = static_cast<int>(form.fields.size());
  int focus = 0;
  int key;
  std::string fault;  // shown in place of the help text once
  for (;;) {
    const Field& f = form.fields[focus];
    if (fault.empty()) {
      ShowHelp(form, f.number);
    } else {
      ShowFault(form, fault);
      fault.clear();
    }
    screen::SelectWindow(window);
    platform::GotoXY(form.cursor_column, f.row);
    key = EditOne(f);
    if (key == platform::ExtendedKey(platform::kScanF10)) {
      // Nothing is written while a needed value is missing or a value
      // would not read back: the form stays, with the cursor in that field
      // and its text as typed.
      ValueFault bad = CheckFields(form);
      if (bad.index >= 0) {
        platform::Bell();
        focus = bad.index;
        fault = bad.message;
        continue;
      }
    }
    if (EndsForm(key)) break;
    if (key == platform::ExtendedKey(platform::kScanUp)) {
      focus = (focus + count - 1) % count;
    } else {
      focus = (focus + 1) % count;
    }
  }
  screen::CloseWindow(window);
  if (key == platform::ExtendedKey(platform::kScanF10)) {
    ExpandTemplate(form.template_name, form.output_name);
  }
}

}  // namespace

void ShowYesNo(bool value) {
  uint8_t attr = platform::TextAttr();
  platform::SetTextAttr(value ? kYesNoValueAttr : attr);
  platform::ConWrite(value ? " YES " : " yes ");
  platform::SetTextAttr(value ? attr : kYesNoValueAttr);
  platform::ConWrite(value ? " no " : " NO ");
  platform::SetTextAttr(attr);
  platform::ConWriteLine();
}

int EditYesNo(bool& value) {
  uint8_t c = platform::ReadKey();
  if (c != 0) return c;
  uint8_t scan = platform::ReadKey();
  if (scan == platform::kScanLeft || scan == platform::kScanRight) {
    value = !value;
  }
  int x = platform::WhereX();
  int y = platform::WhereY();
  ShowYesNo(value);
  platform::GotoXY(x, y);
  return platform::ExtendedKey(scan);
}

void EditConverterForm() {
  Settings& s = settings;
  Form form{
      "MAILCONV.CFG: ESC=Abort  F10=Save",
      3,
      3,
      75,
      21,
      4,
      17,
      74,
      21,
      20,
      14,
      {
          Needed(1, 1, " MyCall          : ", s.MyCall, "your own call sign"),
          Needed(2, 2, " BBSCall         : ", s.BBSCall,
                 "the call sign of the BBS"),
          Needed(3, 3, " ListDir         : ", s.ListDir,
                 "the folder of the list files"),
          Needed(4, 4, " ListFile        : ", s.ListFile,
                 "the name of the capture file"),
          YesNo(5, 5, " SaveExcludes    : ", s.SaveExcludes),
          YesNo(6, 6, " AutoFwdExcludes : ", s.AutoFwdExcludes),
          Format(7, 7, " ListFormat      : ", s.ListFormat),
          YesNo(8, 8, " ExcludeOwn      : ", s.ExcludeOwn),
          YesNo(9, 9, " ReScan          : ", s.Rescan),
          YesNo(10, 10, " RescanAll       : ", s.RescanAll),
          YesNo(11, 11, " Convert         : ", s.Convert),
          YesNo(12, 12, " DefaultConfig   : ", s.DefaultConfig),
          YesNo(13, 13, " Verbose         : ", s.Verbose),
      },
      "MAILCONV.TPL",
      "MAILCONV.CFG",
      true};
  RunForm(form);
}

void EditPreprocForm() {
  Settings& s = settings;
  Form form{
      "PREPROC.CFG: ESC=Abort  F10=Save",
      3,
      3,
      75,
      8,
      4,
      6,
      74,
      8,
      12,
      3,
      {
          Needed(2, 1, " BBSCall : ", s.BBSCall, "the call sign of the BBS"),
          Needed(3, 2, " ListDir : ", s.ListDir,
                 "the folder of the list files"),
      },
      "PREPROC.TPL",
      "PREPROC.CFG",
      true};
  RunForm(form);
}

void EditGetlistForm() {
  Settings& s = settings;
  if (!s.BBSCall.empty()) {
    s.BBSPrompt = common::UpperCase(s.BBSCall.str()) + " BBS>";
    if (s.ConPath.empty()) s.ConPath = s.BBSCall.str();
  }
  Form form{
      "GETLIST.PRE: ESC=Abort  F10=Save",
      3,
      3,
      75,
      9,
      4,
      6,
      74,
      9,
      14,
      3,
      {
          Needed(18, 1, " ConPath   : ", s.ConPath,
                 "the connect path of the BBS"),
          Needed(19, 2, " BBSPrompt : ", s.BBSPrompt, "the prompt of the BBS"),
      },
      "GETLIST.TPL",
      "GETLIST.PRE"};
  RunForm(form);
}

}  // namespace installer
