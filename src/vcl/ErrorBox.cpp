// SPDX-License-Identifier: GPL-3.0-or-later
// The error box's rules and the box itself.
#include "vcl/ErrorBox.h"

#include <algorithm>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include "vcl/InputHold.h"

void TErrorBoxes::Show(const std::string& text, TErrorSource source,
                       const TOpenBox& open) noexcept {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(closedAt_,
                [now](const auto& entry) { return now - entry.second >= kRepeatQuietTime; });
  // The user just closed this box: a tick that fails the same way again does not bring it back.
  if (source == TErrorSource::Timer && closedAt_.count(text)) return;
  // While a box is open, the same error again adds nothing; another waits for its turn.
  if (boxOpen_) {
    if (text != openText_ && std::find(pending_.begin(), pending_.end(), text) == pending_.end()) {
      pending_.push_back(text);
    }
    return;
  }
  // No box opens inside a wait: it comes once the wait is over.
  if (const TInputHold* hold = TInputHold::Find(); hold && hold->Waiting()) {
    try {
      TInputHold::Get().AfterWait(QCoreApplication::instance(),
                                  [this, text, source, open] { Show(text, source, open); });
    } catch (...) {
    }
    return;
  }
  boxOpen_ = true;
  openText_ = text;
  QPointer<QWidget> closeAsked;
  for (;;) {
    try {
      closeAsked = open(openText_);
    } catch (...) {
    }
    closedAt_[openText_] = std::chrono::steady_clock::now();
    if (closeAsked || pending_.empty()) break;
    openText_ = pending_.front();
    pending_.pop_front();
  }
  boxOpen_ = false;
  openText_.clear();
  if (closeAsked) {
    pending_.clear();
    // The form's close asked for under the box: it closes now that the box has.
    QWidget* form = closeAsked;
    try {
      TInputHold::Get().AfterWait(form, [form] { form->close(); });
    } catch (...) {
    }
  }
}

namespace {
// U+200B, a break opportunity that shows nothing.
constexpr std::string_view kZeroWidthSpace = "\xE2\x80\x8B";
constexpr int kLongestRun = 32;
}  // namespace

std::string BreakableText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  int run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out += static_cast<char>(c);
    // Continuation bytes of UTF-8 belong to the character before them.
    if ((c & 0xC0) == 0x80) continue;
    const bool lastOfCharacter =
        i + 1 == text.size() || (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80;
    if (c == ' ' || c == '\n' || c == '\t') {
      run = 0;
    } else if (c == '/' || c == '\\') {
      run = 0;  // lines break after a path separator by themselves
    } else if (++run >= kLongestRun) {
      if (lastOfCharacter && i + 1 < text.size()) {
        out += kZeroWidthSpace;
        run = 0;
      }
    }
  }
  return out;
}

QWidget* RunErrorBox(const std::string& caption, const std::string& text, QWidget* parent) {
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), QString(),
                  QMessageBox::Ok, parent);
  // The text may hold a file's name or a device's words: shown as written, never as markup.
  box.setTextFormat(Qt::PlainText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // A long path has no place to break: the box would grow wider than the screen.
  box.setText(QString::fromStdString(BreakableText(text)));
  return TInputHold::Get().RunBox(box);
}
