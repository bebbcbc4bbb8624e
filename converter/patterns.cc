#include "converter/patterns.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/helpers.h"
#include "converter/header_scan.h"
#include "converter/run.h"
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

// The pair an entry is filed under is looked up by a finer key: the low
// six bits of both characters, so that the pairs of blanks, digits,
// capitals and most punctuation (32 to 95) have a key each.
constexpr size_t kPairKeys = 4096;
unsigned PairKey(unsigned char a, unsigned char b) {
  return ((a & 63u) << 6) | (b & 63u);
}
static_assert(kListCapacity <= 64, "an entry mask holds one bit per index");

enum FieldId : uint8_t { kTo, kFrom, kAtBbs, kSubject, kFieldCount };
// The two pairs of lists: Exclude with ExclSubj, Receive with RXSubject.
enum Pair { kExcludePair, kAutoFwdPair };

// For one header field: which prepared entries of each pair of lists could
// hit a text, one bit per index. An entry is filed under the first byte
// its pattern demands, else under one character pair its pattern demands,
// else it is always a candidate. An entry filed under pairs is filed
// under two of them (one when it demands no other), and is a candidate of
// a text that holds both. The pair keys that hold an entry are few: each
// names a slot (0: none) of the entries filed there, so that the table a
// header's pairs are looked up in stays small.
struct FieldFilter {
  uint64_t always[2];
  uint64_t first[257][2];  // by the text's first byte; 256: empty text
  uint8_t slot[kPairKeys];
  uint8_t slots_used;
  // By slot: the entries of each pair of lists filed there under their
  // first pair, then under their second.
  alignas(16) uint64_t slot_entries[1 + 4 * kListCapacity][2][2];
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

// The header fields the tests look at, trimmed; the subject upper-cased:
// the plain reading, for lists that are not prepared.
struct Fields {
  std::string_view text[kFieldCount];
  char subject_buf[35];

  void Cut(const HeaderRecord& h) {
    text[kTo] = common::TrimView(FieldText(h.To, 7));
    text[kFrom] = common::TrimView(FieldText(h.From, 7));
    text[kAtBbs] = common::TrimView(FieldText(h.AtBbs, 7));
    std::string_view s = common::TrimView(FieldText(h.Subject, 35));
    for (size_t i = 0; i < s.size(); ++i) {
      subject_buf[i] =
          static_cast<char>(kUpper[static_cast<unsigned char>(s[i])]);
    }
    text[kSubject] = std::string_view(subject_buf, s.size());
  }
};

// The fields of a header made ready for the prepared lists: the four
// fields side by side in one buffer (the subject upper-cased), trimmed,
// the pair sets of the fields whose entries demand pairs, and the entries
// of each pair of lists that could hit them. The texts point into the
// buffer, so the struct is not copied.
struct PreparedHeader {
  // Where each field stands in the buffer; the bytes between and after
  // the fields are blanks, so a field is trimmed as a run of the buffer.
  static constexpr size_t kAt[kFieldCount] = {40, 48, 56, 0};
  static constexpr size_t kWidth[kFieldCount] = {7, 7, 7, 35};
  static constexpr size_t kBufferSize = 64;

  alignas(16) char buf[kBufferSize + 16];
  std::string_view text[kFieldCount];
  uint64_t candidates[2][kFieldCount];
  // The PairKeys of the buffer (where some field demands pairs), and the
  // pair sets, taken when a candidate first needs one.
  uint16_t key[kBufferSize];
  mutable unsigned pairs_known = 0;
  mutable PairSet pairs[kFieldCount];

  // The pair set of a field where some entry demands pairs.
  const PairSet& Pairs(FieldId f) const {
    if (!(pairs_known & (1u << f))) {
      uint64_t set = 0;
      const std::string_view t = text[f];
      for (size_t i = 1; i < t.size(); ++i) {
        set |= PairSet::Bit(PairSet::Hash(static_cast<unsigned char>(t[i - 1]),
                                          static_cast<unsigned char>(t[i])));
      }
      pairs[f].bits = set;
      pairs_known |= 1u << f;
    }
    return pairs[f];
  }

  PreparedHeader() = default;
  PreparedHeader(const PreparedHeader&) = delete;
  PreparedHeader& operator=(const PreparedHeader&) = delete;

  // Cuts the fields in fields (a mask by FieldId) and filters those in
  // filtered; paired (a subset of filtered) are the fields where some
  // entry is filed under a character pair.
  void Make(const HeaderRecord& h, unsigned fields, unsigned paired,
            const FieldFilter (&filters)[kFieldCount]);
};

constexpr size_t PreparedHeader::kAt[kFieldCount];
constexpr size_t PreparedHeader::kWidth[kFieldCount];

}  // namespace

uint64_t BlankMaskPortable(const char* buf) {
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    if (buf[i] == ' ' || buf[i] == '\t') mask |= uint64_t{1} << i;
  }
  return mask;
}

void UpperCaseRunPortable(char* buf, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    buf[i] = static_cast<char>(kUpper[static_cast<unsigned char>(buf[i])]);
  }
}

void PairKeysPortable(const char* buf, uint16_t* key) {
  for (int i = 0; i < 64; ++i) {
    key[i] = static_cast<uint16_t>(PairKey(
        static_cast<unsigned char>(buf[i]),
        static_cast<unsigned char>(buf[i + 1])));
  }
}

#if defined(__SSE2__)
uint64_t BlankMaskSse2(const char* buf) {
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i c =
        _mm_load_si128(reinterpret_cast<const __m128i*>(buf + 16 * k));
    const __m128i b =
        _mm_or_si128(_mm_cmpeq_epi8(c, blank), _mm_cmpeq_epi8(c, tab));
    mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(b)))
            << (16 * k);
  }
  return mask;
}

void UpperCaseRunSse2(char* buf, size_t n) {
  const __m128i before_a = _mm_set1_epi8('a' - 1);
  const __m128i after_z = _mm_set1_epi8('z' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i c132 = _mm_set1_epi8(static_cast<char>(132));
  const __m128i c134 = _mm_set1_epi8(static_cast<char>(134));
  const __m128i c148 = _mm_set1_epi8(static_cast<char>(148));
  for (size_t k = 0; k < n; k += 16) {
    __m128i* at = reinterpret_cast<__m128i*>(buf + k);
    const __m128i c = _mm_load_si128(at);
    // Bytes from 128 up compare as negative: no letter among them.
    const __m128i lower =
        _mm_and_si128(_mm_cmpgt_epi8(c, before_a), _mm_cmpgt_epi8(after_z, c));
    __m128i up = _mm_sub_epi8(c, _mm_and_si128(lower, case_bit));
    // 132 -> 142, 134 -> 143, 148 -> 153.
    up = _mm_add_epi8(
        up,
        _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(c, c132),
                                       _mm_set1_epi8(10)),
                         _mm_and_si128(_mm_cmpeq_epi8(c, c134),
                                       _mm_set1_epi8(9))),
            _mm_and_si128(_mm_cmpeq_epi8(c, c148), _mm_set1_epi8(5))));
    if (n - k < 16) {
      // The last half of the run: the bytes after it stay.
      const __m128i keep =
          _mm_set_epi32(-1, -1, 0, 0);
      up = _mm_or_si128(_mm_and_si128(keep, c), _mm_andnot_si128(keep, up));
    }
    _mm_store_si128(at, up);
  }
}

void PairKeysSse2(const char* buf, uint16_t* key) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i six = _mm_set1_epi8(63);
  for (int k = 0; k < 4; ++k) {
    const __m128i a = _mm_and_si128(
        _mm_load_si128(reinterpret_cast<const __m128i*>(buf + 16 * k)), six);
    const __m128i b = _mm_and_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 16 * k + 1)),
        six);
    const __m128i lo = _mm_or_si128(
        _mm_slli_epi16(_mm_unpacklo_epi8(a, zero), 6),
        _mm_unpacklo_epi8(b, zero));
    const __m128i hi = _mm_or_si128(
        _mm_slli_epi16(_mm_unpackhi_epi8(a, zero), 6),
        _mm_unpackhi_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(key + 16 * k), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(key + 16 * k + 8), hi);
  }
}
#endif

namespace {

// Bit i is set where byte i of the 64-byte buffer is a blank or a tab.
uint64_t BlankMask(const char* buf) {
#if defined(__SSE2__)
  return BlankMaskSse2(buf);
#else
  return BlankMaskPortable(buf);
#endif
}

// Upper-cases the first n bytes of the buffer (n a multiple of 8, at most
// 48) as kUpper does.
void UpperCaseRun(char* buf, size_t n) {
#if defined(__SSE2__)
  UpperCaseRunSse2(buf, n);
#else
  UpperCaseRunPortable(buf, n);
#endif
}

// The PairKey of bytes i and i + 1 of the buffer, for i below 64.
void PairKeys(const char* buf, uint16_t* key) {
#if defined(__SSE2__)
  PairKeysSse2(buf, key);
#else
  PairKeysPortable(buf, key);
#endif
}

void PreparedHeader::Make(const HeaderRecord& h, unsigned fields,
                          unsigned paired,
                          const FieldFilter (&filters)[kFieldCount]) {
  std::memset(buf, ' ', sizeof buf);
  std::memcpy(buf + kAt[kSubject], h.Subject, 35);
  std::memcpy(buf + kAt[kTo], h.To, 7);
  std::memcpy(buf + kAt[kFrom], h.From, 7);
  std::memcpy(buf + kAt[kAtBbs], h.AtBbs, 7);
  // The subject and the blanks after it, up to the first call field.
  if (fields & (1u << kSubject)) UpperCaseRun(buf, 40);
  const uint64_t blanks = BlankMask(buf);
  if (paired != 0) PairKeys(buf, key);
  pairs_known = 0;
  for (int f = 0; f < kFieldCount; ++f) {
    candidates[kExcludePair][f] = 0;
    candidates[kAutoFwdPair][f] = 0;
    if (!(fields & (1u << f))) {
      text[f] = std::string_view();
      continue;
    }
    const uint64_t run = ((uint64_t{1} << kWidth[f]) - 1) << kAt[f];
    const uint64_t kept = ~blanks & run;
    if (kept == 0) {
      text[f] = std::string_view();
    } else {
      const size_t b = static_cast<size_t>(std::countr_zero(kept));
      const size_t e = 64 - static_cast<size_t>(std::countl_zero(kept));
      text[f] = std::string_view(buf + b, e - b);
    }
    const FieldFilter& filter = filters[f];
    const std::string_view t = text[f];
    const unsigned first = t.empty() ? 256u : static_cast<unsigned char>(t[0]);
    uint64_t excl = filter.always[0] | filter.first[first][0];
    uint64_t fwd = filter.always[1] | filter.first[first][1];
    if ((paired & (1u << f)) && t.size() > 1) {
      const uint16_t* at = key + (t.data() - buf);
      const uint16_t* const end = at + t.size() - 1;
      const uint8_t* const slot_of = filter.slot;
      const uint64_t(*const filed)[2][2] = filter.slot_entries;
#if defined(__SSE2__)
      // Both pairs of lists at once: {exclude, autoforward} in one word.
      __m128i by_first = _mm_setzero_si128();
      __m128i by_second = _mm_setzero_si128();
      for (; at != end; ++at) {
        const uint64_t(&entries)[2][2] = filed[slot_of[*at]];
        by_first = _mm_or_si128(
            by_first,
            _mm_load_si128(reinterpret_cast<const __m128i*>(entries[0])));
        by_second = _mm_or_si128(
            by_second,
            _mm_load_si128(reinterpret_cast<const __m128i*>(entries[1])));
      }
      alignas(16) uint64_t both[2];
      _mm_store_si128(reinterpret_cast<__m128i*>(both),
                      _mm_and_si128(by_first, by_second));
      excl |= both[0];
      fwd |= both[1];
#else
      uint64_t excl1 = 0, fwd1 = 0, excl2 = 0, fwd2 = 0;
      for (; at != end; ++at) {
        const uint64_t(&entries)[2][2] = filed[slot_of[*at]];
        excl1 |= entries[0][0];
        fwd1 |= entries[0][1];
        excl2 |= entries[1][0];
        fwd2 |= entries[1][1];
      }
      excl |= excl1 & excl2;
      fwd |= fwd1 & fwd2;
#endif
    }
    candidates[kExcludePair][f] = excl;
    candidates[kAutoFwdPair][f] = fwd;
  }
}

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
  // that few texts make the entry a candidate; its PairKey.
  uint8_t rare_pair = 0;
  uint16_t rare_key = 0;
  // The second pair it is filed under: of the others with another key,
  // the one of the rarest letters; rare_key when there is none.
  uint16_t second_key = 0;
  // The PairKey and rarity of each pair.
  uint16_t keys[8];
  uint8_t rarities[8];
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
  // By FieldId: the fields some entry looks at, and those where some
  // entry demands character pairs.
  unsigned fields_used = 0;
  unsigned fields_paired = 0;
};

PreparedLists& Prepared() {
  return RunPiece<PreparedLists>();
}

// The generations of the prepared lists in this process: a cache of
// fields never outlives the lists it was made for, a run's or not.
uint64_t generations = 0;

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
        e.rare_key = static_cast<uint16_t>(PairKey(
            static_cast<unsigned char>(a), static_cast<unsigned char>(b)));
      }
      e.keys[e.pair_count] = static_cast<uint16_t>(
          PairKey(static_cast<unsigned char>(a), static_cast<unsigned char>(b)));
      e.rarities[e.pair_count] = static_cast<uint8_t>(rarity);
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
  e.second_key = e.rare_key;
  int second = -1;
  for (uint8_t k = 0; k < e.pair_count; ++k) {
    if (e.keys[k] != e.rare_key && e.rarities[k] > second) {
      second = e.rarities[k];
      e.second_key = e.keys[k];
    }
  }
  if (anchored && e.pair_count == 0) {
    for (char c : first_set)
      filter.first[static_cast<unsigned char>(c)][side] |= bit;
  } else if (e.pair_count > 0) {
    for (int which = 0; which < 2; ++which) {
      uint8_t& slot = filter.slot[which == 0 ? e.rare_key : e.second_key];
      if (slot == 0) slot = ++filter.slots_used;
      filter.slot_entries[slot][which][side] |= bit;
    }
  } else {
    filter.always[side] |= bit;
  }
}

bool Hits(const Entry& e, const PreparedHeader& f) {
  if (!e.active) return false;
  if (e.pair_count == 0) return MatchPattern(f.text[e.field], e.pattern);
  const PairSet& set = f.Pairs(e.field);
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
// exclude and the autoforward test of one header share them. The key is
// the four fields' bytes as the header holds them.
struct FieldsCache {
  bool valid = false;
  uint64_t generation = 0;
  char key[56];
  PreparedHeader fields;
};

void FieldsKey(const HeaderRecord& h, char (&key)[56]) {
  std::memcpy(key, h.To, 7);
  std::memcpy(key + 7, h.From, 7);
  std::memcpy(key + 14, h.AtBbs, 7);
  std::memcpy(key + 21, h.Subject, 35);
}

const PreparedHeader& PreparedFields(const HeaderRecord& h) {
  // One per thread: headers are decided on worker threads too.
  static thread_local FieldsCache cache;
  const PreparedLists& p = Prepared();
  char key[56];
  FieldsKey(h, key);
  if (!cache.valid || cache.generation != p.generation ||
      std::memcmp(key, cache.key, sizeof key) != 0) {
    std::memcpy(cache.key, key, sizeof key);
    cache.generation = p.generation;
    cache.fields.Make(h, p.fields_used, p.fields_paired, p.filters);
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
  if (n == 0) {
    // Nothing to compare.
  } else if (const PreparedLists& p = Prepared(); p.ready) {
    const PreparedHeader& f = PreparedFields(header);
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
  p.fields_used = 0;
  p.fields_paired = 0;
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
  for (const Entry* list : {p.receive, p.rxsubject, p.exclude, p.exclsubj}) {
    for (size_t i = 0; i < kListCapacity; ++i) {
      const Entry& e = list[i];
      if (!e.active) continue;
      p.fields_used |= 1u << e.field;
      if (e.pair_count > 0) p.fields_paired |= 1u << e.field;
    }
  }
  p.generation = ++generations;
  p.ready = true;
}

void ForgetPreparedPatterns() {
  Prepared().generation = ++generations;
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

void CountAutoFwdHits(const PatternDecision& d, uint32_t headers) {
  if (!d.hit || d.own_mail) return;
  RunCounters& counters = Run::Current().counters;
  if (d.call_hit) {
    counters.ReceiveHits[d.index] += headers;
    counters.AutoFwdCount += headers;
  }
  if (d.subject_hit) {
    counters.RXSubjectHits[d.index] += headers;
    counters.AutoFwdCount += headers;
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
