#include "converter/patterns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/helpers.h"
#include "converter/run_state.h"
#include "converter/settings.h"

namespace converter {
namespace {

// Matches the segment seg against the beginning of text (the caller has
// made sure text holds at least seg.size() characters).
bool SegmentFits(std::string_view text, std::string_view seg) {
  size_t i = 0;
  size_t p = 0;
  while (p < seg.size()) {
    char c = seg[p];
    if (c == '?') {
      ++i;
      ++p;
    } else if (c == '[') {
      size_t close = seg.find(']', p + 1);
      if (close == std::string_view::npos || close == p + 1) return false;
      if (i >= text.size()) return false;
      std::string_view set = seg.substr(p + 1, close - p - 1);
      if (set.find(text[i]) == std::string_view::npos) return false;
      ++i;
      p = close + 1;
    } else {
      if (i >= text.size() || text[i] != c) return false;
      ++i;
      ++p;
    }
  }
  return true;
}

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// A small set of the character pairs that occur in a text, hashed to 1024
// bits. A pattern whose plain characters include the pair "AB" can only
// match a text that holds "AB", so most entries are ruled out by a few bit
// tests instead of a full match.
struct PairSet {
  uint64_t bits[16];

  static unsigned Hash(unsigned char a, unsigned char b) {
    return (a * 37u + b) & 1023u;
  }
  void Build(std::string_view text) {
    std::memset(bits, 0, sizeof bits);
    for (size_t i = 1; i < text.size(); ++i) {
      unsigned h = Hash(static_cast<unsigned char>(text[i - 1]),
                        static_cast<unsigned char>(text[i]));
      bits[h >> 6] |= uint64_t{1} << (h & 63);
    }
  }
  bool Has(unsigned h) const { return (bits[h >> 6] >> (h & 63)) & 1u; }
};

enum FieldId : uint8_t { kTo, kFrom, kAtBbs, kSubject, kFieldCount };

// The header fields the tests look at, trimmed; the subject upper-cased.
struct Fields {
  std::string_view text[kFieldCount];
  char subject_buf[35];
  PairSet pairs[kFieldCount];

  Fields(const HeaderRecord& h, bool with_pairs) {
    text[kTo] = TrimView(FieldText(h.To, 7));
    text[kFrom] = TrimView(FieldText(h.From, 7));
    text[kAtBbs] = TrimView(FieldText(h.AtBbs, 7));
    std::string_view s = TrimView(FieldText(h.Subject, 35));
    for (size_t i = 0; i < s.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= 'a' && c <= 'z') {
        c = static_cast<unsigned char>(c - 'a' + 'A');
      } else if (c == 134) {
        c = 143;
      } else if (c == 132) {
        c = 142;
      } else if (c == 148) {
        c = 153;
      }
      subject_buf[i] = static_cast<char>(c);
    }
    text[kSubject] = std::string_view(subject_buf, s.size());
    if (with_pairs) {
      for (int f = 0; f < kFieldCount; ++f) pairs[f].Build(text[f]);
    }
  }
};

// The field a call entry is compared with, and the pattern: the first
// character chooses the field; an entry with no prefix is a pattern for To.
FieldId CallField(std::string_view entry, std::string_view* pattern) {
  *pattern = entry.substr(1);
  switch (entry[0]) {
    case '>':
      return kTo;
    case '<':
      return kFrom;
    case '@':
      return kAtBbs;
    default:
      *pattern = entry;
      return kTo;
  }
}

// An entry made ready for many headers.
struct Entry {
  bool active = false;
  FieldId field = kTo;
  std::string pattern;
  uint8_t pair_count = 0;
  uint16_t pairs[8];
};

struct PreparedLists {
  bool ready = false;
  Entry receive[kListCapacity];
  Entry rxsubject[kListCapacity];
  Entry exclude[kListCapacity];
  Entry exclsubj[kListCapacity];
};

PreparedLists& Prepared() {
  static PreparedLists lists;
  return lists;
}

void PrepareEntry(Entry& e, std::string_view text, bool call) {
  e = Entry{};
  if (text.empty()) return;
  e.active = true;
  std::string_view pattern = text;
  e.field = call ? CallField(text, &pattern) : kSubject;
  e.pattern.assign(pattern);
  // Only patterns without sets: inside a set a character stands for no
  // fixed place, and telling sets apart needs the whole match.
  if (pattern.find('[') != std::string_view::npos) return;
  for (size_t i = 1; i < pattern.size() && e.pair_count < 8; ++i) {
    char a = pattern[i - 1], b = pattern[i];
    if (a == '*' || a == '?' || b == '*' || b == '?') continue;
    e.pairs[e.pair_count++] = static_cast<uint16_t>(PairSet::Hash(
        static_cast<unsigned char>(a), static_cast<unsigned char>(b)));
  }
}

bool Hits(const Entry& e, const Fields& f) {
  if (!e.active) return false;
  const PairSet& set = f.pairs[e.field];
  for (uint8_t k = 0; k < e.pair_count; ++k) {
    if (!set.Has(e.pairs[k])) return false;
  }
  return MatchPattern(f.text[e.field], e.pattern);
}

bool CallEntryHits(const Fields& f, const ShortString& entry) {
  if (entry.empty()) return false;
  std::string_view pattern;
  FieldId field = CallField(entry.str(), &pattern);
  return MatchPattern(f.text[field], pattern);
}

bool SubjectEntryHits(const Fields& f, const ShortString& entry) {
  return !entry.empty() && MatchPattern(f.text[kSubject], entry.str());
}

enum Pair { kExcludePair, kAutoFwdPair };

template <Pair kPair>
bool CallHits(size_t i, const Fields& f) {
  const PreparedLists& p = Prepared();
  if constexpr (kPair == kExcludePair) {
    return p.ready ? Hits(p.exclude[i], f) : CallEntryHits(f, Exclude[i]);
  } else {
    return p.ready ? Hits(p.receive[i], f) : CallEntryHits(f, Receive[i]);
  }
}

template <Pair kPair>
bool SubjectHits(size_t i, const Fields& f) {
  const PreparedLists& p = Prepared();
  if constexpr (kPair == kExcludePair) {
    return p.ready ? Hits(p.exclsubj[i], f) : SubjectEntryHits(f, ExclSubj[i]);
  } else {
    return p.ready ? Hits(p.rxsubject[i], f)
                   : SubjectEntryHits(f, RXSubject[i]);
  }
}

// The one test behind IsExcluded, IsAutoFwd and the decisions that name
// their rule: mail from MyCall first, then index by index up to the larger
// count of the pair, the call entry before the subject entry, until an
// index hits. The autoforward test always compares both entries of an
// index, since both count; the exclude test compares the subject entry
// after a call hit only when the decision is wanted (why), as nothing
// counts there. Fills *why when given.
template <Pair kPair>
bool Decide(const HeaderRecord& header, PatternDecision* why) {
  constexpr bool kExcl = kPair == kExcludePair;
  const size_t n =
      kExcl ? std::min<size_t>(std::max(ExcludeCount, ExclSubjCount),
                               kListCapacity)
            : std::min<size_t>(std::max(ReceiveCount, RXSubjectCount),
                               kListCapacity);
  // With empty lists the pair sets would never be looked at.
  Fields f(header, Prepared().ready && n > 0);
  PatternDecision d;
  if ((!kExcl || ExcludeOwn) && f.text[kFrom] == MyCall.str()) {
    d.own_mail = true;
    d.hit = kExcl;
    if (why != nullptr) *why = d;
    return d.hit;
  }
  for (size_t i = 0; i < n; ++i) {
    const bool call = CallHits<kPair>(i, f);
    const bool subject =
        (kExcl && call && why == nullptr) ? false : SubjectHits<kPair>(i, f);
    if (call || subject) {
      d.hit = true;
      d.index = i;
      d.call_hit = call;
      d.subject_hit = subject;
      break;
    }
  }
  if (why != nullptr) *why = d;
  return d.hit;
}

}  // namespace

bool MatchPattern(std::string_view text, std::string_view pattern) {
  size_t i = 0;  // text position, may run past the end
  size_t p = 0;
  const size_t len = text.size();
  while (p < pattern.size()) {
    char c = pattern[p];
    if (c == '?') {
      ++i;
      ++p;
    } else if (c == '*') {
      if (p + 1 == pattern.size()) {
        i = std::max(i, len);
        ++p;
        continue;
      }
      size_t seg_end = pattern.find('*', p + 1);
      if (seg_end == std::string_view::npos) seg_end = pattern.size();
      std::string_view seg = pattern.substr(p + 1, seg_end - p - 1);
      const size_t k = seg.size();
      bool found = false;
      // A segment that begins with a plain character can only start where
      // the text holds that character.
      const char first = k > 0 ? seg[0] : '?';
      const bool literal_first = first != '?' && first != '[';
      for (size_t s = i; s + k <= len; ++s) {
        if (literal_first) {
          const void* hit =
              std::memchr(text.data() + s, first, len - k - s + 1);
          if (hit == nullptr) break;
          s = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        }
        if (SegmentFits(text.substr(s), seg)) {
          i = s + k;
          found = true;
          break;
        }
      }
      if (!found) return false;
      p = seg_end;
    } else if (c == '[') {
      size_t close = pattern.find(']', p + 1);
      if (close == std::string_view::npos || close == p + 1) return false;
      if (i >= len) return false;
      std::string_view set = pattern.substr(p + 1, close - p - 1);
      if (set.find(text[i]) == std::string_view::npos) return false;
      ++i;
      p = close + 1;
    } else {
      if (i >= len || text[i] != c) return false;
      ++i;
      ++p;
    }
  }
  return i >= len;
}

void PreparePatterns() {
  PreparedLists& p = Prepared();
  for (size_t i = 0; i < kListCapacity; ++i) {
    PrepareEntry(p.receive[i], Receive[i].str(), true);
    PrepareEntry(p.rxsubject[i], RXSubject[i].str(), false);
    PrepareEntry(p.exclude[i], Exclude[i].str(), true);
    PrepareEntry(p.exclsubj[i], ExclSubj[i].str(), false);
  }
  p.ready = true;
}

void ForgetPreparedPatterns() {
  Prepared().ready = false;
}

std::string_view CallEntryField(std::string_view entry) {
  if (entry.empty()) return "To";
  std::string_view pattern;
  switch (CallField(entry, &pattern)) {
    case kFrom:
      return "From";
    case kAtBbs:
      return "AtBbs";
    default:
      return "To";
  }
}

PatternDecision DecideExcluded(const HeaderRecord& header) {
  PatternDecision decision;
  Decide<kExcludePair>(header, &decision);
  return decision;
}

PatternDecision DecideAutoFwd(const HeaderRecord& header) {
  PatternDecision decision;
  Decide<kAutoFwdPair>(header, &decision);
  return decision;
}

void CountAutoFwdHits(const PatternDecision& d) {
  if (!d.hit || d.own_mail) return;
  if (d.call_hit) {
    ++ReceiveHits[d.index];
    ++Counters.AutoFwdCount;
  }
  if (d.subject_hit) {
    ++RXSubjectHits[d.index];
    ++Counters.AutoFwdCount;
  }
}

bool IsExcluded(const HeaderRecord& header) {
  return Decide<kExcludePair>(header, nullptr);
}

bool IsAutoFwd(const HeaderRecord& header) {
  PatternDecision decision;
  Decide<kAutoFwdPair>(header, &decision);
  CountAutoFwdHits(decision);
  return decision.hit;
}

}  // namespace converter
