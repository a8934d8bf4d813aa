// Search over the text model's blocks: a vector scan for the first code unit, then an in-place
// comparison of the rest, across block boundaries where a match straddles one.
#include "text/TextSearch.h"

#include "text/Utf16.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

char16_t TSearchPattern::Fold(char16_t c) const {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c;
  if (IsSurrogate(c)) return c;
  return static_cast<char16_t>(fold_(c));
}

TSearchPattern::TSearchPattern(std::u16string_view text, bool caseSensitive, TCaseFold fold)
    : units_(text), caseSensitive_(caseSensitive), fold_(fold) {
  if (units_.empty()) return;
  if (caseSensitive_) {
    firsts_[0] = units_[0];
    firstCount_ = 1;
    return;
  }
  for (auto& c : units_)
    c = Fold(c);
  // Every code unit that folds to the first one: 'k' is also found as 'K' and the Kelvin sign.
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (Fold(static_cast<char16_t>(c)) != units_[0]) continue;
    if (firstCount_ < kMaxFirsts) {
      firsts_[firstCount_++] = static_cast<char16_t>(c);
    } else {
      foldedFirst_ = true;
    }
  }
}

bool TSearchPattern::IsFirst(char16_t c) const {
  if (foldedFirst_) return Fold(c) == units_[0];
  for (int k = 0; k < firstCount_; ++k) {
    if (c == firsts_[k]) return true;
  }
  return false;
}

std::size_t TSearchPattern::NextFirst(std::u16string_view span, std::size_t i) const {
  const char16_t* d = span.data();
  const std::size_t n = span.size();
#if defined(__SSE2__)
  if (!foldedFirst_) {
    __m128i want[kMaxFirsts];
    for (int k = 0; k < firstCount_; ++k)
      want[k] = _mm_set1_epi16(static_cast<short>(firsts_[k]));
    for (; i + 16 <= n; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 8));
      __m128i ea = _mm_cmpeq_epi16(a, want[0]);
      __m128i eb = _mm_cmpeq_epi16(b, want[0]);
      for (int k = 1; k < firstCount_; ++k) {
        ea = _mm_or_si128(ea, _mm_cmpeq_epi16(a, want[k]));
        eb = _mm_or_si128(eb, _mm_cmpeq_epi16(b, want[k]));
      }
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ea)) |
                            (static_cast<unsigned>(_mm_movemask_epi8(eb)) << 16);
      if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
    }
  }
#endif
  for (; i < n; ++i) {
    if (IsFirst(d[i])) return i;
  }
  return n;
}

long long TSearchPattern::PreviousFirst(std::u16string_view span, long long i) const {
  const char16_t* d = span.data();
#if defined(__SSE2__)
  if (!foldedFirst_) {
    __m128i want[kMaxFirsts];
    for (int k = 0; k < firstCount_; ++k)
      want[k] = _mm_set1_epi16(static_cast<short>(firsts_[k]));
    for (; i >= 8; i -= 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i - 8));
      __m128i ea = _mm_cmpeq_epi16(a, want[0]);
      for (int k = 1; k < firstCount_; ++k)
        ea = _mm_or_si128(ea, _mm_cmpeq_epi16(a, want[k]));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ea));
      if (mask != 0) return i - 8 + (31 - __builtin_clz(mask)) / 2;
    }
  }
#endif
  while (i > 0) {
    --i;
    if (IsFirst(d[i])) return i;
  }
  return -1;
}

bool TSearchPattern::EqualsIn(const char16_t* text) const {
  // The first code unit is known to match.
  if (caseSensitive_) return std::equal(units_.begin() + 1, units_.end(), text + 1);
  for (std::size_t k = 1; k < units_.size(); ++k) {
    if (Fold(text[k]) != units_[k]) return false;
  }
  return true;
}

bool TSearchPattern::MatchesAt(const TTextModel& model, long long pos) const {
  if (units_.empty() || pos < 0 || pos + Size() > model.Length()) return false;
  std::size_t i = 0;
  while (i < units_.size()) {
    const std::u16string_view span = model.SpanFrom(pos + static_cast<long long>(i));
    const std::size_t n = std::min(span.size(), units_.size() - i);
    if (caseSensitive_) {
      if (!std::equal(span.begin(), span.begin() + static_cast<std::ptrdiff_t>(n),
                      units_.begin() + static_cast<std::ptrdiff_t>(i))) {
        return false;
      }
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        if (Fold(span[k]) != units_[i + k]) return false;
      }
    }
    i += n;
  }
  return true;
}

long long TSearchPattern::FindForward(const TTextModel& model, long long from, long long to) const {
  if (units_.empty()) return -1;
  from = std::max(from, 0LL);
  to = std::min(to, model.Length() - Size() + 1);
  long long p = from;
  while (p < to) {
    const std::u16string_view span = model.SpanFrom(p);
    const std::u16string_view view = span.substr(
        0,
        static_cast<std::size_t>(std::min<long long>(static_cast<long long>(span.size()), to - p)));
    for (std::size_t i = NextFirst(view, 0); i < view.size(); i = NextFirst(view, i + 1)) {
      const long long at = p + static_cast<long long>(i);
      if (i + units_.size() <= span.size() ? EqualsIn(span.data() + i) : MatchesAt(model, at)) {
        return at;
      }
    }
    p += static_cast<long long>(view.size());
  }
  return -1;
}

long long TSearchPattern::FindBackward(const TTextModel& model, long long from,
                                       long long to) const {
  if (units_.empty()) return -1;
  from = std::max(from, 0LL);
  to = std::min(to, model.Length() - Size() + 1);
  long long p = to;
  while (p > from) {
    const std::u16string_view span = model.SpanTo(p);
    const long long take = std::min<long long>(static_cast<long long>(span.size()), p - from);
    const std::u16string_view view = span.substr(span.size() - static_cast<std::size_t>(take));
    const long long base = p - take;
    for (long long i = PreviousFirst(view, take); i >= 0; i = PreviousFirst(view, i)) {
      const bool inView = i + Size() <= take;
      if (inView ? EqualsIn(view.data() + i) : MatchesAt(model, base + i)) return base + i;
    }
    p = base;
  }
  return -1;
}

TMatchCount CountMatches(const TTextModel& model, const TSearchPattern& pattern, long long pos) {
  TMatchCount count;
  for (long long m = pattern.FindForward(model, 0, model.Length()); m >= 0;
       m = pattern.FindForward(model, m + 1, model.Length())) {
    ++count.Total;
    if (m < pos) ++count.Before;
  }
  return count;
}

void TTextSearch::Start(const TTextModel& model, const TSearchPattern& pattern, long long from,
                        bool forward) {
  model_ = &model;
  pattern_ = pattern;
  forward_ = forward;
  from_ = std::clamp(from, 0LL, model.Length());
  match_ = -1;
  wrapped_ = false;
  leg_ = 0;
  state_ = pattern.Empty() ? TSearchState::NotFound : TSearchState::Running;
  if (forward_) {
    lo_ = from_;
    hi_ = -1;
    pos_ = lo_;
  } else {
    lo_ = 0;
    hi_ = from_;
    pos_ = hi_;
  }
}

TSearchState TTextSearch::Step(long long budget) {
  if (state_ != TSearchState::Running) return state_;
  budget = std::max(budget, 1LL);
  const TTextModel& model = *model_;
  if (forward_) {
    // Starts up to the last one that leaves room for the pattern, as the text stands now.
    const long long end = hi_ >= 0 ? hi_ : std::max(lo_, model.Length() - pattern_.Size() + 1);
    const long long stop = std::min(end, pos_ + budget);
    const long long m = pattern_.FindForward(model, pos_, stop);
    if (m >= 0) {
      match_ = m;
      return state_ = TSearchState::Found;
    }
    pos_ = stop;
    if (pos_ < end) return state_;
    if (leg_ == 0) {
      // Round to the start; the end of this leg is where the search goes on afterwards, so
      // that text appended meanwhile is searched too.
      leg_ = 1;
      wrapped_ = true;
      lo_ = pos_;
      pos_ = 0;
      hi_ = from_;
    } else if (leg_ == 1) {
      leg_ = 2;
      pos_ = lo_;
      hi_ = -1;
    } else {
      state_ = TSearchState::NotFound;
    }
    return state_;
  }
  const long long stop = std::max(lo_, pos_ - budget);
  const long long m = pattern_.FindBackward(model, stop, pos_);
  if (m >= 0) {
    match_ = m;
    return state_ = TSearchState::Found;
  }
  pos_ = stop;
  if (pos_ > lo_) return state_;
  if (leg_ == 0) {
    leg_ = 1;
    wrapped_ = true;
    lo_ = from_;
    hi_ = model.Length();
    pos_ = hi_;
  } else {
    state_ = TSearchState::NotFound;
  }
  return state_;
}
