// The find bar: the search runs in steps posted to the event loop, so that a search of a huge
// log never holds the window's painting or receiving.
#include "app/FindBar.h"

#include <algorithm>

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

#include "vcl/memo/CaseFold.h"

TFindBar::TFindBar(TMemo* memo) : QFrame(memo), memo_(memo) {
  setObjectName(QStringLiteral("FindBar"));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 1, 2, 1);
  layout->setSpacing(3);
  field_ = new QLineEdit(this);
  field_->setPlaceholderText(QStringLiteral("查找"));
  case_ = new QCheckBox(QStringLiteral("区分大小写"), this);
  auto button = [this](Qt::ArrowType arrow, const QString& text, const QString& tip) {
    auto* b = new QToolButton(this);
    if (arrow != Qt::NoArrow) b->setArrowType(arrow);
    if (!text.isEmpty()) b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
  };
  previous_ = button(Qt::UpArrow, {}, QStringLiteral("上一个 (Shift+F3)"));
  next_ = button(Qt::DownArrow, {}, QStringLiteral("下一个 (F3)"));
  status_ = new QLabel(this);
  close_ = button(Qt::NoArrow, QStringLiteral("×"), QStringLiteral("关闭 (Esc)"));
  layout->addWidget(field_, 1);
  layout->addWidget(case_);
  layout->addWidget(previous_);
  layout->addWidget(next_);
  layout->addWidget(status_);
  layout->addWidget(close_);

  connect(field_, &QLineEdit::textEdited, this, [this] { Start(true, true); });
  connect(case_, &QCheckBox::toggled, this, [this] { Start(true, true); });
  connect(previous_, &QToolButton::clicked, this, [this] { FindPrevious(); });
  connect(next_, &QToolButton::clicked, this, [this] { FindNext(); });
  connect(close_, &QToolButton::clicked, this, [this] { Close(); });
  field_->installEventFilter(this);
  memo_->installEventFilter(this);
  SetFocusable(false);

  // Escape from any part of the bar; the text field also closes it on its own key press. Ctrl+F
  // and F3 are the window's.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { Close(); });
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  hide();
}

void TFindBar::SetFocusable(bool focusable) {
  // Closed, the bar takes no part in the window's tab order.
  field_->setFocusPolicy(focusable ? Qt::StrongFocus : Qt::NoFocus);
  for (QWidget* w : std::initializer_list<QWidget*>{case_, previous_, next_, close_})
    w->setFocusPolicy(focusable ? Qt::TabFocus : Qt::NoFocus);
}

void TFindBar::Open() {
  Place();
  SetFocusable(true);
  show();
  raise();
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
}

void TFindBar::Close() {
  ++generation_;
  searching_ = false;
  hide();
  SetFocusable(false);
  memo_->setFocus(Qt::OtherFocusReason);
}

std::string TFindBar::Status() const {
  return status_->text().toStdString();
}

void TFindBar::Place() {
  const QRect area = memo_->viewport()->geometry();
  const int height = sizeHint().height();
  setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
}

bool TFindBar::eventFilter(QObject* watched, QEvent* e) {
  if (watched == memo_) {
    if (e->type() == QEvent::Resize && isVisible()) Place();
    return false;
  }
  if (watched == field_ && e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      Start(!(key->modifiers() & Qt::ShiftModifier), false);
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      Close();
      return true;
    }
  }
  return false;
}

void TFindBar::Start(bool forward, bool incremental) {
  const unsigned generation = ++generation_;
  const std::u16string text = field_->text().toStdU16String();
  if (text.empty()) {
    searching_ = false;
    status_->clear();
    return;
  }
  pattern_ = TSearchPattern(text, case_->isChecked(), QtCaseFold);
  forward_ = forward;
  long long from = memo_->SelLength() > 0 ? memo_->SelStart() : memo_->CaretPosition();
  // The next match starts after the one selected; while typing, the one selected may grow.
  if (forward && !incremental && memo_->SelLength() > 0) ++from;
  search_.Start(memo_->Model(), pattern_, from, forward);
  searching_ = true;
  Continue(generation);
}

void TFindBar::Continue(unsigned generation) {
  if (generation != generation_) return;
  const TSearchState state = search_.Step(kStepBudget);
  if (state == TSearchState::Running) {
    status_->setText(QStringLiteral("正在查找..."));
    // A posted call, not a timer: timers wait while receive events keep the loop busy.
    QMetaObject::invokeMethod(
        this, [this, generation] { Continue(generation); }, Qt::QueuedConnection);
    return;
  }
  searching_ = false;
  if (state == TSearchState::NotFound) {
    status_->setText(QStringLiteral("未找到"));
    return;
  }
  Found(search_.Match());
}

void TFindBar::Found(long long match) {
  memo_->SetSelStart(match);
  memo_->SetSelLength(pattern_.Size());
  // The bar covers the area's last rows: keep the match above it.
  const int rowHeight = std::max(1, QFontMetrics(memo_->font()).lineSpacing());
  const long long covered = (height() + rowHeight - 1) / rowHeight;
  const long long visible = std::max(1, memo_->viewport()->height() / rowHeight);
  const long long row = memo_->Model().RowOf(memo_->CaretPosition());
  auto* bar = memo_->verticalScrollBar();
  if (isVisible() && row >= memo_->TopRow() + visible - covered &&
      row < memo_->TopRow() + visible) {
    bar->setValue(static_cast<int>(std::min<long long>(bar->maximum(), memo_->TopRow() + covered)));
  }
  QString text;
  if (memo_->Length() <= kCountLimit) {
    const TMatchCount count = CountMatches(memo_->Model(), pattern_, match);
    text = QStringLiteral("%1/%2").arg(count.Before + 1).arg(count.Total);
  }
  if (search_.Wrapped()) {
    if (!text.isEmpty()) text += QStringLiteral("，");
    text += forward_ ? QStringLiteral("已回到开头") : QStringLiteral("已回到末尾");
  }
  status_->setText(text);
}
