// Call and subject patterns: the pattern language, the exclude test and
// the autoforward test with its hit counters.
//
// Pattern language, read left to right against the whole text:
//   ?      one character, whatever it is (also past the end of the text)
//   *      at the end: the rest of the text; otherwise the segment up to
//          the next star is looked for at the first place it fits, and
//          the text goes on after it (no backtracking). A segment is
//          measured in pattern characters.
//   [..]   one character out of the set, taken literally (no ranges, no
//          negation); a "[" without "]" and an empty set never match
//   other  that character, case counting
#ifndef CONVERTER_PATTERNS_H_
#define CONVERTER_PATTERNS_H_

#include <cstddef>
#include <string_view>

#include "converter/tpk_files.h"

namespace converter {

// True when pattern describes the whole text.
bool MatchPattern(std::string_view text, std::string_view pattern);

// Whether the header is to be excluded: mail from MyCall when ExcludeOwn
// is on, or a hit of an Exclude or ExclSubj entry. No side effects.
bool IsExcluded(const HeaderRecord& header);

// Whether the header is wanted for autoforward: a hit of a Receive or
// RXSubject entry; never for mail from MyCall. Raises ReceiveHits,
// RXSubjectHits and AutoFwdCount for the entries that hit.
bool IsAutoFwd(const HeaderRecord& header);

// Which rule decided a test. The entries of a pair of lists (Exclude and
// ExclSubj, Receive and RXSubject) are compared index by index, the call
// entry first; the lowest index at which one hits decides, and where both
// entries of that index hit, both are named, as the hit counters count
// them.
struct PatternDecision {
  bool hit = false;
  // From is MyCall: excluded (ExcludeOwn) or never wanted, no entry looked
  // at.
  bool own_mail = false;
  size_t index = 0;          // the deciding index, 0 for entry 1
  bool call_hit = false;     // Exclude / Receive entry at index hit
  bool subject_hit = false;  // ExclSubj / RXSubject entry at index hit
};

// IsExcluded with the rule that decided it. No side effects.
PatternDecision DecideExcluded(const HeaderRecord& header);
// IsAutoFwd with the rule that decided it, counting nothing: IsAutoFwd is
// DecideAutoFwd followed by CountAutoFwdHits.
PatternDecision DecideAutoFwd(const HeaderRecord& header);
// Raises ReceiveHits, RXSubjectHits and AutoFwdCount for the entries that
// decided an autoforward test, as for `headers` headers so decided.
void CountAutoFwdHits(const PatternDecision& decision, uint32_t headers = 1);

// The header field a call entry (Receive, Exclude) is compared with, by
// its first character: "To", "From" or "AtBbs".
std::string_view CallEntryField(std::string_view entry);

// Makes the current entries of the four lists ready for many headers
// (after the lists are loaded and upper-cased): the tests then rule out
// most entries without a full match. Until it is called, and again after
// ForgetPreparedPatterns, the tests read the lists as they stand; after
// changing a list, call it again.
void PreparePatterns();
void ForgetPreparedPatterns();

}  // namespace converter

#endif  // CONVERTER_PATTERNS_H_
