// SPDX-License-Identifier: GPL-3.0-or-later
// The error box: when a box opens for an error, and the box itself.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

class QWidget;

// Where an error that reaches the error box came from.
enum class TErrorSource { User, Timer, Port };

// The rules for boxes of errors that come faster than the user closes them: one box at a time,
// the same text never twice at once, other texts queued for their turn, and none inside a wait.
class TErrorBoxes {
 public:
  // Shows one box and returns when the user closed it: the form whose close was asked for
  // meanwhile, if any.
  using TOpenBox = std::function<QWidget*(const std::string& text)>;

  // Shows text through open unless the rules hold it back or put it off. After the user closed
  // a box, the same text from a timer tick opens none for kRepeatQuietTime, so a repeating
  // failure cannot trap the user.
  void Show(const std::string& text, TErrorSource source, const TOpenBox& open) noexcept;
  static constexpr std::chrono::milliseconds kRepeatQuietTime{2000};
  // Forgets which boxes the user closed lately.
  void ForgetClosed() { closedAt_.clear(); }

 private:
  bool boxOpen_ = false;
  std::string openText_;
  std::deque<std::string> pending_;
  // When the user closed the last box of each text.
  std::map<std::string, std::chrono::steady_clock::time_point> closedAt_;
};

// The text with a break opportunity within every run of more than a few dozen characters without
// a space or a path separator (after which lines break by themselves), so that it wraps to any
// width. Copied from the box, such a run holds the invisible break; other text is unchanged.
std::string BreakableText(std::string_view text);

// The box: the caption, a stop icon, the text as plain text wrapped to fit the screen, and OK.
// Returns when the user closed it: the form whose close was asked for meanwhile, if any.
QWidget* RunErrorBox(const std::string& caption, const std::string& text, QWidget* parent);
