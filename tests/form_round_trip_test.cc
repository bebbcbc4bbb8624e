// What the installer's first form accepts is what the converter reads
// back: random values of the form's fields (texts with quotes, note signs,
// line ends, Ctrl-Z, bytes outside ASCII, lengths up to the 255 a field
// takes), checked as F10 checks them. A value the check accepts is written
// from the delivered MAILCONV.TPL (and from the same template with Linux
// line ends) and read by the converter's own settings load and by the
// installer's: every value comes back as it was. A value the check refuses
// really does not come back from the written file.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "converter/settings.h"
#include "installer/form_check.h"
#include "installer/settings.h"
#include "installer/settings_load.h"
#include "installer/template.h"
#include "installer/test_support.h"
#include "tests/temp_dir.h"
#include "tests/test_seed.h"

namespace {

using installer::settings;

// A text a field may hold: mostly short, often near a full line of the
// file; no trailing blanks, as the field editor gives none back.
std::string RandomText(std::mt19937& rng) {
  static const std::string kChars =
      "ABCQQ0xyz-_.:\\/ *?<>@,()=#%~\t\x8e\x84\x94";
  const int pick = static_cast<int>(rng() % 10);
  size_t length = pick < 7   ? rng() % 21
                  : pick < 9 ? 230 + rng() % 26
                             : rng() % 256;
  std::string text;
  for (size_t i = 0; i < length; ++i) text += kChars[rng() % kChars.size()];
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class FormRoundTrip : public installer::InstallerTest {};

TEST_F(FormRoundTrip, AcceptedValuesReadBackInBothPrograms) {
  const std::string crlf = testing_support::ReadFile(
      std::string(MAILCONV_DATA_DIR) + "/MAILCONV.TPL");
  std::string lf;
  for (char c : crlf)
    if (c != '\r') lf += c;
  const unsigned seed = testing_support::TestSeed("the values tried");
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  int accepted = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    Write("MAILCONV.TPL", round % 2 ? lf : crlf);
    installer::SetDefaults();
    installer::Settings& s = settings;
    common::ShortString* texts[] = {&s.MyCall, &s.BBSCall, &s.ListDir,
                                    &s.ListFile, &s.ListFormat};
    for (common::ShortString* t : texts) *t = RandomText(rng);
    // Every other round, one character that a file may not give back
    // (or, NUL, may) somewhere in one text.
    if (rng() % 2) {
      static const std::string kRare = std::string("\"\r\n\x1a\0", 5);
      common::ShortString& t = *texts[rng() % 5];
      std::string text = t.str();
      text.insert(rng() % (text.size() + 1), 1, kRare[rng() % kRare.size()]);
      t = text;
    }
    for (bool* b :
         {&s.SaveExcludes, &s.AutoFwdExcludes, &s.ExcludeOwn, &s.Rescan,
          &s.RescanAll, &s.Convert, &s.DefaultConfig, &s.Verbose}) {
      *b = rng() % 2;
    }
    std::vector<installer::FormValue> values = installer::FirstFormValues();
    const installer::Settings edited = settings;
    const installer::ValueFault fault =
        installer::CheckFormValues("MAILCONV.TPL", "MAILCONV.CFG", values);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + fault.message);

    installer::ExpandTemplate("MAILCONV.TPL", "MAILCONV.CFG");
    if (fault.index >= 0) {
      // Refused: read back, the value at fault is lost or the file fails.
      ++refused;
      installer::RegisterSettingsKeywords(settings);
      int16_t status = cfgtool::CfgReadFile("MAILCONV.CFG");
      const common::ShortString* at_fault = values[fault.index].text;
      ASSERT_NE(at_fault, nullptr);
      const std::string read_back = at_fault->str();
      settings = edited;
      EXPECT_TRUE(status != 0 || read_back != at_fault->str())
          << "refused although it reads back: " << at_fault->str();
      continue;
    }
    ++accepted;
    converter::SetDefaults();
    converter::LoadSettings({"/CMAILCONV.CFG"});
    EXPECT_EQ(converter::MyCall.str(), edited.MyCall.str());
    EXPECT_EQ(converter::BBSCall.str(), edited.BBSCall.str());
    EXPECT_EQ(converter::ListDir.str(), edited.ListDir.str());
    EXPECT_EQ(converter::ListFile.str(), edited.ListFile.str());
    EXPECT_EQ(converter::ListFormat.str(), edited.ListFormat.str());
    EXPECT_EQ(converter::SaveExcludes, edited.SaveExcludes);
    EXPECT_EQ(converter::AutoFwdExcludes, edited.AutoFwdExcludes);
    EXPECT_EQ(converter::ExcludeOwn, edited.ExcludeOwn);
    EXPECT_EQ(converter::Rescan, edited.Rescan || edited.RescanAll);
    EXPECT_EQ(converter::RescanAll, edited.RescanAll);
    EXPECT_EQ(converter::NoConvert, !edited.Convert);
    EXPECT_EQ(converter::Verbose, edited.Verbose);

    installer::SetDefaults();
    installer::ReadSettingsFile("MAILCONV.CFG");
    EXPECT_EQ(s.MyCall.str(), edited.MyCall.str());
    EXPECT_EQ(s.BBSCall.str(), edited.BBSCall.str());
    EXPECT_EQ(s.ListDir.str(), edited.ListDir.str());
    EXPECT_EQ(s.ListFile.str(), edited.ListFile.str());
    EXPECT_EQ(s.ListFormat.str(), edited.ListFormat.str());
    EXPECT_EQ(s.DefaultConfig, edited.DefaultConfig);
    if (HasFailure()) return;
  }
  std::printf("%d sets of values accepted, %d refused\n", accepted, refused);
  // Both sides of the check were met.
  EXPECT_GT(accepted, 50);
  EXPECT_GT(refused, 50);
}

}  // namespace
