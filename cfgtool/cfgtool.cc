// Toolkit state, the registries, registration and the message table.

#include "cfgtool/cfgtool.h"

#include <new>
#include <string>

#include "cfgtool/registry.h"
#include "common/helpers.h"
#include "platform/process.h"

namespace cfgtool {

// Keeps the toolkit's global state and its two registries, and turns status codes into message
// text. A registration checks the kind, then the location, and only then builds an entry, which
// Append stores unless the limit or memory forbids it. The two failures differ: misuse prints a
// line and ends the process, while lack of memory leaves -2 in CfgStatus and returns to the
// caller. Look-up and release take the registry as a parameter, so one routine serves both
// variables and switches.
inline constexpr size_t kArgMax = 79;
inline constexpr size_t kMessageMax = 255;
inline constexpr char kBell = 7;

int16_t CfgStatus = 0;
char CfgSwitchChar = '/';
bool CfgCaseSensitive = false;
bool CfgStrictSwitches = true;
ShortString CfgConfigFile(kArgMax);
ShortString CfgErrArg1(kArgMax);
ShortString CfgErrArg2(kArgMax);
ShortString CfgErrArg3(kArgMax);

namespace {

// Both registries are constant-initialised (empty vectors), so they can be
// used before any dynamic initialisation has run.
Registry var_registry;
Registry switch_registry;
// A negative value means no limit; 0 refuses every registration.
int entry_limit = -1;

// Where a registration would have asked how large the largest free block
// is, it asks whether one more entry can be had.
bool EntryAvailable() {
  // Negative values leave here, so the cast below sees only 0 and up. The limit covers both
  // registries together: with a limit of 1 and one variable registered, 1 < 1 is false and a
  // switch is refused as well.
  if (entry_limit < 0) return true;
  return var_registry.size() + switch_registry.size() <
         static_cast<size_t>(entry_limit);
}

// Appends the entry, or sets CfgStatus to -2 when there is no memory for
// it. True when it was registered.
bool Append(Registry& registry, RegistryEntry&& entry) {
  if (!EntryAvailable()) {
    CfgStatus = -2;
    return false;
  }
  try {
    // If the vector cannot get memory to grow, the entries already in it stay as they were, so
    // earlier registrations survive a failed one.
    registry.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    CfgStatus = -2;
    return false;
  }
  return true;
}

// Because this never returns, the registration functions need no return after a failed check; the
// code below each check relies on the check having passed.
[[noreturn]] void Misuse(std::string_view line) {
  platform::OutLine(line);
  platform::Exit(1);
}

bool IsNull(const CfgTarget& target) {
  return std::visit([](auto p) { return p == nullptr; }, target);
}

// The variant alternative that a kind stores through.
size_t TargetIndexOf(uint8_t kind) {
  // Kinds 0 to 7 equal their variant index. Func has code 9 but index 8, since ArrayVar has no
  // alternative of its own. ArrayVar itself would map to the function pointer, so callers must
  // refuse it before they get here.
  return kind == Func ? 8 : kind;
}

// A location of the wrong type or none at all would be written through
// blindly later on; it is refused at registration, as a wrong kind is.
[[noreturn]] void LocationMisuse(std::string_view operation,
                                 std::string_view name) {
  Misuse("*** Error (CfgTool): Location does not fit the type in call to \"" +
         std::string(operation) + "\" (" + std::string(name) + ")" + kBell);
}

void CheckTarget(const CfgTarget& target, uint8_t kind,
                 std::string_view operation, std::string_view name) {
  // For example, a uint8_t* (index 0) registered as BoolVar (index 5) is refused even when it is
  // not null.
  if (target.index() != TargetIndexOf(kind) || IsNull(target)) {
    LocationMisuse(operation, name);
  }
}

}  // namespace

Registry& VarRegistry() {
  return var_registry;
}
Registry& SwitchRegistry() {
  return switch_registry;
}

// Names are compared exactly, so the caller must pass the form that was registered, upper-cased
// for variables. The pointer leads into the vector: a later registration or ReleaseEntries can
// leave it dangling. Null means no match.
const RegistryEntry* FindEntry(const Registry& registry,
                               std::string_view name) {
  for (const RegistryEntry& entry : registry) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

void ReleaseEntries(Registry& registry) {
  registry.clear();
  // clear alone keeps the vector's capacity; this asks for that memory to be given back too.
  registry.shrink_to_fit();
}

// Only the registrations are dropped; the caller's variables they point at keep their values.
void CfgInit() {
  ReleaseEntries(var_registry);
  ReleaseEntries(switch_registry);
  entry_limit = -1;
  CfgStatus = 0;
  CfgSwitchChar = '/';
  CfgCaseSensitive = false;
  CfgStrictSwitches = true;
  CfgConfigFile = "";
  CfgErrArg1 = "";
  CfgErrArg2 = "";
  CfgErrArg3 = "";
}

void CfgSetEntryLimitForTesting(int entries) {
  entry_limit = entries;
}

void CfgAddVar(std::string_view name, CfgTarget target, uint8_t kind,
               uint8_t max_len) {
  std::string upper = common::UpperCaseAscii(name);
  // Must come before CheckTarget, which would accept a function pointer for kind 8 or 9.
  if (kind > 7) {
    Misuse(
        "*** Error (CfgTool): Arraytype not allowed in call to \"CfgAddVar\" "
        "(" +
        upper + ")" + kBell);
  }
  CheckTarget(target, kind, "CfgAddVar", upper);
  RegistryEntry entry;
  entry.name = upper;
  entry.target = target;
  entry.kind = kind;
  entry.max_len = max_len;
  Append(var_registry, std::move(entry));
}

void CfgAddArrayVar(std::string_view name, ShortString* target, uint8_t kind,
                    uint8_t max_len, uint16_t* count) {
  std::string upper = common::UpperCaseAscii(name);
  if (kind != ArrayVar) {
    Misuse(
        "*** Error (CfgTool): Var-type not allowed in call to "
        "\"CfgAddArrayVar\" (" +
        upper + ")" + kBell);
  }
  if (target == nullptr || count == nullptr) {
    LocationMisuse("CfgAddArrayVar", upper);
  }
  RegistryEntry entry;
  entry.name = upper;
  entry.target = target;
  entry.kind = kind;
  entry.max_len = max_len;
  entry.count = count;
  entry.capacity = *count;
  // The capacity is saved in the entry before the count is zeroed: a count of 50 becomes capacity
  // 50 and count 0. A refused entry leaves the count alone.
  if (Append(var_registry, std::move(entry))) *count = 0;
}

void CfgAddSwitch(char letter, CfgTarget target, uint8_t kind,
                  uint8_t max_len) {
  // The setting is read at registration, so changing CfgCaseSensitive afterwards does not alter
  // letters already stored.
  if (!CfgCaseSensitive) letter = common::UpperCaseAscii(letter);
  std::string name(1, letter);
  if (kind != ByteVar && kind != BoolVar && kind != StringVar && kind != Func) {
    platform::OutLine(
        "*** Error (CfgTool): Only types StringVar, BoolVar, ByteVar and "
        "Func");
    Misuse("                     allowed in call to \"CfgAddSwitch\" (" + name +
           ")" + kBell);
  }
  CheckTarget(target, kind, "CfgAddSwitch", name);
  RegistryEntry entry;
  entry.name = name;
  entry.target = target;
  entry.kind = kind;
  entry.max_len = max_len;
  Append(switch_registry, std::move(entry));
}

std::string CfgErrorMsg(int16_t code) {
  const std::string& arg1 = CfgErrArg1.str();
  const std::string& arg2 = CfgErrArg2.str();
  const std::string& arg3 = CfgErrArg3.str();
  // The arguments are read at the time of the call, so the message must be fetched before another
  // error replaces them.
  const std::string at = " at line " + arg2 + " in " + arg1;
  std::string text;
  switch (code) {
    case 0:
      text = "Ok";
      break;
    case -1:
      text = "Configurationfile not found (" + arg1 + ").";
      break;
    case -2:
      text = "Out of memory";
      break;
    case -3:
      text = "Too many elements in array" + at + ". (Max " + arg3 + " allowed)";
      break;
    case -4:
      text = "Read / write error";
      break;
    case -5:
      text = "Illegal keyword" + at + ": " + arg3;
      break;
    case -6:
      text = "'=' expected" + at;
      break;
    case -7:
      text = "Unexpected end of file";
      break;
    case -8:
      text = "'\"' expected" + at;
      break;
    case -9:
      text = "Text exceeds line" + at;
      break;
    case -10:
      text =
          "Too many characters in text" + at + ". (Max " + arg3 + " allowed)";
      break;
    case -11:
      text = "'(' expected" + at;
      break;
    case -12:
      text = "',' or ')' expected" + at;
      break;
    case -13:
      text = "Only digits expected" + at;
      break;
    case -14:
      text = "Value out of range" + at;
      break;
    case -15:
      text = "Bad hex digit" + at;
      break;
    case -16:
      text = "Unexpected end of commandline.";
      break;
    case -17:
      text = "Illegal switch (" + arg1 + ")";
      break;
    case -18:
      text = "Parameter expected (" + arg1 + ")";
      break;
    case -19:
      text = "Parameter-string too long. Max " + arg2 + " (" + arg1 + ")";
      break;
    case -20:
      text = "Yes, No, True or False expected" + at;
      break;
    case -21:
      // The slash is fixed text and does not follow CfgSwitchChar.
      text = "Expected a number after /" + arg1 + " (" + arg2 + ")";
      break;
    default:
      text = "Unknown error";
      break;
  }
  // Three arguments of 79 characters make the text of code -3 292 long, so its last 37 characters
  // are dropped.
  if (text.size() > kMessageMax) text.resize(kMessageMax);
  return text;
}

}  // namespace cfgtool
