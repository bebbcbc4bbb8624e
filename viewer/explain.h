// TPKDUMP's explanations: the converter's settings taken as MAILCONV takes
// them, and the filing code of the converter asked, without writing
// anything, why each header stands where it stands or where a capture
// file's lines would go.
//
//   TPKDUMP /E [/C<file>]            every header of <BBS>.LST, EXCLUDE.LST
//                                    and MSG_PRIV.LST with the rule that
//                                    files it there under these settings;
//                                    a header that today's rules file
//                                    elsewhere (or mark otherwise) is
//                                    flagged with "***"
//   TPKDUMP /E [/C<file>] <capture>  the dry run: every line of the capture
//                                    file with where MAILCONV would file it
//                                    and why, then its totals line
//   /F in place of /E (or with it)   the same facts as tab-separated
//                                    fields under a header row
//
// Without /C the settings are MAILCONV.CFG beside TPKDUMP (in the kit,
// MAILCONV's folder), read as MAILCONV reads its default file; the dry run
// reads MAILCONV.BIN from there too. Nothing is written: the lists,
// the counter files, RXMSG.TPK and MAILCONV.BIN are only read. After a
// killed or failed run (its journal still there) one line says so, and
// the lists and the dry run are as the next MAILCONV run leaves them,
// after its roll-back; a journal that run would stop on is named in one
// line, and the lists are explained as they stand. Settings
// or a capture file that MAILCONV would reject give MAILCONV's message and
// exit code 1.
#ifndef VIEWER_EXPLAIN_H_
#define VIEWER_EXPLAIN_H_

#include <string>
#include <vector>

namespace viewer {

// True for the option /C<file> (or /c<file>): every word that starts so.
// A name that would start so is given another way (./cfg.txt, /./cfg/x).
bool IsConfigOption(const std::string& arg);

// True when TPKDUMP's arguments (without the program name) ask for an
// explanation: /E, /F or /C<file> among them.
bool WantsExplanation(const std::vector<std::string>& args);

// Runs the explanation the arguments ask for and returns the exit code: 0
// when every header stands where today's rules file it (and after every
// dry run), 2 when a header is flagged or a list cannot be read whole, 1
// for a wrong command line. Settings or a capture that MAILCONV rejects
// end the program with its message and exit code 1.
int ExplainMain(const std::vector<std::string>& args);

// The usage lines of the explanations, "\n" at every line end.
std::string ExplainUsageText();

}  // namespace viewer

#endif  // VIEWER_EXPLAIN_H_
