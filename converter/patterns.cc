#include "converter/patterns.h"

#include <algorithm>
#include <cstring>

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

// The header fields the tests look at, trimmed; the subject upper-cased.
struct Fields {
  std::string_view to;
  std::string_view from;
  std::string_view at_bbs;
  char subject_buf[35];
  std::string_view subject;

  explicit Fields(const HeaderRecord& h)
      : to(TrimView(FieldText(h.To, 7))),
        from(TrimView(FieldText(h.From, 7))),
        at_bbs(TrimView(FieldText(h.AtBbs, 7))) {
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
    subject = std::string_view(subject_buf, s.size());
  }
};

// A call entry: its first character chooses the field. An entry with no
// prefix is a pattern for To.
bool CallEntryHits(const Fields& f, std::string_view entry) {
  switch (entry[0]) {
    case '>':
      return MatchPattern(f.to, entry.substr(1));
    case '<':
      return MatchPattern(f.from, entry.substr(1));
    case '@':
      return MatchPattern(f.at_bbs, entry.substr(1));
    default:
      return MatchPattern(f.to, entry);
  }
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

bool IsExcluded(const HeaderRecord& header) {
  Fields f(header);
  if (ExcludeOwn && f.from == MyCall.str()) return true;
  const size_t n = std::max(ExcludeCount, ExclSubjCount);
  for (size_t i = 0; i < n && i < kListCapacity; ++i) {
    const std::string& call = Exclude[i].str();
    if (!call.empty() && CallEntryHits(f, call)) return true;
    const std::string& subject = ExclSubj[i].str();
    if (!subject.empty() && MatchPattern(f.subject, subject)) return true;
  }
  return false;
}

bool IsAutoFwd(const HeaderRecord& header) {
  Fields f(header);
  if (f.from == MyCall.str()) return false;
  bool hit = false;
  const size_t n = std::max(ReceiveCount, RXSubjectCount);
  for (size_t i = 0; i < n && i < kListCapacity && !hit; ++i) {
    const std::string& call = Receive[i].str();
    if (!call.empty() && CallEntryHits(f, call)) {
      ++ReceiveHits[i];
      ++Counters.AutoFwdCount;
      hit = true;
    }
    const std::string& subject = RXSubject[i].str();
    if (!subject.empty() && MatchPattern(f.subject, subject)) {
      ++RXSubjectHits[i];
      ++Counters.AutoFwdCount;
      hit = true;
    }
  }
  return hit;
}

}  // namespace converter
