// The receive area's find bar: inside the area's frame, over its bottom edge while open, so the
// window's layout does not change. Ctrl+F opens it, Escape closes it and gives the focus back;
// Enter, Shift+Enter, F3 and Shift+F3 find the next and the previous match.
#pragma once

#include <string>

#include <QFrame>

#include "text/TextSearch.h"
#include "vcl/memo/Memo.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

class TFindBar : public QFrame {
 public:
  explicit TFindBar(TMemo* memo);

  void Open();
  void Close();
  void FindNext() { Start(true, false); }
  void FindPrevious() { Start(false, false); }

  QLineEdit* TextField() const { return field_; }
  QCheckBox* CaseBox() const { return case_; }
  std::string Status() const;
  // A long search is going on between events.
  bool Searching() const { return searching_; }

  // Characters up to which the bar counts the matches ("n/m"); above, counting would cost more
  // than the find itself.
  static constexpr long long kCountLimit = 16 << 20;
  // Starting positions looked at per step of a long search: a few milliseconds.
  static constexpr long long kStepBudget = 32 << 20;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // incremental: typing in the field; the match at the selection may grow in place.
  void Start(bool forward, bool incremental);
  void Continue(unsigned generation);
  void Found(long long match);
  void Place();
  void SetFocusable(bool focusable);

  TMemo* memo_;
  QLineEdit* field_;
  QCheckBox* case_;
  QToolButton* previous_;
  QToolButton* next_;
  QLabel* status_;
  QToolButton* close_;
  TSearchPattern pattern_;
  TTextSearch search_;
  bool forward_ = true;
  bool searching_ = false;
  unsigned generation_ = 0;
};
