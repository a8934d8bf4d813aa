// TTextSaver: UTF-16 blocks to UTF-8 in steps, a surrogate pair split between two blocks kept
// whole.
#include "text/TextSaver.h"

#include <cstdint>

namespace {
bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

// Utf16ToUtf8 appended in place: writing through a pointer into room made once is several
// times faster than growing the string a byte at a time, which matters at 1 G characters.
void AppendUtf8(std::u16string_view text, std::string& out) {
  const std::size_t old = out.size();
  out.resize(old + 3 * text.size());
  char* p = out.data() + old;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    if (cp < 0x80) {
      *p++ = static_cast<char>(cp);
      continue;
    }
    if (cp < 0x800) {
      *p++ = static_cast<char>(0xC0 | (cp >> 6));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        // Four bytes from two code units: within the three a unit has room for.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        *p++ = static_cast<char>(0xF0 | (cp >> 18));
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        continue;
      }
      cp = 0xFFFD;
    }
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}
}  // namespace

TTextSaver::TTextSaver(const TTextModel& model, const std::string& path)
    : model_(model),
      writer_(std::make_unique<TFileWriter>(path, TFileWriter::fmReplace)),
      total_(model.Length()) {}

TTextSaver::~TTextSaver() {
  TFileWriter::Retire(std::move(writer_));
}

bool TTextSaver::Step(long long budget, std::size_t queueLimit) {
  if (const int code = writer_->ErrorCode()) throw EFileError(code);
  if (committing_) return writer_->Idle() && writer_->Committed();
  if (writer_->Queued() > queueLimit) return false;
  const long long end = std::min(total_, done_ + std::max(budget, 1LL));
  utf8_.clear();
  while (done_ < end) {
    std::u16string_view span = model_.SpanFrom(done_);
    if (static_cast<long long>(span.size()) > end - done_) {
      span = span.substr(0, static_cast<std::size_t>(end - done_));
    }
    long long take = static_cast<long long>(span.size());
    // A pair split by the step's end or a block's end is taken whole, from the next span.
    if (IsHighSurrogate(span.back()) && done_ + take < total_) {
      if (take > 1) {
        --take;
        span.remove_suffix(1);
      } else {
        const char16_t pair[2] = {span[0], model_.At(done_ + 1)};
        AppendUtf8(std::u16string_view(pair, 2), utf8_);
        done_ += 2;
        continue;
      }
    }
    AppendUtf8(span, utf8_);
    done_ += take;
  }
  writer_->Write(utf8_);
  if (done_ >= total_) {
    writer_->Commit();
    committing_ = true;
  }
  return false;
}
