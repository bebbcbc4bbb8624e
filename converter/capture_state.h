// The capture state file beside the program (MAILCONV.BIN for a program
// named MAILCONV): the last "[File captured:" line met and the number of
// the last header filed, kept from one run to the next.
#ifndef CONVERTER_CAPTURE_STATE_H_
#define CONVERTER_CAPTURE_STATE_H_

#include <string>
#include <string_view>

#include "converter/tpk_files.h"

namespace converter {

// Whether a line of a capture (not a message line) is the terminal's
// stamp that names a capture: it holds "[File captured:" anywhere.
inline bool IsCaptureMarker(std::string_view line) {
  return line.find("[File captured:") != std::string_view::npos;
}

// The state file's name: the program's directory and file name up to the
// first dot of the file name, plus ".BIN".
std::string StateFileName();
// The resume file beside it (".CAP"): see capture_resume.h.
std::string ResumeFileName();

// Reads the state file into state; a missing file is created holding the
// empty state (85 zero bytes). A file that cannot be read, or one shorter
// than one record, is reported and ends the program (exit code 1).
void LoadCaptureState(CaptureState& state);

// Writes state to the existing state file (it is not created here). A
// failure is reported and ends the program (exit code 1).
void SaveCaptureState(const CaptureState& state);

}  // namespace converter

#endif  // CONVERTER_CAPTURE_STATE_H_
