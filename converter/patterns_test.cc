#include "converter/patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "converter/header_scan.h"
#include "converter/run.h"
#include "converter/settings.h"
#include "tests/test_seed.h"

namespace converter {
namespace {

// The run the test works in.
RunCounters& Counters() {
  return Run::Current().counters;
}
void ResetCounters() {
  Counters() = RunCounters{};
}

struct MatchCase {
  std::string pattern;
  std::vector<std::string> matches;
  std::vector<std::string> misses;
};

TEST(MatchPatternTest, Table) {
  const MatchCase cases[] = {
      {"*", {"", "A", "ANY TEXT"}, {}},
      {"?", {"", "A"}, {"AB"}},
      {"", {""}, {"A", " "}},
      {"QQ5*", {"QQ5", "QQ5ABC"}, {"QQ6ABC", "QQ"}},
      {"AB?", {"AB", "ABC"}, {"ABCD", "A"}},
      {"A??", {"A", "AB", "ABC"}, {"ABCD", "B"}},
      {"*AB", {"XAB", "AB"}, {"ABAB", "ABX"}},
      {"*B*", {"ABC", "B", "BB"}, {"AC", ""}},
      {"**", {"", "X", "ANYTHING"}, {}},
      {"[AB]C", {"AC", "BC"}, {"CC", "]C", "C", "ABC"}},
      {"[AB][CD]", {"AD", "BC"}, {"CA", "A"}},
      {"[A-C]", {"A", "-", "C"}, {"B", ""}},
      {"[AB", {}, {"", "A", "[AB", "B"}},
      {"[]A", {}, {"A", "]A", ""}},
      {"*[AB]", {"AXXX", "BXXX"}, {"A", "XXXA", "XA"}},
      {"[*?]", {"*", "?"}, {"A"}},
      {"?*", {"", "A", "ABC"}, {}},
      {"??*X", {}, {"", "X", "AX"}},
      {"A*B*C", {"ABC", "AXBXC", "ABBC"}, {"AC", "ABCX"}},
      {"*?B", {"AB", "XAB"}, {"B"}},
      {"qq", {"qq"}, {"QQ"}},
      {"]", {"]"}, {"", "["}},
  };
  for (const MatchCase& c : cases) {
    for (const std::string& t : c.matches) {
      EXPECT_TRUE(MatchPattern(t, c.pattern))
          << "pattern \"" << c.pattern << "\" text \"" << t << "\"";
    }
    for (const std::string& t : c.misses) {
      EXPECT_FALSE(MatchPattern(t, c.pattern))
          << "pattern \"" << c.pattern << "\" text \"" << t << "\"";
    }
  }
}

HeaderRecord Header(const std::string& to, const std::string& from,
                    const std::string& at_bbs, const std::string& subject) {
  HeaderRecord h;
  SetField(h.To + 1, 6, to);
  SetField(h.From, 6, from);
  SetField(h.AtBbs, 6, at_bbs);
  SetField(h.Subject, 35, subject);
  return h;
}

void SetList(PatternList& list, uint16_t& count,
             const std::vector<std::string>& entries) {
  for (ShortString& e : list) e = std::string_view();
  for (size_t i = 0; i < entries.size(); ++i) list[i] = entries[i];
  count = static_cast<uint16_t>(entries.size());
}

// Every test runs once on the lists as they stand and once on the lists
// made ready for many headers: both must give the same answers.
class PatternTestsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SetDefaults();
    ResetCounters();
    ForgetPreparedPatterns();
    MyCall = "QQ0ME";
  }
  void TearDown() override { ForgetPreparedPatterns(); }
  void Lists() {
    if (GetParam()) PreparePatterns();
  }
};

TEST_P(PatternTestsTest, Excluded) {
  SetList(Exclude, ExcludeCount, {"QQ0ZZ", "<QQ1*", "@QQEAST", ">SW?P"});
  SetList(ExclSubj, ExclSubjCount, {"*FOR SALE*", "TEST*"});
  Lists();
  struct Case {
    HeaderRecord h;
    bool excluded;
    const char* why;
  } cases[] = {
      {Header("QQ0ZZ", "X", "", ""), true, "no prefix compares To"},
      {Header("X", "QQ0ZZ", "", ""), false, "no prefix is not From"},
      {Header("ALL", "QQ1AB", "", ""), true, "< compares From"},
      {Header("ALL", "X", "QQEAST", ""), true, "@ compares AtBbs"},
      {Header("SWAP", "X", "", ""), true, "> compares To"},
      {Header("ALL", "X", "", "rig for sale, cheap"), true, "subject"},
      {Header("ALL", "X", "", "  test please"), true, "trimmed, upper"},
      {Header("ALL", "X", "", "my test"), false, "subject must match whole"},
      {Header("qq0zz", "X", "", ""), false, "calls compare as filed"},
      {Header("ALL", "QQ0ME", "", ""), true, "own mail"},
      {Header("ALL", "X", "", ""), false, "no entry"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsExcluded(c.h), c.excluded) << c.why;
  }
  ExcludeOwn = false;
  EXPECT_FALSE(IsExcluded(Header("ALL", "QQ0ME", "", "")));
  EXPECT_EQ(Counters().AutoFwdCount, 0u);
}

TEST_P(PatternTestsTest, EntriesBeyondTheirCountUpToTheLargerCount) {
  SetList(Exclude, ExcludeCount, {"A"});
  SetList(ExclSubj, ExclSubjCount, {"X", "Y", "Z"});
  Exclude[2] = "QQ9";  // beyond Exclude's own count, within ExclSubj's
  Exclude[5] = "QQ8";  // beyond both counts
  Lists();
  EXPECT_TRUE(IsExcluded(Header("QQ9", "B", "", "")));
  EXPECT_FALSE(IsExcluded(Header("QQ8", "B", "", "")));
}

TEST_P(PatternTestsTest, AutoFwdCountsTheFirstIndexThatHits) {
  SetList(Receive, ReceiveCount, {">SAT", "<QQ5*", "@QQWEST"});
  SetList(RXSubject, RXSubjectCount,
          {"*APRS*", "*KEPS*", "X", "X", "X", "X", "X", "X", "X", "DX*"});
  Lists();
  // Receive[2] and RXSubject[2] at one index: both count.
  EXPECT_TRUE(IsAutoFwd(Header("ALL", "QQ5AB", "", "new keps")));
  EXPECT_EQ(Counters().ReceiveHits[1], 1u);
  EXPECT_EQ(Counters().RXSubjectHits[1], 1u);
  EXPECT_EQ(Counters().AutoFwdCount, 2u);
  // RXSubject[1] wins over Receive[3].
  EXPECT_TRUE(IsAutoFwd(Header("ALL", "X", "QQWEST", "aprs digi")));
  EXPECT_EQ(Counters().RXSubjectHits[0], 1u);
  EXPECT_EQ(Counters().ReceiveHits[2], 0u);
  EXPECT_EQ(Counters().AutoFwdCount, 3u);
  // The scan runs to the larger count.
  EXPECT_TRUE(IsAutoFwd(Header("ALL", "X", "", "DX-NEWS")));
  EXPECT_EQ(Counters().RXSubjectHits[9], 1u);
  // Only a call entry.
  EXPECT_TRUE(IsAutoFwd(Header("SAT", "X", "", "")));
  EXPECT_EQ(Counters().ReceiveHits[0], 1u);
  EXPECT_EQ(Counters().AutoFwdCount, 5u);
  // Nothing hits.
  EXPECT_FALSE(IsAutoFwd(Header("ALL", "X", "", "weather")));
  EXPECT_EQ(Counters().AutoFwdCount, 5u);
}

// The decisions name the entries the hit counters count: the lowest index
// that hits, both entries of it where both hit; they count nothing.
TEST_P(PatternTestsTest, DecisionsNameTheDecidingEntries) {
  SetList(Receive, ReceiveCount, {">SAT", "<QQ5*", "@QQWEST"});
  SetList(RXSubject, RXSubjectCount, {"*APRS*", "*KEPS*"});
  SetList(Exclude, ExcludeCount, {"QQ0ZZ", "<QQ9*"});
  SetList(ExclSubj, ExclSubjCount, {"*SALE*", "*SWAP*", "TEST*"});
  Lists();
  struct Case {
    HeaderRecord h;
    bool autofwd;  // else the exclude test
    bool hit, own;
    size_t index;
    bool call, subject;
    const char* why;
  } cases[] = {
      {Header("ALL", "QQ5AB", "", "new keps"), true, true, false, 1, true, true,
       "both entries of index 2"},
      {Header("ALL", "X", "QQWEST", "aprs digi"), true, true, false, 0, false,
       true, "RXSubject 1 before Receive 3"},
      {Header("SAT", "X", "", "keps"), true, true, false, 0, true, false,
       "Receive 1 before RXSubject 2"},
      {Header("ALL", "QQ0ME", "", "aprs"), true, false, true, 0, false, false,
       "own mail is never wanted"},
      {Header("ALL", "X", "", "wx"), true, false, false, 0, false, false,
       "no rule"},
      {Header("ALL", "QQ9AB", "", "swap"), false, true, false, 1, true, true,
       "both exclude entries of index 2"},
      {Header("ALL", "X", "", "test"), false, true, false, 2, false, true,
       "ExclSubj beyond Exclude's count"},
      {Header("ALL", "QQ0ME", "", "sale"), false, true, true, 0, false, false,
       "ExcludeOwn"},
  };
  for (const Case& c : cases) {
    PatternDecision d = c.autofwd ? DecideAutoFwd(c.h) : DecideExcluded(c.h);
    EXPECT_EQ(d.hit, c.hit) << c.why;
    EXPECT_EQ(d.own_mail, c.own) << c.why;
    EXPECT_EQ(d.index, c.index) << c.why;
    EXPECT_EQ(d.call_hit, c.call) << c.why;
    EXPECT_EQ(d.subject_hit, c.subject) << c.why;
    EXPECT_EQ(c.autofwd ? IsAutoFwd(c.h) : IsExcluded(c.h), c.hit) << c.why;
  }
  // Only IsAutoFwd counted: 2 + 1 + 1.
  EXPECT_EQ(Counters().AutoFwdCount, 4u);
  EXPECT_EQ(Counters().ReceiveHits[1], 1u);
  EXPECT_EQ(Counters().RXSubjectHits[1], 1u);
  ExcludeOwn = false;
  EXPECT_FALSE(DecideExcluded(Header("ALL", "QQ0ME", "", "x")).own_mail);
}

TEST_P(PatternTestsTest, OwnMailIsNeverWanted) {
  SetList(Receive, ReceiveCount, {"<QQ0ME"});
  SetList(RXSubject, RXSubjectCount, {"*"});
  Lists();
  EXPECT_FALSE(IsAutoFwd(Header("ALL", "QQ0ME", "", "anything")));
  EXPECT_EQ(Counters().AutoFwdCount, 0u);
  EXPECT_EQ(Counters().ReceiveHits[0], 0u);
}

TEST_P(PatternTestsTest, ReceiveEntryWithoutPrefixComparesTo) {
  SetList(Receive, ReceiveCount, {"QQ7*"});
  Lists();
  EXPECT_TRUE(IsAutoFwd(Header("QQ7AB", "X", "", "")));
  EXPECT_FALSE(IsAutoFwd(Header("ALL", "QQ7AB", "", "")));
  EXPECT_EQ(Counters().ReceiveHits[0], 1u);
}

TEST_P(PatternTestsTest, SwedishLettersInSubjects) {
  // ö and å of code page 437 in the subject match Ö and Å in the entry.
  SetList(RXSubject, RXSubjectCount, {"*M\x99TE \x8F*"});
  Lists();
  EXPECT_TRUE(IsAutoFwd(Header("ALL", "X", "", "Stort m\x94te \x86r")));
  EXPECT_FALSE(IsAutoFwd(Header("ALL", "X", "", "Stort m\x82te \x86r")));
}

TEST_P(PatternTestsTest, ManyEntriesAgreeWithTheirMatches) {
  // Pair filtering must never drop a hit: every entry against texts that
  // hold its characters in other orders and places.
  const std::vector<std::string> entries = {
      "*AB*",  "A*B", "?B?", "*[AB]*", "AB", "*BA", "B*A*", "*A?B*",
      "[BA]B", "*",   "A",   "*AAB",   "??", "*B",  "AB*",  "*ABA*"};
  const std::vector<std::string> texts = {"",    "A",    "AB",  "BA",  "ABA",
                                          "AAB", "XABX", "BAB", "AXB", "BBA"};
  for (const std::string& e : entries) {
    SetList(ExclSubj, ExclSubjCount, {e});
    PreparePatterns();
    for (const std::string& t : texts) {
      EXPECT_EQ(IsExcluded(Header("X", "Y", "", t)), MatchPattern(t, e))
          << "entry \"" << e << "\" text \"" << t << "\"";
    }
  }
}

// The rules read plainly, with 1-based text positions: the matcher above
// takes short cuts (a segment's first character looked for with memchr,
// entries ruled out by character pairs) that must never change an answer.
bool PlainSegmentAt(const std::string& t, const std::string& seg, size_t i) {
  for (size_t p = 0; p < seg.size(); ++i) {
    if (seg[p] == '?') {
      ++p;
    } else if (seg[p] == '[') {
      size_t q = seg.find(']', p + 1);
      if (q == std::string::npos || q == p + 1 || i > t.size() ||
          seg.substr(p + 1, q - p - 1).find(t[i - 1]) == std::string::npos)
        return false;
      p = q + 1;
    } else {
      if (i > t.size() || t[i - 1] != seg[p]) return false;
      ++p;
    }
  }
  return true;
}

bool PlainMatch(const std::string& t, const std::string& pat) {
  size_t i = 1;
  size_t p = 0;
  while (p < pat.size()) {
    if (pat[p] == '*' && p + 1 == pat.size()) {
      i = t.size() + 1;
      ++p;
    } else if (pat[p] == '*') {
      size_t end = pat.find('*', p + 1);
      if (end == std::string::npos) end = pat.size();
      const std::string seg = pat.substr(p + 1, end - p - 1);
      size_t s = i;
      while (s + seg.size() - 1 <= t.size() && !PlainSegmentAt(t, seg, s)) ++s;
      if (s + seg.size() - 1 > t.size()) return false;
      i = s + seg.size();
      p = end;
    } else {
      size_t next = pat[p] == '[' ? pat.find(']', p + 1) : p;
      if (next == std::string::npos) return false;
      if (!PlainSegmentAt(t, pat.substr(p, next - p + 1), i)) return false;
      ++i;
      p = next + 1;
    }
  }
  return i > t.size();
}

std::vector<std::string> AllTexts(const std::string& alphabet,
                                  size_t max_size) {
  std::vector<std::string> all = {""};
  for (size_t k = 0; k < all.size(); ++k) {
    if (all[k].size() == max_size) continue;
    for (char c : alphabet) all.push_back(all[k] + c);
  }
  return all;
}

TEST(MatchPatternTest, AgreesWithAPlainReadingOnEverySmallInput) {
  SetDefaults();
  ResetCounters();
  const std::vector<std::string> texts = AllTexts("AB]", 4);
  for (const std::string& pattern : AllTexts("AB*?[]", 5)) {
    SetList(ExclSubj, ExclSubjCount, {pattern});
    PreparePatterns();
    for (const std::string& text : texts) {
      const bool want = PlainMatch(text, pattern);
      ASSERT_EQ(MatchPattern(text, pattern), want)
          << "pattern \"" << pattern << "\" text \"" << text << "\"";
      if (pattern.empty()) continue;  // an empty entry is never compared
      ASSERT_EQ(IsExcluded(Header("X", "Y", "", text)), want)
          << "entry \"" << pattern << "\" text \"" << text << "\"";
    }
  }
  ForgetPreparedPatterns();
}

TEST(PreparedPatternsTest, AgreeWithTheListsAsTheyStandOnRandomLists) {
  // The prepared lists compare only the entries whose first character or
  // character pairs a header's field can meet, and keep the fields of the
  // last header for the next test: on random lists of every kind of entry
  // and random headers, every decision, and every counter, must be that of
  // the lists read as they stand.
  SetDefaults();
  std::mt19937 rng(7);
  auto text = [&](const std::string& alphabet, size_t max) {
    std::string t;
    for (size_t k = rng() % (max + 1); k > 0; --k)
      t += alphabet[rng() % alphabet.size()];
    return t;
  };
  auto same = [](const PatternDecision& a, const PatternDecision& b) {
    return a.hit == b.hit && a.own_mail == b.own_mail && a.index == b.index &&
           a.call_hit == b.call_hit && a.subject_hit == b.subject_hit;
  };
  int decided[2][2] = {};
  HeaderRecord last;
  for (int round = 0; round < 400; ++round) {
    PatternList* lists[] = {&Receive, &RXSubject, &Exclude, &ExclSubj};
    uint16_t* counts[] = {&ReceiveCount, &RXSubjectCount, &ExcludeCount,
                          &ExclSubjCount};
    for (int l = 0; l < 4; ++l) {
      std::vector<std::string> entries;
      const size_t n = rng() % 4 == 0 ? 0 : rng() % (kListCapacity + 1);
      for (size_t i = 0; i < n; ++i) {
        std::string e = rng() % 5 == 0 ? "" : text("AB*?[]", 6);
        if (l % 2 == 0 && rng() % 4 != 0) e = "><@"[rng() % 3] + e;
        entries.push_back(e);
      }
      SetList(*lists[l], *counts[l], entries);
      // Now and then an entry beyond its list's count.
      if (rng() % 4 == 0 && n < kListCapacity) (*lists[l])[n] = "*";
    }
    MyCall = text("AB", 2);
    ExcludeOwn = rng() % 2 == 0;
    for (int k = 0; k < 60; ++k) {
      // The first header of a round is the last one of the round before:
      // what was kept of it belongs to the lists before.
      const HeaderRecord h =
          k == 0 ? last
                 : Header(text("AB] \t", 6), text("AB] \t", 6), text("AB]", 6),
                          text("ABab] \t\x84", rng() % 3 == 0 ? 35 : 6));
      ForgetPreparedPatterns();
      ResetCounters();
      const PatternDecision excl = DecideExcluded(h);
      const PatternDecision fwd = DecideAutoFwd(h);
      const bool is_excl = IsExcluded(h);
      const bool is_fwd = IsAutoFwd(h);
      const std::vector<uint32_t> hits(Counters().ReceiveHits,
                                       Counters().ReceiveHits + kListCapacity);
      const std::vector<uint32_t> subject_hits(
          Counters().RXSubjectHits, Counters().RXSubjectHits + kListCapacity);
      const uint16_t count = Counters().AutoFwdCount;
      PreparePatterns();
      ResetCounters();
      // Twice: the second time from the kept fields.
      for (int again = 0; again < 2; ++again) {
        ASSERT_TRUE(same(DecideExcluded(h), excl)) << "round " << round;
        ASSERT_TRUE(same(DecideAutoFwd(h), fwd)) << "round " << round;
      }
      ASSERT_EQ(IsExcluded(h), is_excl) << "round " << round;
      ASSERT_EQ(IsAutoFwd(h), is_fwd) << "round " << round;
      ASSERT_EQ(std::vector<uint32_t>(Counters().ReceiveHits,
                                      Counters().ReceiveHits + kListCapacity),
                hits)
          << "round " << round;
      ASSERT_EQ(std::vector<uint32_t>(Counters().RXSubjectHits,
                                      Counters().RXSubjectHits + kListCapacity),
                subject_hits)
          << "round " << round;
      decided[excl.hit && !excl.own_mail][fwd.hit && !fwd.own_mail]++;
      last = h;
      ASSERT_EQ(Counters().AutoFwdCount, count) << "round " << round;
    }
  }
  // The inputs reach every outcome, each many times.
  for (auto& row : decided)
    for (int n : row) EXPECT_GT(n, 1000);
  ForgetPreparedPatterns();
}

TEST(PreparedPatternsTest, AgreeOnAnyFieldBytesAndListsOfOneKind) {
  // The prepared tests cut all four fields of a header by whole words (the
  // subject upper-cased by whole words too), look up the character pairs
  // only of fields that some entry files under pairs, and file an entry
  // under two exact pairs. On lists where a whole pair of lists, or every
  // entry of one field, is missing, and on fields of any bytes at their
  // full width (blanks and tabs at either end, letters of both cases, the
  // three upper-cased code page letters, bytes that share the low six bits
  // of a letter), every decision must be that of the lists as they stand.
  SetDefaults();
  std::mt19937 rng(11);
  const std::string wide =
      std::string("ABCab ]\t[") + "\x01\x41\x81\xc1\x61\x84\x86\x94\x8e";
  auto text = [&](const std::string& alphabet, size_t max) {
    std::string t;
    for (size_t k = rng() % (max + 1); k > 0; --k)
      t += alphabet[rng() % alphabet.size()];
    return t;
  };
  auto field = [&](char* at, size_t width) {
    // Now and then a field of blanks and tabs only, or nothing but text.
    const std::string bytes = rng() % 6 == 0 ? text(" \t", width)
                                             : text(wide, width);
    std::memset(at, ' ', width);
    std::memcpy(at, bytes.data(), bytes.size());
    if (rng() % 3 == 0) std::rotate(at, at + rng() % width, at + width);
  };
  auto same = [](const PatternDecision& a, const PatternDecision& b) {
    return a.hit == b.hit && a.own_mail == b.own_mail && a.index == b.index &&
           a.call_hit == b.call_hit && a.subject_hit == b.subject_hit;
  };
  int hits = 0, misses = 0;
  for (int round = 0; round < 600; ++round) {
    PatternList* lists[] = {&Receive, &RXSubject, &Exclude, &ExclSubj};
    uint16_t* counts[] = {&ReceiveCount, &RXSubjectCount, &ExcludeCount,
                          &ExclSubjCount};
    // Which pairs of lists have entries, and which fields the call
    // entries look at.
    const int pairs_used = static_cast<int>(rng() % 4);  // bit 0: autofwd
    const std::string prefixes[] = {"<", ">", "@", "", "<>@"};
    const std::string call_fields = prefixes[rng() % 5];
    for (int l = 0; l < 4; ++l) {
      std::vector<std::string> entries;
      const bool used = (pairs_used >> (l / 2)) & 1;
      const size_t n = !used || rng() % 5 == 0 ? 0 : 1 + rng() % kListCapacity;
      for (size_t i = 0; i < n; ++i) {
        // Long plain runs demand many pairs; stars and sets between them.
        // (The three code page letters as the subject has them upper-cased.)
        std::string e =
            text(rng() % 2 ? "AB" : "ABCab*?[] \x41\x8e\x8f\x99", 9);
        if (rng() % 6 == 0) e = "*" + e + "*";
        if (l % 2 == 0 && !call_fields.empty()) {
          e = call_fields[rng() % call_fields.size()] + e;
        }
        entries.push_back(e);
      }
      SetList(*lists[l], *counts[l], entries);
    }
    MyCall = text("AB", 2);
    ExcludeOwn = rng() % 2 == 0;
    for (int k = 0; k < 80; ++k) {
      HeaderRecord h;
      field(h.To, 7);
      field(h.From, 7);
      field(h.AtBbs, 7);
      field(h.Subject, 35);
      ForgetPreparedPatterns();
      ResetCounters();
      const PatternDecision excl = DecideExcluded(h);
      const PatternDecision fwd = DecideAutoFwd(h);
      PreparePatterns();
      ASSERT_TRUE(same(DecideExcluded(h), excl)) << "round " << round;
      ASSERT_TRUE(same(DecideAutoFwd(h), fwd)) << "round " << round;
      (excl.hit || fwd.hit ? hits : misses)++;
    }
  }
  // Both outcomes, many times each.
  EXPECT_GT(hits, 2000);
  EXPECT_GT(misses, 2000);
  ForgetPreparedPatterns();
}

INSTANTIATE_TEST_SUITE_P(BothWays, PatternTestsTest, ::testing::Bool());

// The SSE2 steps of preparing a header against the portable ones that
// every other processor runs, on random buffers of the bytes that matter
// (blanks, tabs, letters of both cases, the lower-case letters above 127
// and any byte).
TEST(HeaderScanTest, Sse2StepsMatchThePortableOnes) {
#if defined(__SSE2__)
  std::mt19937 rng(testing_support::TestSeed("header buffers"));
  const std::string often = " \t\t azAZ`{@[\x84\x86\x94\x8e\x8f\x99\x81\x7f\x80\xff";
  for (int round = 0; round < 20000; ++round) {
    alignas(16) char buf[80];
    for (char& c : buf) {
      c = rng() % 2 ? often[rng() % often.size()] : static_cast<char>(rng());
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(BlankMaskSse2(buf), BlankMaskPortable(buf));
    alignas(16) uint16_t key_sse2[64];
    alignas(16) uint16_t key_portable[64];
    PairKeysSse2(buf, key_sse2);
    PairKeysPortable(buf, key_portable);
    ASSERT_EQ(0, std::memcmp(key_sse2, key_portable, sizeof key_sse2));
    const size_t n = 8 * (1 + rng() % 6);
    alignas(16) char up_sse2[80];
    alignas(16) char up_portable[80];
    std::memcpy(up_sse2, buf, sizeof buf);
    std::memcpy(up_portable, buf, sizeof buf);
    UpperCaseRunSse2(up_sse2, n);
    UpperCaseRunPortable(up_portable, n);
    ASSERT_EQ(std::string(up_sse2, sizeof up_sse2),
              std::string(up_portable, sizeof up_portable))
        << "n = " << n;
  }
#else
  GTEST_SKIP() << "no SSE2 on this processor: the portable steps are the "
                  "ones every other test runs";
#endif
}

}  // namespace
}  // namespace converter
