// The check a form makes on F10 before it writes a configuration file that
// the configuration reader reads back (MAILCONV.CFG, PREPROC.CFG): every
// value of the form, written by the template as the template will write
// it, must read back through the reader exactly as it was edited. A text
// holding a double quote, a text too long for a line of the file, or one
// holding a line end would otherwise give a file that the next run of
// either program cannot read, or reads as something else.
#ifndef INSTALLER_FORM_CHECK_H_
#define INSTALLER_FORM_CHECK_H_

#include <string>
#include <string_view>
#include <vector>

#include "installer/settings.h"

namespace installer {

// What a value must hold for the set-up written with it to work.
enum class Need {
  kAnything,
  kText,        // not empty, nor blanks and tabs only
  kListFormat,  // only column letters and blanks, with an N and an I column
};

// One value of a form: a setting of `settings`, a text or a yes/no.
struct FormValue {
  std::string_view name;  // as the message names it: "MyCall"
  ShortString* text = nullptr;
  bool* flag = nullptr;
  Need need = Need::kAnything;
  std::string_view needed_for;  // kText: "your own call sign"
};

struct ValueFault {
  int index = -1;       // the value at fault (in the order given), or -1
  std::string message;  // one line saying what is wrong
};

// Expands template_name in memory with the current settings and reads the
// result with the configuration toolkit as output_name, registered as the
// settings load registers; nothing is written, and the settings are as
// they were afterwards. A text reads back when the file written with it
// reads back as the file written with a stand-in of plain letters in its
// place does, with the stand-in replaced by the text wherever it went (a
// setting of its own, a list element, part of another text; a text the
// template does not write is never at fault). The value at fault is the
// first one, in the order given, that does not read back while the values
// before it do. No fault is found when the template cannot be read
// (writing it reports that), and none when the file does not read back
// even with stand-ins: then it is the template, not a value of the form.
ValueFault CheckFormValues(std::string_view template_name,
                           std::string_view output_name,
                           const std::vector<FormValue>& values);

// The first text, in the order given, that the set-up cannot work with,
// and one line that says what is missing or wrong: a kText value that is
// empty (MAILCONV stops at once without its BBS call, target directory or
// capture file; a script that connects to nothing or waits for nothing
// never gets the list), or a list format with a character that is no
// column letter (MAILCONV stops at the first line that reaches it) or
// without a number or a size column (then no line is ever a message line).
// output_name is the file the form writes.
ValueFault CheckNeededValues(std::string_view output_name,
                             const std::vector<FormValue>& values);

}  // namespace installer

#endif  // INSTALLER_FORM_CHECK_H_
