/*
 * Empties the help texts in the shared settings, then reads the description file line by line into
 * the text whose number is current, a separator line moving that number on. The first error met
 * while reading is kept through the close, so the file is closed before the run is failed.
 */
#include "installer/help_texts.h"

#include <array>
#include <string>

#include "common/helpers.h"
#include "installer/console.h"
#include "installer/settings.h"
#include "platform/text_file.h"

namespace installer {

void LoadHelpTexts() {
  for (int n = 1; n <= kHelpTexts; ++n) settings.HelpText(n) = "";
  const std::string kFile = "MCV_INST.DES";
  if (!common::FileExists(kFile)) {
    ConsoleLine("*** Warning: No descriptionfile found (MCV_INST.DES).");
    return;
  }
  std::array<char, 4096> buffer;
  platform::TextIn in;
  int error = platform::OpenTextIn(in, kFile, buffer);
  if (!error) {
    int n = 1;
    std::string line;
    while (n <= kHelpTexts && !platform::TextAtEnd(in)) {
      error = platform::ReadTextLine(in, &line);
      if (error) break;
      if (line == "$") {
        ++n;
        continue;
      }
      ShortString& text = settings.HelpText(n);
      // An empty text gets no joiner, which is how blank lines at its start vanish.
      if (!text.empty()) text.Append("\r\n");
      text.Append(line);
    }
    if (!error) error = in.pending_error;
    int e = platform::CloseTextIn(in);
    if (!error) error = e;
  }
  if (error) {
    ConsoleLine(std::string("*** Error: Could not read MCV_INST.DES.") + kBell);
    Fail(1);
  }
}

}  // namespace installer
