// Fuzz target: the call and subject patterns.
//
// Input: a mode byte, the text up to a 0xFF byte, the pattern up to the
// next 0xFF, then more texts for the header fields and a second entry.
//
// Properties:
//  - MatchPattern agrees with a plain reading of the pattern rules written
//    here (the library's version takes short cuts that must not change a
//    result);
//  - a pattern of literal characters only matches exactly the equal text;
//    such a pattern with a star behind matches exactly the texts it begins;
//    a pattern of k question marks matches exactly the texts of at most k
//    characters; a lone star matches every text;
//  - the exclude and autoforward tests give the same answers and count the
//    same hits whether the lists are prepared for speed or not.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "converter/patterns.h"
#include "converter/run.h"
#include "converter/settings.h"
#include "converter/tpk_files.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using std::string_view;

// A bracket set at pattern[p] == '[' against text[i]; moves p past the "]".
// A "[" without "]" within `limit`, or an empty set, never matches.
bool SetMatches(string_view text, size_t i, string_view pattern, size_t& p,
                size_t limit) {
  size_t close = pattern.find(']', p + 1);
  if (close == string_view::npos || close >= limit || close == p + 1)
    return false;
  if (i >= text.size()) return false;
  if (pattern.substr(p + 1, close - p - 1).find(text[i]) == string_view::npos)
    return false;
  p = close + 1;
  return true;
}

// The segment after a star against the beginning of text.
bool SegmentMatches(string_view text, string_view seg) {
  size_t j = 0;
  for (size_t q = 0; q < seg.size();) {
    if (seg[q] == '?') {
      ++j;
      ++q;
    } else if (seg[q] == '[') {
      if (!SetMatches(text, j, seg, q, seg.size())) return false;
      ++j;
    } else {
      if (j >= text.size() || text[j] != seg[q]) return false;
      ++j;
      ++q;
    }
  }
  return true;
}

bool Reference(string_view text, string_view pattern) {
  size_t i = 0, p = 0;
  const size_t len = text.size();
  while (p < pattern.size()) {
    const char c = pattern[p];
    if (c == '?') {
      ++i;
      ++p;
    } else if (c == '*') {
      if (p + 1 == pattern.size()) {
        i = std::max(i, len);
        ++p;
        continue;
      }
      size_t end = pattern.find('*', p + 1);
      if (end == string_view::npos) end = pattern.size();
      string_view seg = pattern.substr(p + 1, end - p - 1);
      bool found = false;
      for (size_t s = i; s + seg.size() <= len; ++s) {
        if (SegmentMatches(text.substr(s), seg)) {
          i = s + seg.size();
          found = true;
          break;
        }
      }
      if (!found) return false;
      p = end;
    } else if (c == '[') {
      if (!SetMatches(text, i, pattern, p, pattern.size())) return false;
      ++i;
    } else {
      if (i >= len || text[i] != c) return false;
      ++i;
      ++p;
    }
  }
  return i >= len;
}

bool Literal(string_view p) {
  return p.find_first_of("*?[") == string_view::npos;
}

void CheckPattern(const std::string& text, const std::string& pattern) {
  const bool got = converter::MatchPattern(text, pattern);
  FUZZ_CHECK(got == Reference(text, pattern),
             "MatchPattern('%s', '%s') = %d against the rules",
             fuzz::Printable(text).c_str(), fuzz::Printable(pattern).c_str(),
             got);
  if (Literal(pattern)) {
    FUZZ_CHECK(got == (text == pattern), "literal pattern");
    const bool prefix = converter::MatchPattern(text, pattern + "*");
    FUZZ_CHECK(prefix == (text.rfind(pattern, 0) == 0),
               "literal pattern and star: '%s' '%s*'",
               fuzz::Printable(text).c_str(), fuzz::Printable(pattern).c_str());
  }
  if (std::all_of(pattern.begin(), pattern.end(),
                  [](char c) { return c == '?'; })) {
    FUZZ_CHECK(got == (text.size() <= pattern.size()), "question marks");
  }
  FUZZ_CHECK(converter::MatchPattern(text, "*"), "lone star");
}

void Fill(char* field, size_t width, const std::string& text) {
  converter::SetField(field, width, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace converter;
  fuzz::Input in(data, size);
  const uint8_t mode = in.Byte();
  const std::string text = in.Until('\xFF').substr(0, 255);
  const std::string pattern = in.Until('\xFF').substr(0, 255);
  CheckPattern(text, pattern);

  // The same pattern in the lists, against a header holding the texts.
  HeaderRecord h;
  Fill(h.To + 1, 6, text);
  Fill(h.From, 6, in.Until('\xFF'));
  Fill(h.AtBbs, 6, in.Until('\xFF'));
  Fill(h.Subject, 35, in.Until('\xFF'));
  const std::string second = in.Until('\xFF');
  static const char kPrefix[] = {'>', '<', '@', 'x'};
  SetDefaults();
  MyCall = in.Until('\xFF');
  ExcludeOwn = mode & 4;
  Exclude[0] = std::string(1, kPrefix[mode & 3]) + pattern;
  Exclude[1] = second;
  ExclSubj[0] = pattern;
  ExclSubj[2] = second;
  Receive[0] = std::string(1, kPrefix[(mode >> 3) & 3]) + pattern;
  Receive[2] = std::string(">") + second;
  RXSubject[0] = second;
  RXSubject[1] = pattern;
  ExcludeCount = 2;
  ExclSubjCount = (mode & 32) ? 3 : 1;
  ReceiveCount = 3;
  RXSubjectCount = (mode & 64) ? 2 : 1;

  Run run;
  const bool excluded = IsExcluded(h);
  const bool wanted = IsAutoFwd(h);
  const RunCounters counters = run.counters;
  uint32_t receive_hits[3], subject_hits[3];
  std::memcpy(receive_hits, counters.ReceiveHits, sizeof receive_hits);
  std::memcpy(subject_hits, counters.RXSubjectHits, sizeof subject_hits);

  run.counters = RunCounters{};
  PreparePatterns();
  FUZZ_CHECK(IsExcluded(h) == excluded, "prepared exclude test differs");
  FUZZ_CHECK(IsAutoFwd(h) == wanted, "prepared autoforward test differs");
  FUZZ_CHECK(run.counters.AutoFwdCount == counters.AutoFwdCount &&
                 std::memcmp(receive_hits, run.counters.ReceiveHits,
                             sizeof receive_hits) == 0 &&
                 std::memcmp(subject_hits, run.counters.RXSubjectHits,
                             sizeof subject_hits) == 0,
             "prepared hit counters differ");
  return 0;
}
