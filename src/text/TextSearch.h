// Finding text in the receive area's model in place: no copy of the text, the first code unit
// scanned for across each stored block sixteen at a time, the rest compared where it lies. A
// search runs in steps so that its owner can paint and receive between them.
#pragma once

#include <string>
#include <string_view>

#include "text/TextModel.h"

// Folds one code unit of the Basic Multilingual Plane for a search that ignores case; the
// Unicode tables live with the caller's library.
using TCaseFold = char32_t (*)(char32_t);

// What to look for, prepared once: the pattern (case-folded when the case does not count) and
// every code unit that can stand first in a match.
class TSearchPattern {
 public:
  TSearchPattern() = default;
  TSearchPattern(std::u16string_view text, bool caseSensitive, TCaseFold fold);

  bool Empty() const { return units_.empty(); }
  long long Size() const { return static_cast<long long>(units_.size()); }
  bool CaseSensitive() const { return caseSensitive_; }

  // Does the text hold a match starting at pos?
  bool MatchesAt(const TTextModel& model, long long pos) const;
  // The first match starting in [from, to), or -1.
  long long FindForward(const TTextModel& model, long long from, long long to) const;
  // The last match starting in [from, to), or -1.
  long long FindBackward(const TTextModel& model, long long from, long long to) const;

 private:
  static constexpr int kMaxFirsts = 4;
  char16_t Fold(char16_t c) const;
  bool IsFirst(char16_t c) const;
  // The pattern against text that holds Size() code units, its first one already a match.
  bool EqualsIn(const char16_t* text) const;
  // Where in span the first code unit of a match may stand, from i on (forward) or before i
  // (backward); span.size() or -1 when nowhere.
  std::size_t NextFirst(std::u16string_view span, std::size_t i) const;
  long long PreviousFirst(std::u16string_view span, long long i) const;

  std::u16string units_;
  bool caseSensitive_ = true;
  TCaseFold fold_ = nullptr;
  char16_t firsts_[kMaxFirsts] = {};
  int firstCount_ = 0;
  // More first code units than the vector scan takes: compare each one folded.
  bool foldedFirst_ = false;
};

// Matches starting before pos and in all, counted in one pass over the whole text.
struct TMatchCount {
  long long Before = 0;
  long long Total = 0;
};
TMatchCount CountMatches(const TTextModel& model, const TSearchPattern& pattern, long long pos);

enum class TSearchState { Running, Found, NotFound };

// One search from a position, forward or backward, wrapping around the end once. Forward, text
// appended while the search runs is searched too; backward, text appended before it wraps.
class TTextSearch {
 public:
  // Forward: the first match starting at or after from, else the first one before it.
  // Backward: the last match starting before from, else the last one at or after it.
  void Start(const TTextModel& model, const TSearchPattern& pattern, long long from, bool forward);
  // Looks at about budget more starting positions.
  TSearchState Step(long long budget);
  TSearchState State() const { return state_; }
  long long Match() const { return match_; }
  // The match lies past the end (or, backward, before the start) and the search came round.
  bool Wrapped() const { return wrapped_; }

 private:
  const TTextModel* model_ = nullptr;
  TSearchPattern pattern_;
  bool forward_ = true;
  TSearchState state_ = TSearchState::NotFound;
  long long match_ = -1;
  bool wrapped_ = false;
  long long from_ = 0;
  // The range of starts still to look at in this leg; hi_ < 0 follows the text's length.
  long long lo_ = 0;
  long long hi_ = 0;
  long long pos_ = 0;
  int leg_ = 0;
};
