// Writing MAILCONV.CFG, PREPROC.CFG and GETLIST.PRE from their templates.
//
// The template is copied character by character. "%KEYWORD%" is replaced
// by the value of the setting of that name (any case); an unknown keyword
// passes through as it stood. "~" writes the next character as it is. "#"
// starts a comment that is copied unchanged up to and including its
// carriage return (or a line feed without one, the platform's own line
// end). A "%" that is not closed after its letters is written
// with the letters, and the character after them is dropped. Ctrl-Z ends
// the template. Lists are written as quoted, comma-separated elements that
// break onto a new line (two blanks in) before an element whose closing
// quote would stand beyond column 79.
//
// Before writing, the previous output file is kept as <name>.BAK (a hard
// link or a copy), and the run record notes the file (run_record.h). Every
// failure ends the program with exit code 1 after its message; the previous
// content is never lost (see ExpandTemplate).
#ifndef INSTALLER_TEMPLATE_H_
#define INSTALLER_TEMPLATE_H_

#include <string_view>

#include "platform/text_file.h"

namespace installer {

// Writes output_name from template_name. Messages: "Creating backup-file:
// <name>.BAK...", "Creating <output> from <template>...". A missing
// template, a failed erase of the old backup or a failed backup end the run
// before anything is written. The new file is written under a temporary
// name and put in place only when complete (platform/replace_file.h), so
// the output's name always holds a whole file. A read or write failure
// during the copy ends the run with the two-line "Could not read ... or
// write ..." message; the output and its backup then hold the previous
// file.
void ExpandTemplate(std::string_view template_name,
                    std::string_view output_name);

// Writes the value of one placeholder keyword to out (open for writing).
void WriteKeywordValue(std::string_view keyword, platform::TextOut& out);

// What ExpandTemplate writes from a template with these contents (its
// bytes as a file would hold them), with the current settings; nothing is
// written and no message is given.
std::string ExpandTemplateText(std::string_view template_text);

}  // namespace installer

#endif  // INSTALLER_TEMPLATE_H_
