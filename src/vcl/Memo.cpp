// TMemo: a view over TTextModel that lays out and paints only the rows on screen, repaints at
// the screen's refresh rate while text streams in, and follows the end only while the user is
// there.
#include "vcl/Memo.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>
#include <QTimer>

#include "vcl/SysUtils.h"
#include "vcl/TextModel.h"
#include "vcl/Utf8Decoder.h"

namespace {

// Blank pixels kept on each side of the text. VisibleRows, WrapWidth, PositionAt, CaretRect and
// Paint each add or subtract it, so they must share this one value or a click would land beside
// the character drawn there.
constexpr int kMargin = 2;
// Deleting more than this many characters at once (a clear of the log) is not kept for undo:
// the undo history would otherwise hold a second copy of the log.
constexpr std::size_t kUndoTextLimit = 1 << 22;
// Characters re-wrapped per step after a font or width change: a few milliseconds' work.
constexpr long long kWrapStep = 1 << 22;
// Word look-ups scan at most this far, so a run without spaces costs a bounded time.
constexpr long long kWordScanLimit = 4096;

// Tab, CR and LF count as controls here too, since they lie below 0x20. Halves of surrogate pairs
// lie far above the range and are never taken for one.
bool IsControl(char16_t c) {
  return c < 0x20 || c == 0x7F;
}

// A control character shows as a box with its code in hex, drawn over an em space that holds its
// place in the row. Fonts rarely have the Unicode control pictures, and a missing glyph would
// show every control byte alike; the text keeps the bytes.
char16_t DisplayChar(char16_t c) {
  // One UTF-16 unit is replaced by exactly one unit, so an index into a row's layout is also an
  // offset from the row's start in the model. XOf, PositionAtX and PaintControls rely on that.
  return IsControl(c) ? u'\u2003' : c;
}

// QString copies the characters, so the view may point into a temporary that dies after the call.
QString ToQString(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

std::u16string ToU16(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                        static_cast<std::size_t>(s.size()));
}

// Looks at a single UTF-16 unit. A surrogate half is neither letter nor number, so a character
// beyond U+FFFF separates words.
bool IsWordChar(char16_t c) {
  return c == u'_' || QChar(c).isLetterOrNumber();
}

// Tells text to insert from the text that command keys carry: Ctrl+A may come with the character
// 0x01 and an arrow key with none. One control character anywhere rejects the whole string.
bool IsTypedText(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  }
  return true;
}

// Rows here are rows on screen after wrapping, not the lines between line breaks, so RowEnd on a
// long wrapped line stops at the edge of the view.
enum class TMove {
  NextChar,
  PreviousChar,
  NextWord,
  PreviousWord,
  NextRow,
  PreviousRow,
  RowStart,
  RowEnd,
  NextPage,
  PreviousPage,
  Start,
  End
};

// Pairs the key that moves the caret with the key that selects while moving the same way. Both
// then run through Move and differ only in its select argument.
struct TKeyMove {
  QKeySequence::StandardKey Move;
  QKeySequence::StandardKey Select;
  TMove Kind;
};

// Read twice: event() claims these keys from the window's shortcuts and keyPressEvent carries them
// out, so a move added here works in both places. The first matching entry wins.
constexpr TKeyMove kKeyMoves[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, TMove::NextChar},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, TMove::PreviousChar},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, TMove::NextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, TMove::PreviousWord},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, TMove::NextRow},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, TMove::PreviousRow},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, TMove::RowStart},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, TMove::RowEnd},
    {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, TMove::RowStart},
    {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, TMove::RowEnd},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, TMove::NextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, TMove::PreviousPage},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, TMove::Start},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, TMove::End},
};

}  // namespace

// The memo's whole state and behaviour. Positions are offsets in UTF-16 units into model_, from 0
// to its Length(), and a position equal to the length is the place behind the last character. Code
// that changes the text must drop the affected entries of layouts_, bring the scroll range up to
// date and keep caret_ and anchor_ within the new length.
struct TMemo::TImpl {
  TImpl(TMemo* memo, long long capacity) : q_(memo), model_(capacity) {}

  TMemo* q_;
  TTextModel model_;
  TUtf8Decoder decoder_;
  // The moving end of the selection; it may lie before or after anchor_. Code that needs the range
  // in order uses SelectionStart and SelectionEnd.
  long long caret_ = 0;
  // The end of the selection that stays put. Equal to caret_ means nothing is selected, so a plain
  // move has to set both.
  long long anchor_ = 0;
  bool wordWrap_ = true;
  bool readOnly_ = false;
  TScrollStyle scrollStyle_ = ssNone;
  // The view shows the last row: appends keep it there while the caret is at the end.
  bool viewPinned_ = true;
  // Where the caret stayed when text arrived while the user had scrolled away from the end; the
  // user scrolling back to the end with the caret untouched resumes following.
  long long parked_ = -1;
  // Set when an append did not fit. Received text is then dropped without a further error until an
  // edit, an undo or redo erases something or SetText replaces the text, so a running stream
  // raises the error once and not for each chunk.
  bool full_ = false;
  // True while the code itself changes the scroll bar's range or value. The valueChanged handler
  // then leaves ScrolledByUser out, which would otherwise take the change for the user leaving the
  // end.
  bool guard_ = false;
  int rowHeight_ = 1;
  // The x that moves by row or page aim for, in the row's own coordinates. It keeps the column
  // when the caret passes through a shorter row; a negative value means none is set.
  qreal goalX_ = -1;
  // Width in pixels of the widest row drawn by the latest Paint; paintEvent derives the horizontal
  // scroll range from it.
  int contentWidth_ = 0;
  bool caretOn_ = true;
  bool dragging_ = false;
  QPoint dragPoint_;
  QTimer blink_;
  QTimer refresh_;
  QElapsedTimer sinceRefresh_;
  QTimer dragScroll_;
  // Valid from a double click until the triple click that uses it up; mousePressEvent checks its
  // age to tell a third click from a new first one.
  QElapsedTimer sinceDoubleClick_;
  QPoint doubleClickPoint_;
  // Where the text appended since the last Refresh begins, or -1 when there is none. It lets
  // Refresh announce many chunks to accessibility clients as one insertion.
  long long insertedFrom_ = -1;
  // The text at the top of the view when a re-wrap began, and whether its next step is posted.
  long long wrapTopPos_ = 0;
  bool wrapPosted_ = false;
  QString preedit_;
  int preeditCursor_ = 0;
  // Shaped rows by row number, filled on demand, hence mutable for the const methods. The key is a
  // row number and not a text position, so any change that shifts rows makes entries stale. A
  // pointer got from RowLayout dies when the map is cleared.
  mutable std::unordered_map<long long, std::unique_ptr<QTextLayout>> layouts_;

  // One replacement: at Pos, Removed gave way to Inserted. Undo erases Inserted and puts Removed
  // back, redo does the reverse, so the same record moves between the two stacks unchanged.
  struct TEdit {
    long long Pos;
    std::u16string Removed;
    std::u16string Inserted;
  };
  std::vector<TEdit> undo_;
  std::vector<TEdit> redo_;

  long long SelectionStart() const { return std::min(caret_, anchor_); }
  long long SelectionEnd() const { return std::max(caret_, anchor_); }
  bool HasSelection() const { return caret_ != anchor_; }

  int VisibleRows() const {
    // Counts whole rows only and never returns less than 1, so paging still moves in a very low
    // window. With a height of 100 and rows of 16 pixels it is (100 - 4) / 16 = 6.
    return std::max(1, (q_->viewport()->height() - 2 * kMargin) / std::max(rowHeight_, 1));
  }
  // The vertical scroll bar counts rows, not pixels: its value is the number of the first row
  // shown, even while the bar itself is hidden.
  long long Top() const { return q_->verticalScrollBar()->value(); }

  void UpdateMetrics() {
    const QFontMetrics fm(q_->font());
    rowHeight_ = std::max(1, fm.lineSpacing());
  }

  // Gives the model the width of a character in 64ths of a pixel, so that fractions add up over a
  // row: 7.3 pixels become 467. The function holds its own copy of the metrics, so a font change
  // takes effect only once Relayout passes a new one.
  TAdvanceFunction Advance() const {
    const QFontMetricsF fm(q_->font());
    return [fm](char32_t cp) {
      // Measures the em space drawn in place of a control character, so that the model wraps by
      // the widths that appear on screen.
      const QString s = cp < 0x10000 ? QString(QChar(DisplayChar(static_cast<char16_t>(cp))))
                                     : QString::fromUcs4(&cp, 1);
      return qRound(fm.horizontalAdvance(s) * 64);
    };
  }

  int WrapWidth() const {
    if (!wordWrap_) return 0;
    // In the same 64ths as Advance; 0 stands for no wrapping, which is why the width is kept to at
    // least one pixel. A viewport 805 pixels wide gives (805 - 4 - 1) * 64 = 51200.
    return std::max(1, q_->viewport()->width() - 2 * kMargin - 1) * 64;
  }

  // Re-wraps when the width or the font changed, keeping the top row's text in view. A large
  // text re-wraps in steps between other events; its old rows serve until then.
  void Relayout(bool force) {
    const int width = WrapWidth();
    // A resize that changes only the height leaves the wrap width alone and ends here. A font
    // change has to pass force, because the width may be the same while the characters are not.
    if (!force && width == model_.WrapWidth() && !model_.Wrapping()) return;
    // Remembered as a text position, since row numbers change with the width. While a re-wrap is
    // under way the earlier position is kept, so a window dragged through many widths still
    // returns to the text it started from.
    if (!model_.Wrapping()) wrapTopPos_ = model_.RowStart(std::min(Top(), model_.RowCount() - 1));
    model_.BeginWrap(width, Advance());
    layouts_.clear();
    // If a step is already posted, it goes on with the new width when it arrives. Running another
    // here would start a second chain of steps.
    if (!wrapPosted_) ContinueRelayout();
  }

  void ContinueRelayout() {
    wrapPosted_ = false;
    // An edit may have finished the re-wrap through FinishRelayout after this step was posted;
    // then nothing is left to do.
    if (!model_.Wrapping()) return;
    if (model_.ContinueWrap(kWrapStep)) {
      RelayoutDone();
      return;
    }
    // A posted call, not a timer: timers wait while receive events keep the loop busy.
    wrapPosted_ = true;
    QMetaObject::invokeMethod(
        q_, [this] { ContinueRelayout(); }, Qt::QueuedConnection);
  }

  // Before an edit, which needs the rows at the new width.
  void FinishRelayout() {
    if (!model_.Wrapping()) return;
    // A step as large as the greatest capacity takes in the whole text, so the re-wrap completes
    // in this one call.
    model_.ContinueWrap(TTextModel::kMaxCapacity);
    RelayoutDone();
  }

  void RelayoutDone() {
    layouts_.clear();
    UpdateScrollRange();
    // The scroll below belongs to the re-wrap, not to the user. Unguarded, it would change
    // viewPinned_ and could move a parked caret.
    guard_ = true;
    if (viewPinned_) {
      q_->verticalScrollBar()->setValue(q_->verticalScrollBar()->maximum());
    } else {
      q_->verticalScrollBar()->setValue(static_cast<int>(model_.RowOf(wrapTopPos_)));
    }
    guard_ = false;
    q_->viewport()->update();
  }

  void UpdateScrollRange() {
    // Callers may already hold the guard, so the former value is restored rather than false being
    // set.
    const bool wasGuarded = guard_;
    guard_ = true;
    const int visible = VisibleRows();
    auto* bar = q_->verticalScrollBar();
    // The largest value puts the last row at the bottom of the view: 100 rows with 30 visible give
    // a range of 0 to 70. Text that fits leaves only 0, which is top and end at once.
    bar->setRange(0, static_cast<int>(std::max<long long>(0, model_.RowCount() - visible)));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
    guard_ = wasGuarded;
  }

  QTextLayout* RowLayout(long long row) const {
    // The look-up already inserts an empty entry, which counts towards the size checked below.
    auto& slot = layouts_[row];
    if (slot) return slot.get();
    // Bounds the memory spent on shaped rows. Clearing destroys the entry slot refers to, so the
    // function starts again instead of using slot; the second call finds a map with a single
    // entry.
    if (layouts_.size() > 1024) {
      layouts_.clear();
      return RowLayout(row);
    }
    const long long start = model_.RowStart(row);
    std::u16string text = model_.Range(start, model_.RowTextEnd(row) - start);
    for (auto& c : text)
      c = DisplayChar(c);
    slot = std::make_unique<QTextLayout>(ToQString(text), q_->font(), q_->viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    slot->setTextOption(option);
    slot->setCacheEnabled(true);
    slot->beginLayout();
    QTextLine line = slot->createLine();
    if (line.isValid()) {
      // Far wider than any row: the model has already decided where rows break, and the layout
      // must not break them a second time.
      line.setLineWidth(1e7);
      line.setPosition(QPointF(0, 0));
    }
    slot->endLayout();
    return slot.get();
  }

  // The last caret position on a row: before the line break, or, on a row that wraps, before
  // the row's last character (a caret at the next row's start shows there).
  long long RowCaretEnd(long long row) const {
    // A row "abc" with CR LF starting at 0 has its text end at 3 and its row end at 5, so the
    // caret may stand at 3. A wrapped row of 80 plain characters has both ends at 80; there the
    // last place is 79, because 80 is the start of the next row.
    const long long textEnd = model_.RowTextEnd(row);
    if (row + 1 >= model_.RowCount() || textEnd < model_.RowEnd(row)) return textEnd;
    return std::max(model_.RowStart(row), model_.PreviousPosition(textEnd));
  }

  // Gives x relative to the row's start, without margin or horizontal scrolling; CaretRect adds
  // both.
  qreal XOf(long long pos) const {
    const long long row = model_.RowOf(pos);
    QTextLayout* layout = RowLayout(row);
    if (layout->lineCount() == 0) return 0;
    return layout->lineAt(0).cursorToX(static_cast<int>(pos - model_.RowStart(row)));
  }

  long long PositionAtX(long long row, qreal x) const {
    // Clamping the row lets callers pass any row number: a point above the text finds the first
    // row, a point below it the last.
    row = std::clamp<long long>(row, 0, model_.RowCount() - 1);
    QTextLayout* layout = RowLayout(row);
    long long pos = model_.RowStart(row);
    if (layout->lineCount() > 0) pos += layout->lineAt(0).xToCursor(x);
    // A point to the right of a wrapped row would otherwise yield the start of the next row, and
    // the caret would jump down a row.
    return std::min(pos, RowCaretEnd(row));
  }

  qreal HorizontalOffset() const {
    return q_->horizontalScrollBar()->isVisible() ? q_->horizontalScrollBar()->value() : 0;
  }

  long long PositionAt(QPoint p) const {
    const int y = p.y() - kMargin;
    // Rounds towards minus infinity, so that points above the view count as rows before the top.
    // With rows of 16 pixels, y from -16 to -1 gives -1 and y = -17 gives -2; plain division would
    // turn -15 into 0, the top row itself.
    const long long row = Top() + (y < 0 ? -1 - (-y - 1) / rowHeight_ : y / rowHeight_);
    return PositionAtX(row, p.x() - kMargin + HorizontalOffset());
  }

  // In viewport coordinates, one pixel wide. A position scrolled out of view yields a rectangle
  // outside the viewport, which a drag below or an accessibility client may well ask for.
  QRect CaretRect(long long pos) const {
    const long long row = model_.RowOf(pos);
    const int y = kMargin + static_cast<int>(row - Top()) * rowHeight_;
    const int x = kMargin + qRound(XOf(pos) - HorizontalOffset());
    return QRect(x, y, 1, rowHeight_);
  }

  void RestartBlink() {
    caretOn_ = true;
    // The flash time covers a full cycle of caret on and off, so the timer runs at half of it:
    // 1000 ms give a change each 500 ms. A time of zero or less asks for a caret that does not
    // blink, and the timer stays off.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0 && q_->hasFocus()) {
      blink_.start(flash / 2);
    } else {
      blink_.stop();
    }
  }

  void EnsureVisible(long long pos) {
    const long long row = model_.RowOf(pos);
    auto* bar = q_->verticalScrollBar();
    // Comes before any setValue, which Qt clamps to the current range: after an insertion the old
    // range could end short of the new caret row.
    UpdateScrollRange();
    if (row < Top()) {
      bar->setValue(static_cast<int>(row));
    } else if (row >= Top() + VisibleRows()) {
      // Scrolls just far enough to make the row the last visible one. With 30 rows visible and the
      // top at 10, row 45 gives a top of 45 - 30 + 1 = 16.
      bar->setValue(static_cast<int>(row - VisibleRows() + 1));
    }
  }

  void NotifyCaret() {
    if (!QAccessible::isActive()) return;
    if (HasSelection()) {
      QAccessibleTextSelectionEvent event(q_, static_cast<int>(SelectionStart()),
                                          static_cast<int>(SelectionEnd()));
      event.setCursorPosition(static_cast<int>(caret_));
      QAccessible::updateAccessibility(&event);
    } else {
      QAccessibleTextCursorEvent event(q_, static_cast<int>(caret_));
      QAccessible::updateAccessibility(&event);
    }
  }

  // After the user moved the caret or changed the text.
  void AfterUserMove() {
    // Reset before EnsureVisible, which may move the scroll bar and so call ScrolledByUser; that
    // would take a caret standing at the parked place for an untouched one and carry it to the end
    // of the text.
    parked_ = -1;
    EnsureVisible(caret_);
    viewPinned_ = q_->verticalScrollBar()->value() == q_->verticalScrollBar()->maximum();
    RestartBlink();
    q_->viewport()->update();
    q_->updateMicroFocus();
    NotifyCaret();
  }

  void SetCaret(long long pos, bool select) {
    // Out-of-range positions are clamped here, so the public setters and accessibility calls may
    // pass any number. With select the anchor stays where it is and the selection stretches to the
    // new caret.
    caret_ = std::clamp(pos, 0LL, model_.Length());
    if (!select) anchor_ = caret_;
    AfterUserMove();
  }

  // Judges the character before pos, so it returns pos itself when no word ends or runs on there.
  // WordEnd judges the character at pos, and together the two enclose the word around a position.
  long long WordStart(long long pos) const {
    const long long limit = std::max(0LL, pos - kWordScanLimit);
    while (pos > limit && IsWordChar(model_.At(pos - 1)))
      --pos;
    return pos;
  }
  long long WordEnd(long long pos) const {
    const long long limit = std::min(model_.Length(), pos + kWordScanLimit);
    while (pos < limit && IsWordChar(model_.At(pos)))
      ++pos;
    return pos;
  }

  long long NextWord(long long pos) const {
    const long long limit = std::min(model_.Length(), pos + kWordScanLimit);
    // First leaves the word the caret is in, then skips the gap, and so stops where the next word
    // begins: in "foo  bar" it goes from 1 over 3 to 5.
    if (pos < limit && IsWordChar(model_.At(pos))) pos = WordEnd(pos);
    while (pos < limit && !IsWordChar(model_.At(pos)))
      pos = model_.NextPosition(pos);
    return pos;
  }
  long long PreviousWord(long long pos) const {
    const long long limit = std::max(0LL, pos - kWordScanLimit);
    // The mirror of NextWord skips the gap first and the word after it: in "foo  bar" it goes from
    // 5 back to 3 and then to 0.
    while (pos > limit && !IsWordChar(model_.At(pos - 1)))
      pos = model_.PreviousPosition(pos);
    return WordStart(pos);
  }

  // The logical line (between line breaks) around pos.
  std::pair<long long, long long> LineAround(long long pos) const {
    long long row = model_.RowOf(pos);
    while (row > 0) {
      // The row above belongs to the same line unless a line break stands directly before this
      // row's start.
      const char16_t before = model_.At(model_.RowStart(row) - 1);
      if (before == u'\n' || before == u'\r') break;
      --row;
    }
    long long last = model_.RowOf(pos);
    // A row whose text end equals its row end has no line break and runs on in the next row. The
    // range returned reaches to RowEnd, so it takes in the line break that closes the line.
    while (last + 1 < model_.RowCount() && model_.RowTextEnd(last) == model_.RowEnd(last))
      ++last;
    return {model_.RowStart(row), model_.RowEnd(last)};
  }

  void Move(TMove kind, bool select) {
    long long pos = caret_;
    const bool vertical = kind == TMove::NextRow || kind == TMove::PreviousRow ||
                          kind == TMove::NextPage || kind == TMove::PreviousPage;
    // Taken once at the first of several vertical moves and kept for the rest, so passing a short
    // row does not pull the caret to the left for good. A horizontal move clears it.
    if (vertical && goalX_ < 0) goalX_ = XOf(caret_);
    if (!vertical) goalX_ = -1;
    const long long row = model_.RowOf(caret_);
    switch (kind) {
      case TMove::NextChar:
        // With a selection and no Shift, the key only drops the selection and puts the caret at
        // its end; PreviousChar goes to its start in the same way.
        pos = HasSelection() && !select ? SelectionEnd() : model_.NextPosition(caret_);
        break;
      case TMove::PreviousChar:
        pos = HasSelection() && !select ? SelectionStart() : model_.PreviousPosition(caret_);
        break;
      case TMove::NextWord:
        pos = NextWord(caret_);
        break;
      case TMove::PreviousWord:
        pos = PreviousWord(caret_);
        break;
      case TMove::NextRow:
        // On the last row the key goes to the end of the text, and PreviousRow on the first row
        // goes to its start, so repeated presses reach either end.
        pos = row + 1 < model_.RowCount() ? PositionAtX(row + 1, goalX_) : model_.Length();
        break;
      case TMove::PreviousRow:
        pos = row > 0 ? PositionAtX(row - 1, goalX_) : 0;
        break;
      case TMove::RowStart:
        pos = model_.RowStart(row);
        break;
      case TMove::RowEnd:
        pos = RowCaretEnd(row);
        break;
      case TMove::NextPage:
      case TMove::PreviousPage: {
        const int page = VisibleRows();
        const int step = kind == TMove::NextPage ? page : -page;
        const long long target = row + step;
        if (target >= model_.RowCount()) {
          pos = model_.Length();
        } else if (target < 0) {
          pos = 0;
        } else {
          pos = PositionAtX(target, goalX_);
        }
        auto* bar = q_->verticalScrollBar();
        // Scrolls by the same number of rows as the caret moves, which keeps the caret at about
        // the same height in the view. SetCaret below still scrolls further if the row is not
        // visible.
        bar->setValue(bar->value() + step);
        break;
      }
      case TMove::Start:
        pos = 0;
        break;
      case TMove::End:
        pos = model_.Length();
        break;
    }
    const qreal keepGoal = goalX_;
    SetCaret(pos, select);
    goalX_ = keepGoal;
  }

  void PushUndo(long long pos, std::u16string removed, std::u16string inserted) {
    // A new edit changes the text that the undone edits were recorded against, so their positions
    // no longer fit.
    redo_.clear();
    if (removed.size() > kUndoTextLimit || inserted.size() > kUndoTextLimit) {
      // The large edit itself goes unrecorded, so older records would be applied to a text they do
      // not describe; the whole history has to go with it.
      undo_.clear();
      return;
    }
    // Typing one character after another at the same place is one undo step.
    if (!undo_.empty() && removed.empty() && inserted.size() == 1 && inserted != u" ") {
      // Typing "a" at 10 and then "b" at 11 joins, because 10 + 1 == 11, and leaves one record
      // "ab". A space neither joins nor is joined to, so "ab cd" makes three steps: "ab", the
      // space and "cd". Text of more than one unit, such as a paste or the CR LF of Enter, always
      // makes a step of its own.
      TEdit& last = undo_.back();
      if (last.Removed.empty() && last.Pos + static_cast<long long>(last.Inserted.size()) == pos &&
          !last.Inserted.empty() && last.Inserted.back() != u' ' && last.Inserted.size() < 256) {
        last.Inserted += inserted;
        return;
      }
    }
    undo_.push_back({pos, std::move(removed), std::move(inserted)});
  }

  // Replaces [pos, pos + count) by text as the user's edit; returns the text taken.
  std::u16string ApplyEdit(long long pos, long long count, std::u16string_view text) {
    FinishRelayout();
    // A clear of a large log is neither copied for undo nor kept twice in memory.
    const bool keepRemoved =
        static_cast<std::size_t>(count) <= kUndoTextLimit || QAccessible::isActive();
    // Has to be read before Erase. An empty string here means either that nothing was removed or
    // that the copy was left out; keepRemoved tells the two apart further down.
    std::u16string removed = keepRemoved ? model_.Range(pos, count) : std::u16string();
    if (count > 0) {
      model_.Erase(pos, count);
      full_ = false;
    }
    const long long taken = model_.Insert(pos, text);
    // A full model may take only the beginning of the text. Keeping just that part makes undo
    // erase what really went in, and lets the caller place the caret behind it.
    std::u16string inserted(text.substr(0, static_cast<std::size_t>(taken)));
    layouts_.clear();
    if (!keepRemoved || removed.size() > kUndoTextLimit) {
      undo_.clear();
      redo_.clear();
    }
    // Clients hear of the removal before the insertion, in the order in which the text changed.
    // This is also why a large removed text is copied after all while accessibility is active.
    if (QAccessible::isActive()) {
      if (!removed.empty()) {
        QAccessibleTextRemoveEvent event(q_, static_cast<int>(pos), ToQString(removed));
        QAccessible::updateAccessibility(&event);
      }
      if (!inserted.empty()) {
        QAccessibleTextInsertEvent event(q_, static_cast<int>(pos), ToQString(inserted));
        QAccessible::updateAccessibility(&event);
      }
    }
    if (keepRemoved) PushUndo(pos, std::move(removed), inserted);
    return inserted;
  }

  void ReplaceSelection(std::u16string_view text) {
    // User edits such as typing, pasting, cutting, deleting and input method commits come through
    // here, so this one check keeps them out of a read-only memo. AppendReceived and SetText do
    // not pass it.
    if (readOnly_) return;
    if (!HasSelection() && text.empty()) return;
    const long long pos = SelectionStart();
    const std::u16string inserted = ApplyEdit(pos, SelectionEnd() - pos, text);
    caret_ = anchor_ = pos + static_cast<long long>(inserted.size());
    goalX_ = -1;
    UpdateScrollRange();
    AfterUserMove();
  }

  void DeleteChar(bool forward) {
    if (readOnly_) return;
    // An existing selection is deleted as it is. Otherwise the caret steps over one character and
    // leaves the anchor behind, which selects that character for ReplaceSelection. At an end where
    // the caret cannot move, nothing is selected and nothing happens.
    if (!HasSelection()) {
      if (forward) {
        caret_ = model_.NextPosition(caret_);
      } else {
        caret_ = model_.PreviousPosition(caret_);
      }
    }
    ReplaceSelection(u"");
  }

  void UndoRedo(bool isUndo) {
    auto& from = isUndo ? undo_ : redo_;
    auto& to = isUndo ? redo_ : undo_;
    if (readOnly_ || from.empty()) return;
    FinishRelayout();
    TEdit edit = std::move(from.back());
    from.pop_back();
    // References into edit, so edit may be moved to the other stack only after the model has been
    // changed.
    const std::u16string& remove = isUndo ? edit.Inserted : edit.Removed;
    const std::u16string& insert = isUndo ? edit.Removed : edit.Inserted;
    model_.Erase(edit.Pos, static_cast<long long>(remove.size()));
    if (!remove.empty()) full_ = false;
    const long long taken = model_.Insert(edit.Pos, insert);
    layouts_.clear();
    caret_ = anchor_ = edit.Pos + taken;
    to.push_back(std::move(edit));
    UpdateScrollRange();
    AfterUserMove();
  }

  void AppendReceived(std::u16string_view text) {
    if (text.empty() || full_) return;
    const long long oldLength = model_.Length();
    const long long oldRows = model_.RowCount();
    // Decided before the append, since afterwards the old end is no longer the length. A selection
    // that reaches the end does not count: moving its caret would alter what the user has
    // selected.
    const bool atEnd = caret_ == anchor_ && caret_ == oldLength;
    const long long taken = model_.Append(text);
    if (atEnd && viewPinned_) {
      caret_ = anchor_ = model_.Length();
    } else if (atEnd && parked_ < 0) {
      parked_ = caret_;
    }
    // Rows before the old last two are as they were.
    for (auto it = layouts_.begin(); it != layouts_.end();) {
      it = it->first >= oldRows - 2 ? layouts_.erase(it) : std::next(it);
    }
    if (insertedFrom_ < 0) insertedFrom_ = oldLength;
    // Qt's GLib event loop runs timers only when idle after the first, so a stream of receive
    // events could hold the timer off: refresh from the append itself once a frame is due.
    if (sinceRefresh_.isValid() && sinceRefresh_.elapsed() >= refresh_.interval()) {
      refresh_.stop();
      Refresh();
    } else if (!refresh_.isActive()) {
      refresh_.start();
    }
    if (taken < static_cast<long long>(text.size())) {
      // Raised last, after the part that fitted is in the model and its repaint is arranged, so
      // the user sees that text as well as the error.
      full_ = true;
      throw Exception("Receive area is full");
    }
  }

  // The coalesced update after appends: one per frame, whatever the number of chunks.
  void Refresh() {
    sinceRefresh_.start();
    UpdateScrollRange();
    auto* bar = q_->verticalScrollBar();
    guard_ = true;
    // Follows the end only when the view was there and the caret is there too. With the caret
    // elsewhere the range grows while the value stays, so the line below finds the view no longer
    // at the end and unpins it.
    if (viewPinned_ && caret_ == anchor_ && caret_ == model_.Length())
      bar->setValue(bar->maximum());
    guard_ = false;
    viewPinned_ = bar->value() == bar->maximum();
    q_->viewport()->update();
    if (insertedFrom_ >= 0 && QAccessible::isActive()) {
      QAccessibleTextInsertEvent event(
          q_, static_cast<int>(insertedFrom_),
          ToQString(model_.Range(insertedFrom_, model_.Length() - insertedFrom_)));
      QAccessible::updateAccessibility(&event);
    }
    insertedFrom_ = -1;
  }

  void ScrolledByUser() {
    auto* bar = q_->verticalScrollBar();
    // Reached by each change of the scroll bar made without guard_, including the scrolling that
    // EnsureVisible does for a caret move.
    viewPinned_ = bar->value() == bar->maximum();
    if (viewPinned_ && parked_ >= 0 && caret_ == parked_ && anchor_ == caret_) {
      caret_ = anchor_ = model_.Length();
    }
    if (viewPinned_) parked_ = -1;
    q_->viewport()->update();
  }

  void SetClipboard(QClipboard::Mode mode) const {
    // An empty selection leaves the clipboard as it is, so a mere click does not wipe what was
    // copied before.
    if (!HasSelection()) return;
    if (mode == QClipboard::Selection && !QGuiApplication::clipboard()->supportsSelection()) return;
    QGuiApplication::clipboard()->setText(
        ToQString(model_.Range(SelectionStart(), SelectionEnd() - SelectionStart())), mode);
  }

  void Paste(QClipboard::Mode mode) {
    if (readOnly_) return;
    const QString text = QGuiApplication::clipboard()->text(mode);
    if (!text.isEmpty()) ReplaceSelection(ToU16(text));
  }

  void PaintControls(QPainter& painter, const QTextLine& line, long long start, long long end,
                     QPointF origin, long long selStart, long long selEnd) const {
    // Read afresh from the model, because the row's layout holds em spaces where the control
    // characters were.
    const std::u16string text = model_.Range(start, end - start);
    if (std::none_of(text.begin(), text.end(), IsControl)) return;
    QFont small = q_->font();
    // At 10 points the code is drawn at 7, and never below 4. A font whose size was set in pixels
    // reports -1 points and so ends at 4 too.
    small.setPointSizeF(std::max(4.0, small.pointSizeF() * 0.7));
    painter.save();
    painter.setFont(small);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!IsControl(text[i])) continue;
      const int at = static_cast<int>(i);
      // The layout has one unit for each unit of the model, so the same index finds the em space
      // that reserves this box's place.
      const qreal x0 = line.cursorToX(at);
      const qreal x1 = line.cursorToX(at + 1);
      const QRectF box(origin.x() + x0 + 1, origin.y() + 2, std::max(2.0, x1 - x0 - 2),
                       rowHeight_ - 4);
      const long long pos = start + at;
      const bool selected = pos >= selStart && pos < selEnd;
      painter.setPen(selected ? q_->palette().highlightedText().color()
                              : q_->palette().text().color());
      painter.drawRect(box);
      painter.drawText(box, Qt::AlignCenter,
                       QString::asprintf("%02X", static_cast<unsigned>(text[i])));
    }
    painter.restore();
  }

  void Paint(QPainter& painter, const QRect& clip) {
    painter.fillRect(clip, q_->palette().base());
    painter.setPen(q_->palette().text().color());
    const long long top = Top();
    // VisibleRows leaves out a row cut off at the bottom, so a little more is allowed for here;
    // the check against the clip below ends the loop in time.
    const long long rows = std::min(model_.RowCount(), top + VisibleRows() + 2);
    const long long selStart = SelectionStart();
    const long long selEnd = SelectionEnd();
    const qreal dx = kMargin - HorizontalOffset();
    QTextCharFormat selectedFormat;
    selectedFormat.setBackground(q_->palette().highlight());
    selectedFormat.setForeground(q_->palette().highlightedText());
    const long long caretRow = model_.RowOf(caret_);
    int widest = 0;
    for (long long row = top; row < rows; ++row) {
      const int y = kMargin + static_cast<int>(row - top) * rowHeight_;
      if (y > clip.bottom()) break;
      QTextLayout* layout = RowLayout(row);
      const long long start = model_.RowStart(row);
      const long long textEnd = model_.RowTextEnd(row);
      QList<QTextLayout::FormatRange> selection;
      // Compared with RowEnd and not with the text end, so a row of which only the line break is
      // selected still gets in and shows its block.
      if (selStart < model_.RowEnd(row) && selEnd > start) {
        const long long from = std::max(selStart, start) - start;
        const long long to = std::min(selEnd, textEnd) - start;
        if (to > from) {
          selection.append({static_cast<int>(from), static_cast<int>(to - from), selectedFormat});
        }
        if (selEnd > textEnd && textEnd < model_.RowEnd(row) && layout->lineCount() > 0) {
          // A selected line break shows as a small block after the row's text.
          const qreal x = layout->lineAt(0).naturalTextWidth();
          painter.fillRect(QRectF(dx + x, y, rowHeight_ / 3.0, rowHeight_),
                           q_->palette().highlight());
        }
      }
      layout->draw(&painter, QPointF(dx, y), selection);
      if (layout->lineCount() > 0) {
        PaintControls(painter, layout->lineAt(0), start, textEnd, QPointF(dx, y), selStart, selEnd);
      }
      if (layout->lineCount() > 0) {
        widest = std::max(widest, qCeil(layout->lineAt(0).naturalTextWidth()));
      }
      if (row == caretRow && layout->lineCount() > 0) {
        const qreal x = layout->lineAt(0).cursorToX(static_cast<int>(caret_ - start));
        // Text still being composed is not in the model. It is painted over the row from the caret
        // on, on a filled background that hides the characters beneath, and the row's own layout
        // stays as it is.
        if (!preedit_.isEmpty()) {
          QTextLayout pre(preedit_, q_->font());
          pre.beginLayout();
          QTextLine line = pre.createLine();
          line.setLineWidth(1e7);
          pre.endLayout();
          painter.fillRect(QRectF(dx + x, y, line.naturalTextWidth(), rowHeight_),
                           q_->palette().base());
          QTextCharFormat underline;
          underline.setFontUnderline(true);
          pre.draw(&painter, QPointF(dx + x, y),
                   {{0, static_cast<int>(preedit_.size()), underline}});
          if (q_->hasFocus()) {
            const qreal px = line.cursorToX(preeditCursor_);
            painter.fillRect(QRectF(dx + x + px, y, 1, rowHeight_), q_->palette().text());
          }
        } else if (q_->hasFocus() && caretOn_) {
          painter.fillRect(QRectF(dx + x, y, 1, rowHeight_), q_->palette().text());
        }
      }
    }
    contentWidth_ = widest;
  }
};

// Lets screen readers read the memo by ranges. It holds no text or selection of its own: each call
// goes through the widget to the memo's TImpl, and changes to the selection use SetCaret, so the
// view scrolls and repaints as it does for the user. Offsets are the model's UTF-16 positions
// narrowed to int.
class TMemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TMemoAccessible(TMemo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // Clients find the text interface only through this cast; without it they would see a plain
    // widget.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.multiLine = true;
    s.editable = !Memo()->ReadOnly();
    s.readOnly = Memo()->ReadOnly();
    s.selectableText = true;
    s.focusable = true;
    return s;
  }

  QString text(QAccessible::Text t) const override {
    // The value is the text only while it is small; readers use the text interface for ranges.
    if (t == QAccessible::Value) {
      return Model().Length() <= (1 << 16) ? ToQString(Model().Text()) : QString();
    }
    return QAccessibleWidget::text(t);
  }

  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index == 0 && D().HasSelection()) {
      *start = static_cast<int>(D().SelectionStart());
      *end = static_cast<int>(D().SelectionEnd());
    }
  }
  int selectionCount() const override { return D().HasSelection() ? 1 : 0; }
  // The memo has a single selection, so adding one replaces the one that is there.
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) Memo()->ClearSelection();
  }
  void setSelection(int index, int start, int end) override {
    if (index != 0) return;
    auto& d = D();
    // The anchor is set first, because SetCaret with select keeps it and then clamps the end,
    // scrolls and notifies for both.
    d.anchor_ = std::clamp<long long>(start, 0, d.model_.Length());
    d.SetCaret(end, true);
  }
  int cursorPosition() const override { return static_cast<int>(D().caret_); }
  void setCursorPosition(int position) override { D().SetCaret(position, false); }

  QString text(int start, int end) const override {
    const long long s = std::clamp<long long>(start, 0, Model().Length());
    // Clamped from s upwards, so a reversed range gives empty text and not a negative count.
    const long long e = std::clamp<long long>(end, s, Model().Length());
    return ToQString(Model().Range(s, e - s));
  }

  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                       int* end) const override {
    const auto [s, e] = Unit(offset, type);
    *start = static_cast<int>(s);
    *end = static_cast<int>(e);
    return text(*start, *end);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                           int* end) const override {
    const auto [s, e] = Unit(offset, type);
    if (s <= 0) {
      *start = *end = 0;
      return {};
    }
    // The unit that holds the character just before the current one. In "foo bar", offset 5 lies
    // in the word from 4 to 7, so the text before it is the unit at 3, the space.
    return textAtOffset(static_cast<int>(s - 1), type, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                          int* end) const override {
    const auto [s, e] = Unit(offset, type);
    if (e >= Model().Length()) {
      *start = *end = static_cast<int>(Model().Length());
      return {};
    }
    return textAtOffset(static_cast<int>(e), type, start, end);
  }

  int characterCount() const override { return static_cast<int>(Model().Length()); }

  QRect characterRect(int offset) const override {
    const auto& d = D();
    const long long pos = std::clamp<long long>(offset, 0, Model().Length());
    QRect r = d.CaretRect(pos);
    const long long next = Model().NextPosition(pos);
    // The width reaches to the next character's left edge, which only makes sense on the same row.
    // At a row's end or at the end of the text the rectangle keeps the caret's width of one pixel.
    if (next > pos && Model().RowOf(next) == Model().RowOf(pos)) {
      r.setRight(d.CaretRect(next).left());
    }
    return QRect(Memo()->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    return static_cast<int>(D().PositionAt(Memo()->viewport()->mapFromGlobal(point)));
  }
  void scrollToSubstring(int start, int) override { D().EnsureVisible(start); }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

 private:
  TMemo* Memo() const { return static_cast<TMemo*>(widget()); }
  TMemo::TImpl& D() const { return *Memo()->impl_; }
  const TTextModel& Model() const { return D().model_; }

  std::pair<long long, long long> Unit(int offset, QAccessible::TextBoundaryType type) const {
    const auto& m = Model();
    const long long pos = std::clamp<long long>(offset, 0, m.Length());
    switch (type) {
      case QAccessible::CharBoundary:
        return {pos, m.NextPosition(pos)};
      case QAccessible::WordBoundary: {
        // The text between words forms a unit of its own, so stepping by words covers each
        // character. Both directions stop after kWordScanLimit, so a very long run is returned in
        // pieces.
        if (pos < m.Length() && IsWordChar(m.At(pos)))
          return {D().WordStart(pos), D().WordEnd(pos)};
        long long s = pos;
        long long e = pos;
        while (s > 0 && pos - s < kWordScanLimit && !IsWordChar(m.At(s - 1)))
          --s;
        while (e < m.Length() && e - pos < kWordScanLimit && !IsWordChar(m.At(e)))
          ++e;
        return {s, e};
      }
      case QAccessible::SentenceBoundary:
      case QAccessible::LineBoundary: {
        // A line for a screen reader is a row on screen, and a sentence is treated the same way; a
        // paragraph is the whole line between line breaks.
        const long long row = m.RowOf(pos);
        return {m.RowStart(row), m.RowEnd(row)};
      }
      case QAccessible::ParagraphBoundary:
        return D().LineAround(pos);
      case QAccessible::NoBoundary:
        return {0, m.Length()};
    }
    return {pos, pos};
  }
};

namespace {

QAccessibleInterface* MemoAccessibleFactory(const QString& key, QObject* object) {
  // The key is the class name that Qt asks for. Returning null for other names leaves those
  // objects to other factories.
  if (key == QLatin1String("TMemo")) {
    if (auto* memo = qobject_cast<TMemo*>(object)) return new TMemoAccessible(memo);
  }
  return nullptr;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : TMemo(parent, TTextModel::DefaultCapacity()) {}

TMemo::TMemo(QWidget* parent, long long capacity)
    : QAbstractScrollArea(parent), impl_(std::make_unique<TImpl>(this, capacity)) {
  // A static local runs its initialiser once, however many memos are made, so the factory is not
  // installed again for each.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(MemoAccessibleFactory);
    return true;
  }();
  (void)factoryInstalled;
  auto& d = *impl_;
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  // Paint fills the area it redraws with the base colour itself, so Qt need not fill it first.
  viewport()->setAutoFillBackground(false);
  // Comes before the first SetWrap, because WrapWidth depends on the viewport and the scroll bar
  // policies decide how much room that has.
  SetScrollBars(ssNone);
  d.UpdateMetrics();
  d.model_.SetWrap(d.WrapWidth(), d.Advance());

  const QScreen* screen = QGuiApplication::primaryScreen();
  const qreal hz = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
  d.refresh_.setSingleShot(true);
  // Milliseconds for one frame: 60 Hz give 17, 144 Hz give 7. A screen that is missing or reports
  // a rate of 1 or less counts as 60 Hz.
  d.refresh_.setInterval(std::max(1, qRound(1000.0 / hz)));
  connect(&d.refresh_, &QTimer::timeout, this, [this] { impl_->Refresh(); });
  connect(&d.blink_, &QTimer::timeout, this, [this] {
    impl_->caretOn_ = !impl_->caretOn_;
    // Repaints only the caret's surroundings, one pixel wider on each side, instead of the whole
    // view at each blink.
    viewport()->update(impl_->CaretRect(impl_->caret_).adjusted(-1, 0, 1, 0));
  });
  d.dragScroll_.setInterval(50);
  // A mouse held still outside the view sends no move events, so this timer goes on scrolling one
  // row per tick, 20 rows a second, and draws the caret along to the last known point. It stops
  // itself once that point is back inside.
  connect(&d.dragScroll_, &QTimer::timeout, this, [this] {
    auto& d = *impl_;
    auto* bar = verticalScrollBar();
    if (d.dragPoint_.y() < 0) {
      bar->setValue(bar->value() - 1);
    } else if (d.dragPoint_.y() > viewport()->height()) {
      bar->setValue(bar->value() + 1);
    } else {
      d.dragScroll_.stop();
      return;
    }
    d.caret_ = d.PositionAt(d.dragPoint_);
    viewport()->update();
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (!impl_->guard_) impl_->ScrolledByUser();
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { viewport()->update(); });
}

// Defined here because unique_ptr must see the complete TImpl to delete it.
TMemo::~TMemo() = default;

std::string TMemo::Text() const {
  return Utf16ToUtf8(impl_->model_.Text());
}

void TMemo::SetText(std::string_view utf8) {
  auto& d = *impl_;
  const std::u16string text = Utf8ToUtf16(TextUpToZero(utf8));
  // Setting the same text again changes nothing, so caret, selection, scroll position and undo
  // history survive it.
  if (text == d.model_.Text()) return;
  d.model_.Clear();
  d.full_ = false;
  d.undo_.clear();
  d.redo_.clear();
  d.layouts_.clear();
  const long long taken = d.model_.Append(text);
  d.caret_ = d.anchor_ = 0;
  d.parked_ = -1;
  d.UpdateScrollRange();
  d.guard_ = true;
  verticalScrollBar()->setValue(0);
  d.guard_ = false;
  // Text that fits in the view has its top and end at the same value and counts as pinned. After a
  // clear the caret at 0 is at the end as well, so the view follows new text from the start.
  d.viewPinned_ = verticalScrollBar()->value() == verticalScrollBar()->maximum();
  viewport()->update();
  if (taken < static_cast<long long>(text.size())) {
    d.full_ = true;
    // Thrown once the memo is consistent again: the part that fitted stays and is shown.
    throw Exception("Receive area is full");
  }
}

long long TMemo::Length() const {
  return impl_->model_.Length();
}
long long TMemo::Capacity() const {
  return impl_->model_.Capacity();
}

void TMemo::AppendBytes(std::string_view bytes) {
  auto& d = *impl_;
  const std::string_view shown = TextUpToZero(bytes);
  std::u16string text;
  d.decoder_.Decode(shown, text);
  // Bytes behind the cut never reach the decoder, so what it may still hold must not be joined to
  // the next chunk.
  if (shown.size() < bytes.size()) d.decoder_.Reset();
  d.AppendReceived(text);
}

void TMemo::AppendText(std::string_view utf8) {
  // This text is complete in itself and does not continue the byte stream, so an unfinished
  // character left by AppendBytes is dropped first.
  impl_->decoder_.Reset();
  impl_->AppendReceived(Utf8ToUtf16(TextUpToZero(utf8)));
}

void TMemo::ResetDecoder() {
  impl_->decoder_.Reset();
}

bool TMemo::WordWrap() const {
  return impl_->wordWrap_;
}

void TMemo::SetWordWrap(bool wrap) {
  if (impl_->wordWrap_ == wrap) return;
  impl_->wordWrap_ = wrap;
  // Applied again after the flag has changed, because a horizontal bar is granted only without
  // wrapping. It also comes before Relayout, since a bar that appears or goes changes the
  // viewport.
  SetScrollBars(impl_->scrollStyle_);
  impl_->Relayout(true);
  viewport()->update();
}

TScrollStyle TMemo::ScrollBars() const {
  return impl_->scrollStyle_;
}

void TMemo::SetScrollBars(TScrollStyle style) {
  // Kept as asked for, even when wrapping suppresses the horizontal bar, so switching the wrapping
  // off later brings the bar back.
  impl_->scrollStyle_ = style;
  const bool vertical = style == ssVertical || style == ssBoth;
  const bool horizontal = (style == ssHorizontal || style == ssBoth) && !impl_->wordWrap_;
  setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

bool TMemo::ReadOnly() const {
  return impl_->readOnly_;
}
void TMemo::SetReadOnly(bool readOnly) {
  impl_->readOnly_ = readOnly;
}

long long TMemo::SelStart() const {
  return impl_->SelectionStart();
}
long long TMemo::SelLength() const {
  return impl_->SelectionEnd() - impl_->SelectionStart();
}
long long TMemo::CaretPosition() const {
  return impl_->caret_;
}

void TMemo::SetSelStart(long long pos) {
  impl_->SetCaret(pos, false);
}

void TMemo::SetSelLength(long long length) {
  auto& d = *impl_;
  // The length counts from the start of the present selection, whichever way it was made: 10 to 15
  // with a length of 3 becomes 10 to 13. A negative length counts as 0, and SetCaret limits the
  // end to the text.
  d.anchor_ = d.SelectionStart();
  d.SetCaret(d.anchor_ + std::max(length, 0LL), true);
}

std::string TMemo::SelText() const {
  const auto& d = *impl_;
  return Utf16ToUtf8(d.model_.Range(d.SelectionStart(), d.SelectionEnd() - d.SelectionStart()));
}

void TMemo::SelectAll() {
  auto& d = *impl_;
  d.anchor_ = 0;
  d.caret_ = d.model_.Length();
  d.AfterUserMove();
}

void TMemo::ClearSelection() {
  impl_->SetCaret(impl_->caret_, false);
}

void TMemo::CopyToClipboard() {
  impl_->SetClipboard(QClipboard::Clipboard);
}

void TMemo::CutToClipboard() {
  // Checked before copying, so that a cut which cannot delete anything leaves the clipboard alone
  // too.
  if (impl_->readOnly_ || !impl_->HasSelection()) return;
  impl_->SetClipboard(QClipboard::Clipboard);
  impl_->ReplaceSelection(u"");
}

void TMemo::PasteFromClipboard() {
  impl_->Paste(QClipboard::Clipboard);
}

bool TMemo::CanUndo() const {
  return !impl_->readOnly_ && !impl_->undo_.empty();
}
bool TMemo::CanRedo() const {
  return !impl_->readOnly_ && !impl_->redo_.empty();
}
void TMemo::Undo() {
  impl_->UndoRedo(true);
}
void TMemo::Redo() {
  impl_->UndoRedo(false);
}

void TMemo::Clear() {
  // Goes through SetText, so the undo history is dropped and a clear cannot be undone.
  SetText({});
}

long long TMemo::RowCount() const {
  return impl_->model_.RowCount();
}
long long TMemo::TopRow() const {
  return impl_->Top();
}
bool TMemo::Wrapping() const {
  return impl_->model_.Wrapping();
}

bool TMemo::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride) {
    // Editing keys belong to the memo, not to the window's shortcuts.
    auto* ke = static_cast<QKeyEvent*>(e);
    // Shift and the keypad flag still go with ordinary typing, so they are masked out; any other
    // modifier makes the key a possible shortcut of the window.
    const auto mods = ke->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    bool ours = ke == QKeySequence::Copy || ke == QKeySequence::SelectAll ||
                ke == QKeySequence::Cut || ke == QKeySequence::Paste || ke == QKeySequence::Undo ||
                ke == QKeySequence::Redo || ke == QKeySequence::Delete ||
                ke->key() == Qt::Key_Backspace ||
                (mods == Qt::NoModifier && IsTypedText(ke->text()));
    for (const auto& m : kKeyMoves)
      ours = ours || ke == m.Move || ke == m.Select;
    if (ours) {
      // Accepting the override makes Qt send the key to the memo as a normal key press instead of
      // triggering a shortcut.
      e->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(e);
}

void TMemo::paintEvent(QPaintEvent* e) {
  QPainter painter(viewport());
  impl_->Paint(painter, e->rect());
  auto* hbar = horizontalScrollBar();
  if (hbar->isVisible()) {
    // Set after painting, because the widths are known only for rows that have been laid out. A
    // widest row of 900 pixels in a viewport of 800 gives a range of 0 to 900 + 4 - 800 = 104.
    hbar->setRange(0, std::max(0, impl_->contentWidth_ + 2 * kMargin - viewport()->width()));
    hbar->setPageStep(viewport()->width());
  }
}

void TMemo::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  auto& d = *impl_;
  d.Relayout(false);
  // Needed even when Relayout had nothing to do: a new height changes the number of visible rows
  // and with it the largest scroll value.
  d.UpdateScrollRange();
  if (d.viewPinned_) {
    d.guard_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    d.guard_ = false;
  }
}

void TMemo::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange) {
    // The row height comes first, since Relayout may finish at once and then computes the scroll
    // range from it.
    impl_->UpdateMetrics();
    impl_->Relayout(true);
    viewport()->update();
  } else if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) {
    viewport()->update();
  }
}

void TMemo::keyPressEvent(QKeyEvent* e) {
  auto& d = *impl_;
  if (e == QKeySequence::SelectAll) {
    SelectAll();
  } else if (e == QKeySequence::Copy) {
    CopyToClipboard();
  } else if (e == QKeySequence::Cut) {
    CutToClipboard();
  } else if (e == QKeySequence::Paste) {
    PasteFromClipboard();
  } else if (e == QKeySequence::Undo) {
    Undo();
  } else if (e == QKeySequence::Redo) {
    Redo();
  } else if (e == QKeySequence::DeleteStartOfWord && !d.HasSelection()) {
    d.caret_ = d.PreviousWord(d.caret_);
    d.ReplaceSelection(u"");
  } else if (e == QKeySequence::DeleteEndOfWord && !d.HasSelection()) {
    d.caret_ = d.NextWord(d.caret_);
    d.ReplaceSelection(u"");
  } else if (e->key() == Qt::Key_Backspace) {
    // This branch looks at the key alone, so it has to stand behind the deletion of a word, which
    // Ctrl+Backspace asks for. With a selection that branch is passed over, and the selection is
    // deleted here.
    d.DeleteChar(false);
  } else if (e == QKeySequence::Delete) {
    d.DeleteChar(true);
  } else if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
             !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    d.ReplaceSelection(u"\r\n");
  } else {
    for (const auto& m : kKeyMoves) {
      if (e == m.Move || e == m.Select) {
        d.Move(m.Kind, e == m.Select);
        return;
      }
    }
    // AltGr may arrive as Ctrl and Alt together, so that pair is allowed when the key carries
    // printable text. Ctrl or Alt alone is a command and is handed on to the parent by ignore().
    const auto mods = e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if ((mods == Qt::NoModifier || mods == (Qt::ControlModifier | Qt::AltModifier)) &&
        IsTypedText(e->text()) && !d.readOnly_) {
      d.ReplaceSelection(ToU16(e->text()));
    } else {
      e->ignore();
    }
  }
}

void TMemo::mousePressEvent(QMouseEvent* e) {
  auto& d = *impl_;
  const QPoint p = e->position().toPoint();
  if (e->button() == Qt::LeftButton) {
    // A third press, soon after a double click and close to it, selects the whole line with its
    // line break. The timer is invalidated so that a fourth press counts as an ordinary click.
    if (d.sinceDoubleClick_.isValid() &&
        d.sinceDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (p - d.doubleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
      const auto [start, end] = d.LineAround(d.PositionAt(p));
      d.sinceDoubleClick_.invalidate();
      d.anchor_ = start;
      d.SetCaret(end, true);
      d.SetClipboard(QClipboard::Selection);
      return;
    }
    d.goalX_ = -1;
    d.dragging_ = true;
    d.SetCaret(d.PositionAt(p), e->modifiers() & Qt::ShiftModifier);
  } else if (e->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
    // Returns before the caret moves, so a middle click on a read-only memo leaves the selection
    // alone.
    if (d.readOnly_) return;
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
    d.SetCaret(d.PositionAt(p), false);
    if (!text.isEmpty()) d.ReplaceSelection(ToU16(text));
  }
}

void TMemo::mouseMoveEvent(QMouseEvent* e) {
  auto& d = *impl_;
  if (!d.dragging_ || !(e->buttons() & Qt::LeftButton)) return;
  d.dragPoint_ = e->position().toPoint();
  const long long pos = d.PositionAt(d.dragPoint_);
  if (d.dragPoint_.y() < 0 || d.dragPoint_.y() > viewport()->height()) {
    if (!d.dragScroll_.isActive()) d.dragScroll_.start();
    // Set directly because SetCaret would scroll straight to the caret's row; outside the view the
    // pace is left to dragScroll_. What is skipped here is made up by AfterUserMove when the
    // button is released.
    d.caret_ = pos;
    viewport()->update();
  } else if (pos != d.caret_) {
    d.SetCaret(pos, true);
  }
}

void TMemo::mouseReleaseEvent(QMouseEvent* e) {
  auto& d = *impl_;
  if (e->button() == Qt::LeftButton && d.dragging_) {
    d.dragging_ = false;
    d.dragScroll_.stop();
    d.AfterUserMove();
    d.SetClipboard(QClipboard::Selection);
  }
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* e) {
  auto& d = *impl_;
  if (e->button() != Qt::LeftButton) {
    // Qt turns the second of two quick presses into a double click. Passing it on makes two fast
    // middle clicks paste twice.
    mousePressEvent(e);
    return;
  }
  const QPoint p = e->position().toPoint();
  const long long pos = d.PositionAt(p);
  long long start = pos;
  long long end = pos;
  // The word under the position comes first, then a word ending there: in "foo bar" position 3 is
  // the space, but the character before it belongs to "foo", so 0 to 3 is selected. With no word
  // on either side one character is taken.
  if (pos < d.model_.Length() && IsWordChar(d.model_.At(pos))) {
    start = d.WordStart(pos);
    end = d.WordEnd(pos);
  } else if (pos > 0 && IsWordChar(d.model_.At(pos - 1))) {
    start = d.WordStart(pos);
    end = pos;
  } else {
    end = d.model_.NextPosition(pos);
  }
  d.sinceDoubleClick_.start();
  d.doubleClickPoint_ = p;
  d.dragging_ = false;
  d.anchor_ = start;
  d.SetCaret(end, true);
  d.SetClipboard(QClipboard::Selection);
}

void TMemo::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  impl_->RestartBlink();
  viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  // Paint draws the caret only with the focus, so the timer would have nothing to show.
  impl_->blink_.stop();
  viewport()->update();
}

void TMemo::contextMenuEvent(QContextMenuEvent* e) {
  auto& d = *impl_;
  QMenu menu(this);
  const bool editable = !d.readOnly_;
  const bool selected = d.HasSelection();
  // What the entries allow is worked out once, as the menu opens; the actions themselves check
  // again for a read-only memo.
  const bool pasteable = !QGuiApplication::clipboard()->text().isEmpty();
  auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled, auto action) {
    QAction* a = menu.addAction(QString::fromUtf8(text), this, action);
    a->setShortcut(key);
    a->setEnabled(enabled);
    // Names the action by its text without the mnemonic mark, so "Cu&t" can be found as "Cut".
    a->setObjectName(QString::fromUtf8(text).remove(QLatin1Char('&')));
  };
  add("&Undo", QKeySequence::Undo, CanUndo(), [this] { Undo(); });
  add("&Redo", QKeySequence::Redo, CanRedo(), [this] { Redo(); });
  menu.addSeparator();
  add("Cu&t", QKeySequence::Cut, editable && selected, [this] { CutToClipboard(); });
  add("&Copy", QKeySequence::Copy, selected, [this] { CopyToClipboard(); });
  add("&Paste", QKeySequence::Paste, editable && pasteable, [this] { PasteFromClipboard(); });
  add("Delete", QKeySequence::Delete, editable && selected,
      [this] { impl_->ReplaceSelection(u""); });
  menu.addSeparator();
  add("Select &All", QKeySequence::SelectAll, d.model_.Length() > 0, [this] { SelectAll(); });
  menu.exec(e->globalPos());
}

void TMemo::inputMethodEvent(QInputMethodEvent* e) {
  auto& d = *impl_;
  if (d.readOnly_) {
    e->ignore();
    return;
  }
  if (!e->commitString().isEmpty() || e->replacementLength() != 0) {
    // The input method may ask to replace text near the caret, given relative to it: caret 20,
    // start -3 and length 3 select 17 to 20, which the commit then overwrites. An existing
    // selection takes precedence and is replaced instead.
    if (e->replacementLength() != 0 && !d.HasSelection()) {
      const long long from =
          std::clamp<long long>(d.caret_ + e->replacementStart(), 0, d.model_.Length());
      d.anchor_ = from;
      d.caret_ = std::min(d.model_.Length(), from + e->replacementLength());
    }
    d.ReplaceSelection(ToU16(e->commitString()));
  }
  // Kept beside the model, so unfinished input never enters the text or the undo history. An empty
  // string ends the composition.
  d.preedit_ = e->preeditString();
  d.preeditCursor_ = static_cast<int>(d.preedit_.size());
  for (const auto& a : e->attributes()) {
    if (a.type == QInputMethodEvent::Cursor) d.preeditCursor_ = a.start;
  }
  viewport()->update();
  updateMicroFocus();
  e->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
  const auto& d = *impl_;
  // The surrounding text is the caret's row: enough for input methods, cheap on a huge log.
  const long long row = d.model_.RowOf(d.caret_);
  // Caret, anchor and surrounding text are all given relative to this row start and must stay so
  // together: a caret at 1003 in a row that starts at 1000 is reported as 3.
  const long long rowStart = d.model_.RowStart(row);
  switch (query) {
    case Qt::ImEnabled:
      return !d.readOnly_;
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle:
      // CaretRect is in viewport coordinates while the input method expects those of the widget,
      // hence the shift.
      return d.CaretRect(query == Qt::ImAnchorRectangle ? d.anchor_ : d.caret_)
          .translated(viewport()->pos());
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition:
      return static_cast<int>(d.caret_ - rowStart);
    case Qt::ImAnchorPosition:
      // The anchor may lie in another row, outside the text reported; it is brought to the nearest
      // end of the caret's row.
      return static_cast<int>(std::clamp(d.anchor_, rowStart, d.model_.RowEnd(row)) - rowStart);
    case Qt::ImSurroundingText:
      return ToQString(d.model_.Range(rowStart, d.model_.RowEnd(row) - rowStart));
    case Qt::ImCurrentSelection:
      return d.SelectionEnd() - d.SelectionStart() <= (1 << 16)
                 ? ToQString(
                       d.model_.Range(d.SelectionStart(), d.SelectionEnd() - d.SelectionStart()))
                 : QString();
    case Qt::ImHints:
      return static_cast<int>(Qt::ImhMultiLine);
    case Qt::ImMaximumTextLength:
      return QVariant();
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void TMemo::scrollContentsBy(int, int) {
  // Rows are drawn at places computed from the scroll bar's value, so there are no pixels to shift
  // and a repaint does the scrolling.
  viewport()->update();
}
