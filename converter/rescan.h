// The header rescan: applies the filing rules again to headers already in
// the BBS list, either those after the last one filed or all of them, and
// rewrites the list in place, closing up behind headers that leave it.
#ifndef CONVERTER_RESCAN_H_
#define CONVERTER_RESCAN_H_

#include <cstdint>
#include <string>

#include "converter/list_files.h"
#include "platform/record_file.h"

namespace converter {

// Rescans bbs_list (open at its first record; list_path is its name) from
// the first header newer than LastFiled (from the first header with
// RescanAll) to its end, then cuts the list off after the last header
// written back. Failures are reported and end the program (exit code 1).
void RescanList(HeaderList& bbs_list, const std::string& list_path);

// Before the run changes anything: the rescan keeps the part of the BBS
// list it reads back and all of RXMSG.TPK in the journal before it
// rewrites them in place (JournalRescan), so that much room (and a little
// for the rest of the journal) must be free in the journal's folder. When
// it is not, says so and how much is needed, and ends the program with
// exit code 1; /D does not skip this check, since the journal could not be
// written without the room.
void CheckRescanRoom(const std::string& list_path,
                     const std::string& rxmsg_path);

// Positions the list at the first header whose number is greater than
// target, by bisection over headers in ascending order. A failed size
// query, seek or read is a fatal I/O error.
void SeekFirstNewer(platform::RecordFile& list, int32_t target);

}  // namespace converter

#endif  // CONVERTER_RESCAN_H_
