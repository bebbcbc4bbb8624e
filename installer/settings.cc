/*
 * Holds the one Settings object of the run and puts it back to its defaults in place, the lists
 * through ListSetting::Clear and the rest by assignment.
 */
#include "installer/settings.h"

namespace installer {

Settings settings;

void ListSetting::Clear() {
  // Emptying the elements without resizing the vector keeps its length at kListCapacity and the
  // registered address of element(1) valid.
  for (ShortString& e : elements) e = "";
  count = 0;
}

void SetDefaults() {
  Settings& s = settings;
  s.MyCall = "";
  s.BBSCall = "";
  s.ListDir = kDefaultListDir;
  s.ListFile = kDefaultListFile;
  for (ListSetting* list : {&s.Receive, &s.Exclude, &s.RXSubject, &s.ExclSubj,
                            &s.RxTo, &s.RxFrom, &s.RxToBBS}) {
    list->Clear();
  }
  s.SaveExcludes = true;
  s.AutoFwdExcludes = true;
  s.ListFormat = kDefaultListFormat;
  s.ExcludeOwn = true;
  s.Rescan = false;
  s.RescanAll = false;
  s.Convert = true;
  s.DefaultConfig = true;
  s.Verbose = false;
  s.ConPath = "";
  s.BBSPrompt = "";
  s.Silent = 0;
  s.EscChar = "";
  s.UpdateConfigTpk = false;
  for (ShortString& h : s.help_texts) h = "";
}

}  // namespace installer
