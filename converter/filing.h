// New-mail filing: where a header belongs (private list with a stub file,
// exclude list, nowhere, or the BBS list) and whether it is marked in
// RXMSG.TPK to be fetched.
#ifndef CONVERTER_FILING_H_
#define CONVERTER_FILING_H_

#include <cstdint>
#include <string_view>

#include "converter/list_files.h"
#include "converter/tpk_files.h"

namespace converter {

// Files one header (the call works on its own copy). list is the BBS list
// positioned where the next header that stays in it is written: the end
// of <BBS>.LST in a conversion, the write position in a rescan. Every
// failure is reported and ends the program (exit code 1).
void FileNewMail(HeaderList& list, const HeaderRecord& header);

// Appends a mark to RXMSG.TPK; a failure is reported and ends the program.
void MarkForForward(std::string_view bbs_call, std::string_view list_name,
                    int32_t msg_number, int32_t record_no);

// Forgets what is known about RXMSG.TPK's marks (for a fresh run).
void ResetMarkIndex();

}  // namespace converter

#endif  // CONVERTER_FILING_H_
