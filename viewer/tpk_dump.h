// The readable view of the terminal program's list files in one target
// directory, as TPKDUMP shows it:
//
//   - every .LST file: its headers as the 79-character list lines the
//     terminal shows, each with its 1-based record number and Status;
//   - every .NUM file: its three values;
//   - RXMSG.TPK: every mark with its BBS, list, message number and record
//     number, and the header it points at;
//   - MSG_PRIV/: the private-mail stubs and the message number each holds.
//
// Nothing in the files is trusted: a partial record at the end of a file,
// a file that cannot be read, a mark that points past its list or at a
// header of another message, a stub that holds no number are all shown as
// lines starting "***" and counted as problems. Files are only read, never
// written. The texts in the records are shown as their code page 437
// glyphs in UTF-8; names in the file system are shown as they stand.
#ifndef VIEWER_TPK_DUMP_H_
#define VIEWER_TPK_DUMP_H_

#include <string>
#include <string_view>

namespace viewer {

struct DumpResult {
  std::string text;  // the view, "\n" at every line end
  int problems = 0;  // how many "***" lines it holds
};

// Takes the view line by line ("\n" included) as it is made, so that a
// long list is never held whole.
using DumpWriter = void (*)(std::string_view line);

// The view of the directory dir (with or without a trailing "/"). The
// caller has made sure that dir is a directory; one that cannot be listed
// gives a view with one problem line. With a writer, every line goes to it
// and the result's text stays empty.
DumpResult DumpTpkFiles(const std::string& dir, DumpWriter writer = nullptr);

// True when the directory dir holds any of the files the view shows (a
// .LST or .NUM file, RXMSG.TPK, the folder MSG_PRIV), or cannot be listed
// (its view then says why).
bool HoldsTpkFiles(const std::string& dir);

// The text of TPKDUMP /?, "\n" at every line end.
std::string UsageText();

}  // namespace viewer

#endif  // VIEWER_TPK_DUMP_H_
