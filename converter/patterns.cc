#include "converter/patterns.h"

#include <algorithm>
#include <bit>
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

// A small set of the character pairs that occur in a text: a pair hashed
// to 1024 values (Hash), of which the set keeps the low 6 bits. A pattern
// whose plain characters include the pair "AB" can only match a text that
// holds "AB", so most entries are ruled out by a few bit tests instead of
// a full match.
struct PairSet {
  uint64_t bits;

  static unsigned Hash(unsigned char a, unsigned char b) {
    return (a * 37u + b) & 1023u;
  }
  static uint64_t Bit(unsigned h) { return uint64_t{1} << (h & 63); }
  bool Has(unsigned h) const { return (bits & Bit(h)) != 0; }
};

constexpr size_t kPairBuckets = 1024;
static_assert(kListCapacity <= 64, "an entry mask holds one bit per index");

enum FieldId : uint8_t { kTo, kFrom, kAtBbs, kSubject, kFieldCount };
// The two pairs of lists: Exclude with ExclSubj, Receive with RXSubject.
enum Pair { kExcludePair, kAutoFwdPair };

// For one header field: which prepared entries of each pair of lists could
// hit a text, one bit per index. An entry is filed under the first byte
// its pattern demands, else under one character pair its pattern demands,
// else it is always a candidate.
struct FieldFilter {
  uint64_t always[2];
  uint64_t first[257][2];  // by the text's first byte; 256: empty text
  uint64_t pair[kPairBuckets][2];
};

// UpperCase of one character, as a table.
struct UpperTable {
  unsigned char map[256];
  constexpr UpperTable() : map() {
    for (unsigned c = 0; c < 256; ++c) map[c] = static_cast<unsigned char>(c);
    for (unsigned c = 'a'; c <= 'z'; ++c)
      map[c] = static_cast<unsigned char>(c - 'a' + 'A');
    map[134] = 143;
    map[132] = 142;
    map[148] = 153;
  }
  unsigned char operator[](unsigned char c) const { return map[c]; }
};
constexpr UpperTable kUpper;

// The header fields the tests look at, trimmed; the subject upper-cased.
// Prepared, also their pair sets and the entries that could hit them.
struct Fields {
  std::string_view text[kFieldCount];
  char subject_buf[35];
  PairSet pairs[kFieldCount];
  uint64_t candidates[2][kFieldCount];

  void Cut(const HeaderRecord& h) {
    text[kTo] = TrimView(FieldText(h.To, 7));
    text[kFrom] = TrimView(FieldText(h.From, 7));
    text[kAtBbs] = TrimView(FieldText(h.AtBbs, 7));
    std::string_view s = TrimView(FieldText(h.Subject, 35));
    for (size_t i = 0; i < s.size(); ++i) {
      subject_buf[i] =
          static_cast<char>(kUpper[static_cast<unsigned char>(s[i])]);
    }
    text[kSubject] = std::string_view(subject_buf, s.size());
  }

  void Filter(const FieldFilter (&filters)[kFieldCount]) {
    for (int f = 0; f < kFieldCount; ++f) {
      const FieldFilter& filter = filters[f];
      const std::string_view t = text[f];
      uint64_t set = 0;
      const unsigned first =
          t.empty() ? 256u : static_cast<unsigned char>(t[0]);
      uint64_t excl = filter.always[0] | filter.first[first][0];
      uint64_t fwd = filter.always[1] | filter.first[first][1];
      for (size_t i = 1; i < t.size(); ++i) {
        const unsigned h = PairSet::Hash(static_cast<unsigned char>(t[i - 1]),
                                         static_cast<unsigned char>(t[i]));
        set |= PairSet::Bit(h);
        excl |= filter.pair[h][0];
        fwd |= filter.pair[h][1];
      }
      pairs[f].bits = set;
      candidates[kExcludePair][f] = excl;
      candidates[kAutoFwdPair][f] = fwd;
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
  // The pair the entry is filed under: the one of the rarest letters, so
  // that few texts make the entry a candidate.
  uint8_t rare_pair = 0;
};

// How seldom a character stands in a subject or a call: letters by their
// order of frequency in English text, digits and other characters as
// rare as the rarest letters.
int Rarity(char c) {
  static constexpr char kByFrequency[] = "ETAOINSHRDLCUMWFGYPBVKJXQZ";
  for (int i = 0; i < 26; ++i) {
    if (kByFrequency[i] == c) return i;
  }
  return c == ' ' ? 0 : 20;
}

struct PreparedLists {
  bool ready = false;
  // Raised whenever the prepared entries change.
  uint64_t generation = 0;
  Entry receive[kListCapacity];
  Entry rxsubject[kListCapacity];
  Entry exclude[kListCapacity];
  Entry exclsubj[kListCapacity];
  FieldFilter filters[kFieldCount];
};

PreparedLists& Prepared() {
  static PreparedLists lists;
  return lists;
}

// What a pattern demands of every text it matches, read as MatchPattern
// reads it: the first byte (one of *first_set, when the pattern begins
// with a plain character or a set) and pairs of plain characters that
// stand next to each other in the text. A plain character followed by a
// plain one within a run without stars and question marks matches two
// neighbouring text characters, both before the first star and within a
// segment. Returns false for a pattern that demands nothing of its first
// byte.
bool Demands(std::string_view pattern, Entry& e, std::string* first_set) {
  bool anchored = false;
  int rarest = -1;
  auto pair = [&](char a, char b) {
    if (e.pair_count < 8) {
      const int rarity = Rarity(a) + Rarity(b);
      if (rarity > rarest) {
        rarest = rarity;
        e.rare_pair = e.pair_count;
      }
      e.pairs[e.pair_count++] = static_cast<uint16_t>(PairSet::Hash(
          static_cast<unsigned char>(a), static_cast<unsigned char>(b)));
    }
  };
  bool have_prev = false;
  char prev = 0;
  size_t p = 0;
  while (p < pattern.size()) {
    const char c = pattern[p];
    if (c == '?') {
      have_prev = false;
      ++p;
    } else if (c == '*') {
      have_prev = false;
      size_t end = pattern.find('*', p + 1);
      if (end == std::string_view::npos) end = pattern.size();
      for (size_t q = p + 1; q < end;) {
        const char s = pattern[q];
        if (s == '?') {
          have_prev = false;
          ++q;
        } else if (s == '[') {
          // A set ends within its segment, or the pattern matches nothing
          // (left to the full match).
          const size_t close = pattern.find(']', q + 1);
          if (close == std::string_view::npos || close >= end) return anchored;
          have_prev = false;
          q = close + 1;
        } else {
          if (have_prev) pair(prev, s);
          have_prev = true;
          prev = s;
          ++q;
        }
      }
      have_prev = false;
      p = end;
    } else if (c == '[') {
      const size_t close = pattern.find(']', p + 1);
      if (close == std::string_view::npos || close == p + 1) return anchored;
      if (p == 0) {
        anchored = true;
        first_set->assign(pattern.substr(1, close - 1));
      }
      have_prev = false;
      p = close + 1;
    } else {
      if (p == 0) {
        anchored = true;
        first_set->assign(1, c);
      }
      if (have_prev) pair(prev, c);
      have_prev = true;
      prev = c;
      ++p;
    }
  }
  return anchored;
}

void PrepareEntry(Entry& e, std::string_view text, bool call, Pair side,
                  size_t index, FieldFilter (&filters)[kFieldCount]) {
  e = Entry{};
  if (text.empty()) return;
  e.active = true;
  std::string_view pattern = text;
  e.field = call ? CallField(text, &pattern) : kSubject;
  e.pattern.assign(pattern);
  FieldFilter& filter = filters[e.field];
  const uint64_t bit = uint64_t{1} << index;
  std::string first_set;
  const bool anchored = Demands(e.pattern, e, &first_set);
  if (anchored && e.pair_count == 0) {
    for (char c : first_set)
      filter.first[static_cast<unsigned char>(c)][side] |= bit;
  } else if (e.pair_count > 0) {
    filter.pair[e.pairs[e.rare_pair]][side] |= bit;
  } else {
    filter.always[side] |= bit;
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

// The fields of the header last looked at with prepared lists: the
// exclude and the autoforward test of one header share them. The fields
// are cut from the cache's own copy of the header.
struct FieldsCache {
  bool valid = false;
  uint64_t generation = 0;
  HeaderRecord header;
  Fields fields;
};

bool SameFields(const HeaderRecord& a, const HeaderRecord& b) {
  return std::memcmp(a.To, b.To, 7) == 0 &&
         std::memcmp(a.From, b.From, 7) == 0 &&
         std::memcmp(a.AtBbs, b.AtBbs, 7) == 0 &&
         std::memcmp(a.Subject, b.Subject, 35) == 0;
}

const Fields& PreparedFields(const HeaderRecord& h) {
  // One per thread: headers are decided on worker threads too.
  thread_local FieldsCache cache;
  const PreparedLists& p = Prepared();
  if (!cache.valid || cache.generation != p.generation ||
      !SameFields(h, cache.header)) {
    cache.header = h;
    cache.generation = p.generation;
    cache.fields.Cut(cache.header);
    cache.fields.Filter(p.filters);
    cache.valid = true;
  }
  return cache.fields;
}

// The one test behind IsExcluded, IsAutoFwd and the decisions that name
// their rule: mail from MyCall first, then index by index up to the larger
// count of the pair, the call entry before the subject entry, until an
// index hits. The autoforward test always compares both entries of an
// index, since both count; the exclude test compares the subject entry
// after a call hit only when the decision is wanted (why), as nothing
// counts there. Fills *why when given.
//
// With prepared lists only the candidates of the header's fields are
// compared, in the same order: an entry that is no candidate cannot hit.
template <Pair kPair>
bool Decide(const HeaderRecord& header, PatternDecision* why) {
  constexpr bool kExcl = kPair == kExcludePair;
  const size_t n =
      kExcl ? std::min<size_t>(std::max(ExcludeCount, ExclSubjCount),
                               kListCapacity)
            : std::min<size_t>(std::max(ReceiveCount, RXSubjectCount),
                               kListCapacity);
  PatternDecision d;
  if ((!kExcl || ExcludeOwn) && TrimmedFieldIs(header.From, 7, MyCall.str())) {
    d.own_mail = true;
    d.hit = kExcl;
    if (why != nullptr) *why = d;
    return d.hit;
  }
  auto decided = [&](size_t i, bool call, bool subject) {
    d.hit = true;
    d.index = i;
    d.call_hit = call;
    d.subject_hit = subject;
  };
  const PreparedLists& p = Prepared();
  if (n == 0) {
    // Nothing to compare.
  } else if (p.ready) {
    const Fields& f = PreparedFields(header);
    const Entry* calls = kExcl ? p.exclude : p.receive;
    const Entry* subjects = kExcl ? p.exclsubj : p.rxsubject;
    const uint64_t in_range = n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    const uint64_t call_mask =
        (f.candidates[kPair][kTo] | f.candidates[kPair][kFrom] |
         f.candidates[kPair][kAtBbs]) &
        in_range;
    const uint64_t subject_mask = f.candidates[kPair][kSubject] & in_range;
    for (uint64_t left = call_mask | subject_mask; left != 0;
         left &= left - 1) {
      const size_t i = static_cast<size_t>(std::countr_zero(left));
      const bool call = ((call_mask >> i) & 1u) && Hits(calls[i], f);
      const bool subject =
          (kExcl && call && why == nullptr)
              ? false
              : ((subject_mask >> i) & 1u) && Hits(subjects[i], f);
      if (call || subject) {
        decided(i, call, subject);
        break;
      }
    }
  } else {
    Fields f;
    f.Cut(header);
    for (size_t i = 0; i < n; ++i) {
      const bool call = CallEntryHits(f, kExcl ? Exclude[i] : Receive[i]);
      const bool subject =
          (kExcl && call && why == nullptr)
              ? false
              : SubjectEntryHits(f, kExcl ? ExclSubj[i] : RXSubject[i]);
      if (call || subject) {
        decided(i, call, subject);
        break;
      }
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
  std::memset(p.filters, 0, sizeof p.filters);
  for (size_t i = 0; i < kListCapacity; ++i) {
    PrepareEntry(p.receive[i], Receive[i].str(), true, kAutoFwdPair, i,
                 p.filters);
    PrepareEntry(p.rxsubject[i], RXSubject[i].str(), false, kAutoFwdPair, i,
                 p.filters);
    PrepareEntry(p.exclude[i], Exclude[i].str(), true, kExcludePair, i,
                 p.filters);
    PrepareEntry(p.exclsubj[i], ExclSubj[i].str(), false, kExcludePair, i,
                 p.filters);
  }
  ++p.generation;
  p.ready = true;
}

void ForgetPreparedPatterns() {
  ++Prepared().generation;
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
