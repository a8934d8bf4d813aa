// Search in the text model: agreement with a plain search of a copy, matches across block
// boundaries, case folding, wrapping, counting, and text appended while a search runs.
#include "text/TextSearch.h"
#include "vcl/memo/CaseFold.h"

#include <gtest/gtest.h>

#include <random>

#include <QString>

namespace {

std::u16string Folded(std::u16string s) {
  for (auto& c : s)
    c = static_cast<char16_t>(QChar::toCaseFolded(static_cast<char32_t>(c)));
  return s;
}

// The reference: every match start in a copy of the text.
std::vector<long long> AllMatches(std::u16string text, std::u16string pattern, bool cs) {
  if (!cs) {
    text = Folded(text);
    pattern = Folded(pattern);
  }
  std::vector<long long> out;
  if (pattern.empty()) return out;
  for (auto p = text.find(pattern); p != std::u16string::npos; p = text.find(pattern, p + 1))
    out.push_back(static_cast<long long>(p));
  return out;
}

TTextModel ModelOf(std::u16string_view text, std::size_t blockSize) {
  TTextModel model(TTextModel::kMaxCapacity, blockSize);
  // Several appends, so that blocks fill in pieces as they do while receiving.
  for (std::size_t at = 0; at < text.size(); at += 5)
    model.Append(text.substr(at, 5));
  return model;
}

TSearchState RunToEnd(TTextSearch& search, long long budget = 3) {
  while (search.Step(budget) == TSearchState::Running) {
  }
  return search.State();
}

}  // namespace

TEST(TextSearch, FindsWhatAPlainSearchOfACopyFinds) {
  std::mt19937 rng(7);
  const std::u16string alphabet = u"abAB\r\n\u00e4\u00c4";
  for (std::size_t blockSize : {2, 3, 7, 64}) {
    for (int round = 0; round < 40; ++round) {
      std::u16string text;
      const int length = static_cast<int>(rng() % 200);
      for (int i = 0; i < length; ++i)
        text += alphabet[rng() % alphabet.size()];
      std::u16string pattern;
      const int patternLength = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < patternLength; ++i)
        pattern += alphabet[rng() % alphabet.size()];
      const TTextModel model = ModelOf(text, blockSize);
      for (bool cs : {true, false}) {
        const TSearchPattern p(pattern, cs, QtCaseFold);
        const auto expected = AllMatches(text, pattern, cs);
        std::vector<long long> forward;
        for (long long m = p.FindForward(model, 0, model.Length()); m >= 0;
             m = p.FindForward(model, m + 1, model.Length())) {
          forward.push_back(m);
        }
        EXPECT_EQ(forward, expected) << "block " << blockSize << " round " << round;
        std::vector<long long> backward;
        for (long long m = p.FindBackward(model, 0, model.Length()); m >= 0;
             m = p.FindBackward(model, 0, m)) {
          backward.insert(backward.begin(), m);
        }
        EXPECT_EQ(backward, expected) << "block " << blockSize << " round " << round;
        const long long mid = model.Length() / 2;
        const TMatchCount count = CountMatches(model, p, mid);
        EXPECT_EQ(count.Total, static_cast<long long>(expected.size()));
        EXPECT_EQ(count.Before, std::count_if(expected.begin(), expected.end(),
                                              [mid](long long m) { return m < mid; }));
      }
    }
  }
}

TEST(TextSearch, LongRunsUseTheVectorScanAndItsTail) {
  // Long stretches with no candidate, a match right at a block's end and one past every
  // sixteen-unit stride.
  std::u16string text(1000, u'x');
  text.replace(15, 2, u"ab");
  text.replace(511, 2, u"ab");
  text.replace(998, 2, u"ab");
  const TTextModel model = ModelOf(text, 512);
  const TSearchPattern p(u"ab", true, QtCaseFold);
  EXPECT_EQ(p.FindForward(model, 0, 1000), 15);
  EXPECT_EQ(p.FindForward(model, 16, 1000), 511);
  EXPECT_EQ(p.FindForward(model, 512, 1000), 998);
  EXPECT_EQ(p.FindBackward(model, 0, 1000), 998);
  EXPECT_EQ(p.FindBackward(model, 0, 998), 511);
  EXPECT_EQ(p.FindBackward(model, 0, 511), 15);
  EXPECT_EQ(p.FindBackward(model, 0, 15), -1);
}

TEST(TextSearch, CaseFoldingTakesEveryFormOfTheFirstLetter) {
  struct TCase {
    std::u16string Text;
    std::u16string Pattern;
    bool CaseSensitive;
    long long Expected;
  };
  const TCase cases[] = {
      {u"..KILO..", u"kilo", false, 2},
      {u"..KILO..", u"kilo", true, -1},
      {u"..\u212Aelvin", u"kelvin", false, 2},  // the Kelvin sign folds to k
      {u"Stra\u00dfe \u00c4rger", u"\u00e4rger", false, 7},
      {u"\u00c4rger", u"\u00e4rger", true, -1},
      {u"0D  0A", u" 0a", false, 3},
      {u"abc", u"abcd", false, -1},
      {u"", u"a", true, -1},
  };
  for (const auto& c : cases) {
    const TTextModel model = ModelOf(c.Text, 3);
    const TSearchPattern p(c.Pattern, c.CaseSensitive, QtCaseFold);
    EXPECT_EQ(p.FindForward(model, 0, model.Length()), c.Expected)
        << QString::fromStdU16String(c.Pattern).toStdString();
  }
}

TEST(TextSearch, WrapsRoundOnceEachWay) {
  const TTextModel model = ModelOf(u"one two one two", 4);
  const TSearchPattern p(u"one", true, QtCaseFold);
  struct TCase {
    long long From;
    bool Forward;
    long long Match;
    bool Wrapped;
  };
  const TCase cases[] = {
      {1, true, 8, false},
      {9, true, 0, true},
      {8, false, 0, false},
      {0, false, 8, true},
  };
  TTextSearch s;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.From) + (c.Forward ? " forward" : " backward"));
    s.Start(model, p, c.From, c.Forward);
    ASSERT_EQ(RunToEnd(s), TSearchState::Found);
    EXPECT_EQ(s.Match(), c.Match);
    EXPECT_EQ(s.Wrapped(), c.Wrapped);
  }
  // The only match is the one the search starts on.
  const TSearchPattern two(u"one two one", true, QtCaseFold);
  s.Start(model, two, 1, true);
  ASSERT_EQ(RunToEnd(s), TSearchState::Found);
  EXPECT_EQ(s.Match(), 0);
  const TSearchPattern none(u"three", true, QtCaseFold);
  for (bool forward : {true, false}) {
    s.Start(model, none, 5, forward);
    EXPECT_EQ(RunToEnd(s), TSearchState::NotFound);
    EXPECT_EQ(s.Match(), -1);
  }
  s.Start(model, TSearchPattern(u"", true, QtCaseFold), 0, true);
  EXPECT_EQ(s.State(), TSearchState::NotFound);
}

TEST(TextSearch, TextAppendedDuringASearchIsSearchedToo) {
  TTextModel model(TTextModel::kMaxCapacity, 8);
  model.Append(std::u16string(100, u'.'));
  const TSearchPattern p(u"OK", true, QtCaseFold);
  TTextSearch s;
  s.Start(model, p, 50, true);
  ASSERT_EQ(s.Step(10), TSearchState::Running);
  // A match that straddles the old end: its first letter was there before the search began.
  model.Append(u"O");
  ASSERT_EQ(s.Step(10), TSearchState::Running);
  model.Append(u"K...");
  EXPECT_EQ(RunToEnd(s), TSearchState::Found);
  EXPECT_EQ(s.Match(), 100);
  EXPECT_FALSE(s.Wrapped());

  // Appended while the search is going round through the start.
  s.Start(model, TSearchPattern(u"END", true, QtCaseFold), 60, true);
  while (!s.Wrapped())
    ASSERT_EQ(s.Step(7), TSearchState::Running);
  model.Append(u"..END");
  EXPECT_EQ(RunToEnd(s), TSearchState::Found);
  EXPECT_EQ(s.Match(), model.Length() - 3);
}
