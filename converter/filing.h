// New-mail filing: where a header belongs (private list with a stub file,
// exclude list, nowhere, or the BBS list) and whether it is marked in
// RXMSG.TPK to be fetched.
#ifndef CONVERTER_FILING_H_
#define CONVERTER_FILING_H_

#include <cstdint>
#include <string_view>

#include "converter/list_files.h"
#include "converter/patterns.h"
#include "converter/tpk_files.h"

namespace converter {

// The new-mail rule: a message line is new mail when its number is above
// the number filed last (LastNumber of <BBS>.NUM as the conversion moves
// it on; LastFiled for where a rescan begins), as 32-bit signed numbers.
// A number at or below it is filed already. Every path that tells new
// mail from old asks here: the conversion line by line and in runs, the
// rescan's first header, and the dry run.
constexpr bool IsNewMail(int32_t number, int32_t last_filed) {
  return number > last_filed;
}

// Where a header is filed.
enum class FilingPlace : uint8_t {
  kBbsList,      // the list passed to FileNewMail
  kPrivateList,  // MSG_PRIV.LST, with a stub
  kExcludeList,  // EXCLUDE.LST
  kNowhere,      // excluded while SaveExcludes is off: dropped
};

// What FileNewMail does with a header under the current settings, and the
// rules that decide it.
struct FilingDecision {
  // The header's message number, as listed (0 when it is no number).
  int32_t number = 0;
  FilingPlace place = FilingPlace::kBbsList;
  // Status 4 and a new mark in RXMSG.TPK. A header read back with a Status
  // other than 0 keeps it (kept) and gets no new mark.
  bool marked = false;
  bool kept = false;
  // The exclude test was asked (Status 0, not private) and its answer.
  bool exclude_asked = false;
  PatternDecision excluded;
  // The autoforward test was asked; its hits count.
  bool autofwd_asked = false;
  PatternDecision autofwd;
};

// Decides for a header as FileNewMail files it, from the same tests, in
// the same order: private mail (To is MyCall), then by Status; for Status
// 0 the exclude test and, where FileNewMail asks it, the autoforward test.
// Writes nothing and counts nothing.
FilingDecision DecideFiling(const HeaderRecord& header);

// Raises the run counters FileNewMail raises for a header so decided, as
// for `headers` headers each so decided: NewMails, PrivateCount,
// ExcludedCount, and the hit counters and AutoFwdCount when the
// autoforward test was asked. The one place where filing is counted: the
// conversion (line by line and in runs), the rescan and the dry run.
void CountFiling(const FilingDecision& decision, uint32_t headers = 1);

// Files one header (the call works on its own copy). list is the BBS list
// positioned where the next header that stays in it is written: the end
// of <BBS>.LST in a conversion, the write position in a rescan. Every
// failure is reported and ends the program (exit code 1).
void FileNewMail(HeaderList& list, const HeaderRecord& header);
// FileNewMail with the decision DecideFiling(header) taken already (the
// decision is pure: it may be taken ahead, on another thread).
void FileDecided(HeaderList& list, const HeaderRecord& header,
                 const FilingDecision& decision);

// True when FileDecided does no more with a header so decided than count
// it as new mail and append it unchanged to the BBS list: no private mail,
// no exclude or autoforward hit, no mark, no kept Status.
bool FiledPlainly(const FilingDecision& decision);
// FileDecided for a run of headers each of which is filed plainly, given
// encoded, counted and noted as FileDecided counts and notes them;
// last_number is the last one's number (DecideFiling's).
void FilePlainRun(HeaderList& list, const uint8_t* headers, size_t count,
                  int32_t last_number);

// Appends a mark to RXMSG.TPK; a failure is reported and ends the program.
void MarkForForward(std::string_view bbs_call, std::string_view list_name,
                    int32_t msg_number, int32_t record_no);

}  // namespace converter

#endif  // CONVERTER_FILING_H_
