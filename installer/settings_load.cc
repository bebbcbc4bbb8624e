/*
 * Reads a configuration file into the shared settings in three steps: RegisterSettingsKeywords
 * hands the toolkit the address of each setting, CfgReadFile fills them, and the lists are then
 * brought into one form. The last step runs only after a read with status 0, since any other
 * status ends the program first.
 */
#include "installer/settings_load.h"

#include <string>

#include "cfgtool/cfgtool.h"
#include "installer/console.h"
#include "installer/settings.h"

namespace installer {
namespace {

using cfgtool::ArrayVar;
using cfgtool::BoolVar;
using cfgtool::ByteVar;
using cfgtool::StringVar;

// The registration takes the capacity from the count and leaves it at 0.
void AddList(std::string_view keyword, ListSetting& list, uint8_t max_len) {
  // Set anew on each registration, because an earlier load has left the number of entries in use
  // here, not the capacity.
  list.count = kListCapacity;
  cfgtool::CfgAddArrayVar(keyword, &list.element(1), ArrayVar, max_len,
                          &list.count);
}

bool HasPrefix(const ShortString& entry) {
  return !entry.empty() &&
         (entry[0] == '<' || entry[0] == '>' || entry[0] == '@');
}

// An unprefixed "ALL" becomes ">ALL", while "<ALL" stays as it is; an empty entry within the count
// becomes a bare ">".
void AddPrefixes(ListSetting& list) {
  for (int i = 1; i <= list.count; ++i) {
    ShortString& e = list.element(i);
    if (!HasPrefix(e)) e = ">" + e.str();
  }
}

void MergeInto(ListSetting& receive, const ListSetting& from, char prefix) {
  for (int i = 1; i <= from.count; ++i) {
    const ShortString& e = from.element(i);
    // Checked before the count grows, so the merge cannot push it past kListCapacity: with 49
    // entries in receive and 3 to add, the first takes element 50 and the other two are each
    // reported and dropped.
    if (receive.count >= kListCapacity) {
      ConsoleLine("*** Warning: Autoforward-list to long: " + e.str());
      continue;
    }
    ++receive.count;
    receive.element(receive.count) = std::string(1, prefix) + e.str();
  }
}

}  // namespace

void RegisterSettingsKeywords(Settings& s) {
  cfgtool::CfgAddVar("MyCall", &s.MyCall, StringVar, 255);
  cfgtool::CfgAddVar("BBSCall", &s.BBSCall, StringVar, 255);
  cfgtool::CfgAddVar("ListFile", &s.ListFile, StringVar, 255);
  cfgtool::CfgAddVar("ListDir", &s.ListDir, StringVar, 255);
  AddList("Receive", s.Receive, 20);
  AddList("RXSubject", s.RXSubject, 35);
  AddList("Exclude", s.Exclude, 20);
  AddList("ExclSubj", s.ExclSubj, 35);
  cfgtool::CfgAddVar("SaveExcludes", &s.SaveExcludes, BoolVar, 0);
  cfgtool::CfgAddVar("AutoFwdExcludes", &s.AutoFwdExcludes, BoolVar, 0);
  cfgtool::CfgAddVar("ListFormat", &s.ListFormat, StringVar, 255);
  cfgtool::CfgAddVar("ExcludeOwn", &s.ExcludeOwn, BoolVar, 0);
  cfgtool::CfgAddVar("Rescan", &s.Rescan, BoolVar, 0);
  cfgtool::CfgAddVar("RescanAll", &s.RescanAll, BoolVar, 0);
  cfgtool::CfgAddVar("Convert", &s.Convert, BoolVar, 0);
  cfgtool::CfgAddVar("Verbose", &s.Verbose, BoolVar, 0);
  // Carried into the setting, so that saving the form again never changes
  // what the file said.
  cfgtool::CfgAddVar("DefaultConfig", &s.DefaultConfig, BoolVar, 0);
  cfgtool::CfgAddVar("Silent", &s.Silent, ByteVar, 0);
  cfgtool::CfgAddVar("EscChar", &s.EscChar, StringVar, 1);
  AddList("RxTo", s.RxTo, 20);
  AddList("RxFrom", s.RxFrom, 20);
  AddList("RxToBBS", s.RxToBBS, 20);
  cfgtool::CfgAddVar("TargetDir", &s.ListDir, StringVar, 255);
}

void ReadSettingsFile(std::string_view file_name) {
  std::string name(file_name);
  if (name.find('.') == std::string::npos) name += ".CFG";

  Settings& s = settings;
  RegisterSettingsKeywords(s);
  int16_t status = cfgtool::CfgReadFile(name);
  if (status != 0) {
    ConsoleLine("*** Warning: " + cfgtool::CfgErrorMsg(status) + kBell);
    Fail(1);
  }

  AddPrefixes(s.Receive);
  AddPrefixes(s.Exclude);
  // The order sets which entries are lost when Receive fills up: those of RxToBBS go first, those
  // of RxTo last. The source lists keep their entries.
  MergeInto(s.Receive, s.RxTo, '>');
  MergeInto(s.Receive, s.RxFrom, '<');
  MergeInto(s.Receive, s.RxToBBS, '@');
}

}  // namespace installer
