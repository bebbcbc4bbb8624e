/*
 * Runs the installation as one fixed sequence over the shared settings: defaults first, then each
 * configuration file found, then the form that edits the result. The screen writer is bound before
 * anything is printed, so the banner already reaches the full-screen console.
 */
#include "installer/driver.h"

#include "cfgtool/cfgtool.h"
#include "common/helpers.h"
#include "installer/console.h"
#include "installer/forms.h"
#include "installer/help_texts.h"
#include "installer/run_record.h"
#include "installer/settings.h"
#include "installer/settings_load.h"
#include "installer/tpk_patch.h"
#include "platform/screen_console.h"
#include "screen/field_editor.h"
#include "screen/win.h"

namespace installer {

int RunInstaller() {
  BindConsoleWriter(platform::ConWrite);
  cfgtool::CfgInit();
  screen::InitFieldEditor();
  screen::StartWindowModule();

  // Has to precede the file reads, since a setting that a file does not mention keeps the value it
  // has.
  SetDefaults();
  StartRunRecord();
  screen::SetWindowColors(15, 7, 15, 7);

  ConsoleLine("MCV_INST v1.00 - MailConv installation program");
  ConsoleLine();
  LoadHelpTexts();

  if (common::FileExists("MAILCONV.CFG")) {
    ConsoleLine("Reading MAILCONV.CFG...");
    ReadSettingsFile("MAILCONV.CFG");
  }
  EditConverterForm();

  if (common::FileExists("PREPROC.CFG")) {
    ConsoleLine("Reading PREPROC.CFG...");
    ReadSettingsFile("PREPROC.CFG");
  }
  EditPreprocForm();

  Settings& s = settings;
  // With SaveExcludes off the question is skipped and the flag becomes false. PatchConfigTpk is
  // called either way and takes no argument, so the answer reaches it through this setting.
  s.UpdateConfigTpk =
      s.SaveExcludes && screen::AskQuestion(kConfigTpkQuestion, "YN");
  PatchConfigTpk();
  if (screen::AskQuestion(kTpkDirQuestion, "YN")) PatchTpkDir();

  EditGetlistForm();

  ConsoleLine();
  ConsoleLine("Installation complete.");
  ConsoleLine("If anything went wrong during the installation and you");
  ConsoleLine("want to undo what you just did, type the following:");
  ConsoleLine();
  ConsoleLine("  MCV_UNDO");
  ConsoleLine();
  ConsoleLine("Check out the manual (MAILCONV.DOC) if you have not already");
  ConsoleLine("done so. I did not write it for my benefit!");
  return 0;
}

}  // namespace installer
