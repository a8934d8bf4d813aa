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

constexpr int kMargin = 2;
// Deleting more than this many characters at once (a clear of the log) is not kept for undo:
// the undo history would otherwise hold a second copy of the log.
constexpr std::size_t kUndoTextLimit = 1 << 22;
// Word look-ups scan at most this far, so a run without spaces costs a bounded time.
constexpr long long kWordScanLimit = 4096;

char16_t DisplayChar(char16_t c) {
  // Control characters show as the Unicode control pictures; the text keeps the bytes.
  if (c < 0x20)
    return static_cast<char16_t>(0x2400 + c);
  if (c == 0x7F)
    return 0x2421;
  return c;
}

QString ToQString(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

std::u16string ToU16(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                        static_cast<std::size_t>(s.size()));
}

bool IsWordChar(char16_t c) {
  return c == u'_' || QChar(c).isLetterOrNumber();
}

bool IsTypedText(const QString& text) {
  if (text.isEmpty())
    return false;
  for (QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      return false;
  }
  return true;
}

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

struct TKeyMove {
  QKeySequence::StandardKey move;
  QKeySequence::StandardKey select;
  TMove kind;
};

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

struct TMemo::TImpl {
  TImpl(TMemo* memo, long long capacity) : q(memo), model(capacity) {}

  TMemo* q;
  TTextModel model;
  TUtf8Decoder decoder;
  long long caret = 0;
  long long anchor = 0;
  bool wordWrap = true;
  bool readOnly = false;
  TScrollStyle scrollStyle = ssNone;
  // The view shows the last row: appends keep it there while the caret is at the end.
  bool viewPinned = true;
  // Where the caret stayed when text arrived while the user had scrolled away from the end; the
  // user scrolling back to the end with the caret untouched resumes following.
  long long parked = -1;
  bool full = false;
  bool guard = false;
  int rowHeight = 1;
  int ascent = 0;
  qreal goalX = -1;
  int contentWidth = 0;
  bool caretOn = true;
  bool dragging = false;
  QPoint dragPoint;
  QTimer blink;
  QTimer refresh;
  QTimer dragScroll;
  QElapsedTimer sinceDoubleClick;
  QPoint doubleClickPoint;
  long long insertedFrom = -1;
  QString preedit;
  int preeditCursor = 0;
  mutable std::unordered_map<long long, std::unique_ptr<QTextLayout>> layouts;

  struct TEdit {
    long long pos;
    std::u16string removed;
    std::u16string inserted;
  };
  std::vector<TEdit> undo;
  std::vector<TEdit> redo;

  long long SelectionStart() const { return std::min(caret, anchor); }
  long long SelectionEnd() const { return std::max(caret, anchor); }
  bool HasSelection() const { return caret != anchor; }

  int VisibleRows() const {
    return std::max(1, (q->viewport()->height() - 2 * kMargin) / std::max(rowHeight, 1));
  }
  long long Top() const { return q->verticalScrollBar()->value(); }

  void UpdateMetrics() {
    const QFontMetrics fm(q->font());
    rowHeight = std::max(1, fm.lineSpacing());
    ascent = fm.ascent();
  }

  TAdvanceFunction Advance() const {
    const QFontMetricsF fm(q->font());
    return [fm](char32_t cp) {
      const QString s = cp < 0x10000 ? QString(QChar(DisplayChar(static_cast<char16_t>(cp))))
                                     : QString::fromUcs4(&cp, 1);
      return qRound(fm.horizontalAdvance(s) * 64);
    };
  }

  int WrapWidth() const {
    if (!wordWrap)
      return 0;
    return std::max(1, q->viewport()->width() - 2 * kMargin - 1) * 64;
  }

  // Re-wraps when the width or the font changed, keeping the top row's text in view.
  void Relayout(bool force) {
    const int width = WrapWidth();
    if (!force && width == model.WrapWidth())
      return;
    const long long topPos = model.RowStart(std::min(Top(), model.RowCount() - 1));
    model.SetWrap(width, Advance());
    layouts.clear();
    UpdateScrollRange();
    guard = true;
    if (viewPinned) {
      q->verticalScrollBar()->setValue(q->verticalScrollBar()->maximum());
    } else {
      q->verticalScrollBar()->setValue(static_cast<int>(model.RowOf(topPos)));
    }
    guard = false;
  }

  void UpdateScrollRange() {
    const bool wasGuarded = guard;
    guard = true;
    const int visible = VisibleRows();
    auto* bar = q->verticalScrollBar();
    bar->setRange(0, static_cast<int>(std::max<long long>(0, model.RowCount() - visible)));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
    guard = wasGuarded;
  }

  QTextLayout* RowLayout(long long row) const {
    auto& slot = layouts[row];
    if (slot)
      return slot.get();
    if (layouts.size() > 1024) {
      layouts.clear();
      return RowLayout(row);
    }
    const long long start = model.RowStart(row);
    std::u16string text = model.Range(start, model.RowTextEnd(row) - start);
    for (auto& c : text)
      c = DisplayChar(c);
    slot = std::make_unique<QTextLayout>(ToQString(text), q->font(), q->viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    slot->setTextOption(option);
    slot->setCacheEnabled(true);
    slot->beginLayout();
    QTextLine line = slot->createLine();
    if (line.isValid()) {
      line.setLineWidth(1e7);
      line.setPosition(QPointF(0, 0));
    }
    slot->endLayout();
    return slot.get();
  }

  // The last caret position on a row: before the line break, or, on a row that wraps, before
  // the row's last character (a caret at the next row's start shows there).
  long long RowCaretEnd(long long row) const {
    const long long textEnd = model.RowTextEnd(row);
    if (row + 1 >= model.RowCount() || textEnd < model.RowEnd(row))
      return textEnd;
    return std::max(model.RowStart(row), model.PreviousPosition(textEnd));
  }

  qreal XOf(long long pos) const {
    const long long row = model.RowOf(pos);
    QTextLayout* layout = RowLayout(row);
    if (layout->lineCount() == 0)
      return 0;
    return layout->lineAt(0).cursorToX(static_cast<int>(pos - model.RowStart(row)));
  }

  long long PositionAtX(long long row, qreal x) const {
    row = std::clamp<long long>(row, 0, model.RowCount() - 1);
    QTextLayout* layout = RowLayout(row);
    long long pos = model.RowStart(row);
    if (layout->lineCount() > 0)
      pos += layout->lineAt(0).xToCursor(x);
    return std::min(pos, RowCaretEnd(row));
  }

  qreal HorizontalOffset() const {
    return q->horizontalScrollBar()->isVisible() ? q->horizontalScrollBar()->value() : 0;
  }

  long long PositionAt(QPoint p) const {
    const int y = p.y() - kMargin;
    const long long row = Top() + (y < 0 ? -1 - (-y - 1) / rowHeight : y / rowHeight);
    return PositionAtX(row, p.x() - kMargin + HorizontalOffset());
  }

  QRect CaretRect(long long pos) const {
    const long long row = model.RowOf(pos);
    const int y = kMargin + static_cast<int>(row - Top()) * rowHeight;
    const int x = kMargin + qRound(XOf(pos) - HorizontalOffset());
    return QRect(x, y, 1, rowHeight);
  }

  void RestartBlink() {
    caretOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash > 0 && q->hasFocus()) {
      blink.start(flash / 2);
    } else {
      blink.stop();
    }
  }

  void EnsureVisible(long long pos) {
    const long long row = model.RowOf(pos);
    auto* bar = q->verticalScrollBar();
    UpdateScrollRange();
    if (row < Top()) {
      bar->setValue(static_cast<int>(row));
    } else if (row >= Top() + VisibleRows()) {
      bar->setValue(static_cast<int>(row - VisibleRows() + 1));
    }
  }

  void NotifyCaret() {
    if (!QAccessible::isActive())
      return;
    if (HasSelection()) {
      QAccessibleTextSelectionEvent event(q, static_cast<int>(SelectionStart()),
                                          static_cast<int>(SelectionEnd()));
      event.setCursorPosition(static_cast<int>(caret));
      QAccessible::updateAccessibility(&event);
    } else {
      QAccessibleTextCursorEvent event(q, static_cast<int>(caret));
      QAccessible::updateAccessibility(&event);
    }
  }

  // After the user moved the caret or changed the text.
  void AfterUserMove() {
    parked = -1;
    EnsureVisible(caret);
    viewPinned = q->verticalScrollBar()->value() == q->verticalScrollBar()->maximum();
    RestartBlink();
    q->viewport()->update();
    q->updateMicroFocus();
    NotifyCaret();
  }

  void SetCaret(long long pos, bool select) {
    caret = std::clamp(pos, 0LL, model.Length());
    if (!select)
      anchor = caret;
    AfterUserMove();
  }

  long long WordStart(long long pos) const {
    const long long limit = std::max(0LL, pos - kWordScanLimit);
    while (pos > limit && IsWordChar(model.At(pos - 1)))
      --pos;
    return pos;
  }
  long long WordEnd(long long pos) const {
    const long long limit = std::min(model.Length(), pos + kWordScanLimit);
    while (pos < limit && IsWordChar(model.At(pos)))
      ++pos;
    return pos;
  }

  long long NextWord(long long pos) const {
    const long long limit = std::min(model.Length(), pos + kWordScanLimit);
    if (pos < limit && IsWordChar(model.At(pos)))
      pos = WordEnd(pos);
    while (pos < limit && !IsWordChar(model.At(pos)))
      pos = model.NextPosition(pos);
    return pos;
  }
  long long PreviousWord(long long pos) const {
    const long long limit = std::max(0LL, pos - kWordScanLimit);
    while (pos > limit && !IsWordChar(model.At(pos - 1)))
      pos = model.PreviousPosition(pos);
    return WordStart(pos);
  }

  // The logical line (between line breaks) around pos.
  std::pair<long long, long long> LineAround(long long pos) const {
    long long row = model.RowOf(pos);
    while (row > 0) {
      const char16_t before = model.At(model.RowStart(row) - 1);
      if (before == u'\n' || before == u'\r')
        break;
      --row;
    }
    long long last = model.RowOf(pos);
    while (last + 1 < model.RowCount() && model.RowTextEnd(last) == model.RowEnd(last))
      ++last;
    return {model.RowStart(row), model.RowEnd(last)};
  }

  void Move(TMove kind, bool select) {
    long long pos = caret;
    const bool vertical = kind == TMove::NextRow || kind == TMove::PreviousRow ||
                          kind == TMove::NextPage || kind == TMove::PreviousPage;
    if (vertical && goalX < 0)
      goalX = XOf(caret);
    if (!vertical)
      goalX = -1;
    const long long row = model.RowOf(caret);
    switch (kind) {
      case TMove::NextChar:
        pos = HasSelection() && !select ? SelectionEnd() : model.NextPosition(caret);
        break;
      case TMove::PreviousChar:
        pos = HasSelection() && !select ? SelectionStart() : model.PreviousPosition(caret);
        break;
      case TMove::NextWord:
        pos = NextWord(caret);
        break;
      case TMove::PreviousWord:
        pos = PreviousWord(caret);
        break;
      case TMove::NextRow:
        pos = row + 1 < model.RowCount() ? PositionAtX(row + 1, goalX) : model.Length();
        break;
      case TMove::PreviousRow:
        pos = row > 0 ? PositionAtX(row - 1, goalX) : 0;
        break;
      case TMove::RowStart:
        pos = model.RowStart(row);
        break;
      case TMove::RowEnd:
        pos = RowCaretEnd(row);
        break;
      case TMove::NextPage:
      case TMove::PreviousPage: {
        const int page = VisibleRows();
        const int step = kind == TMove::NextPage ? page : -page;
        const long long target = row + step;
        if (target >= model.RowCount()) {
          pos = model.Length();
        } else if (target < 0) {
          pos = 0;
        } else {
          pos = PositionAtX(target, goalX);
        }
        auto* bar = q->verticalScrollBar();
        bar->setValue(bar->value() + step);
        break;
      }
      case TMove::Start:
        pos = 0;
        break;
      case TMove::End:
        pos = model.Length();
        break;
    }
    const qreal keepGoal = goalX;
    SetCaret(pos, select);
    goalX = keepGoal;
  }

  void PushUndo(long long pos, std::u16string removed, std::u16string inserted) {
    redo.clear();
    if (removed.size() > kUndoTextLimit || inserted.size() > kUndoTextLimit) {
      undo.clear();
      return;
    }
    // Typing one character after another at the same place is one undo step.
    if (!undo.empty() && removed.empty() && inserted.size() == 1 && inserted != u" ") {
      TEdit& last = undo.back();
      if (last.removed.empty() && last.pos + static_cast<long long>(last.inserted.size()) == pos &&
          !last.inserted.empty() && last.inserted.back() != u' ' && last.inserted.size() < 256) {
        last.inserted += inserted;
        return;
      }
    }
    undo.push_back({pos, std::move(removed), std::move(inserted)});
  }

  // Replaces [pos, pos + count) by text as the user's edit; returns the text taken.
  std::u16string ApplyEdit(long long pos, long long count, std::u16string_view text) {
    std::u16string removed = model.Range(pos, count);
    if (!removed.empty()) {
      model.Erase(pos, static_cast<long long>(removed.size()));
      full = false;
    }
    const long long taken = model.Insert(pos, text);
    std::u16string inserted(text.substr(0, static_cast<std::size_t>(taken)));
    layouts.clear();
    if (QAccessible::isActive()) {
      if (!removed.empty()) {
        QAccessibleTextRemoveEvent event(q, static_cast<int>(pos), ToQString(removed));
        QAccessible::updateAccessibility(&event);
      }
      if (!inserted.empty()) {
        QAccessibleTextInsertEvent event(q, static_cast<int>(pos), ToQString(inserted));
        QAccessible::updateAccessibility(&event);
      }
    }
    PushUndo(pos, removed, inserted);
    return inserted;
  }

  void ReplaceSelection(std::u16string_view text) {
    if (readOnly)
      return;
    if (!HasSelection() && text.empty())
      return;
    const long long pos = SelectionStart();
    const std::u16string inserted = ApplyEdit(pos, SelectionEnd() - pos, text);
    caret = anchor = pos + static_cast<long long>(inserted.size());
    goalX = -1;
    UpdateScrollRange();
    AfterUserMove();
  }

  void DeleteChar(bool forward) {
    if (readOnly)
      return;
    if (!HasSelection()) {
      if (forward) {
        caret = model.NextPosition(caret);
      } else {
        caret = model.PreviousPosition(caret);
      }
    }
    ReplaceSelection(u"");
  }

  void UndoRedo(bool isUndo) {
    auto& from = isUndo ? undo : redo;
    auto& to = isUndo ? redo : undo;
    if (readOnly || from.empty())
      return;
    TEdit edit = std::move(from.back());
    from.pop_back();
    const std::u16string& remove = isUndo ? edit.inserted : edit.removed;
    const std::u16string& insert = isUndo ? edit.removed : edit.inserted;
    model.Erase(edit.pos, static_cast<long long>(remove.size()));
    if (!remove.empty())
      full = false;
    const long long taken = model.Insert(edit.pos, insert);
    layouts.clear();
    caret = anchor = edit.pos + taken;
    to.push_back(std::move(edit));
    UpdateScrollRange();
    AfterUserMove();
  }

  void AppendReceived(std::u16string_view text) {
    if (text.empty() || full)
      return;
    const long long oldLength = model.Length();
    const long long oldRows = model.RowCount();
    const bool atEnd = caret == anchor && caret == oldLength;
    const long long taken = model.Append(text);
    if (atEnd && viewPinned) {
      caret = anchor = model.Length();
    } else if (atEnd && parked < 0) {
      parked = caret;
    }
    // Rows before the old last two are as they were.
    for (auto it = layouts.begin(); it != layouts.end();) {
      it = it->first >= oldRows - 2 ? layouts.erase(it) : std::next(it);
    }
    if (insertedFrom < 0)
      insertedFrom = oldLength;
    if (!refresh.isActive())
      refresh.start();
    if (taken < static_cast<long long>(text.size())) {
      full = true;
      throw Exception("Receive area is full");
    }
  }

  // The coalesced update after appends: one per frame, whatever the number of chunks.
  void Refresh() {
    UpdateScrollRange();
    auto* bar = q->verticalScrollBar();
    guard = true;
    if (viewPinned && caret == anchor && caret == model.Length())
      bar->setValue(bar->maximum());
    guard = false;
    viewPinned = bar->value() == bar->maximum();
    q->viewport()->update();
    if (insertedFrom >= 0 && QAccessible::isActive()) {
      QAccessibleTextInsertEvent event(
          q, static_cast<int>(insertedFrom),
          ToQString(model.Range(insertedFrom, model.Length() - insertedFrom)));
      QAccessible::updateAccessibility(&event);
    }
    insertedFrom = -1;
  }

  void ScrolledByUser() {
    auto* bar = q->verticalScrollBar();
    viewPinned = bar->value() == bar->maximum();
    if (viewPinned && parked >= 0 && caret == parked && anchor == caret) {
      caret = anchor = model.Length();
    }
    if (viewPinned)
      parked = -1;
    q->viewport()->update();
  }

  void SetClipboard(QClipboard::Mode mode) const {
    if (!HasSelection())
      return;
    if (mode == QClipboard::Selection && !QGuiApplication::clipboard()->supportsSelection())
      return;
    QGuiApplication::clipboard()->setText(
        ToQString(model.Range(SelectionStart(), SelectionEnd() - SelectionStart())), mode);
  }

  void Paste(QClipboard::Mode mode) {
    if (readOnly)
      return;
    const QString text = QGuiApplication::clipboard()->text(mode);
    if (!text.isEmpty())
      ReplaceSelection(ToU16(text));
  }

  void Paint(QPainter& painter, const QRect& clip) {
    painter.fillRect(clip, q->palette().base());
    painter.setPen(q->palette().text().color());
    const long long top = Top();
    const long long rows = std::min(model.RowCount(), top + VisibleRows() + 2);
    const long long selStart = SelectionStart();
    const long long selEnd = SelectionEnd();
    const qreal dx = kMargin - HorizontalOffset();
    QTextCharFormat selectedFormat;
    selectedFormat.setBackground(q->palette().highlight());
    selectedFormat.setForeground(q->palette().highlightedText());
    const long long caretRow = model.RowOf(caret);
    int widest = 0;
    for (long long row = top; row < rows; ++row) {
      const int y = kMargin + static_cast<int>(row - top) * rowHeight;
      if (y > clip.bottom())
        break;
      QTextLayout* layout = RowLayout(row);
      const long long start = model.RowStart(row);
      const long long textEnd = model.RowTextEnd(row);
      QList<QTextLayout::FormatRange> selection;
      if (selStart < model.RowEnd(row) && selEnd > start) {
        const long long from = std::max(selStart, start) - start;
        const long long to = std::min(selEnd, textEnd) - start;
        if (to > from) {
          selection.append({static_cast<int>(from), static_cast<int>(to - from), selectedFormat});
        }
        if (selEnd > textEnd && textEnd < model.RowEnd(row) && layout->lineCount() > 0) {
          // A selected line break shows as a small block after the row's text.
          const qreal x = layout->lineAt(0).naturalTextWidth();
          painter.fillRect(QRectF(dx + x, y, rowHeight / 3.0, rowHeight), q->palette().highlight());
        }
      }
      layout->draw(&painter, QPointF(dx, y), selection);
      if (layout->lineCount() > 0) {
        widest = std::max(widest, qCeil(layout->lineAt(0).naturalTextWidth()));
      }
      if (row == caretRow && layout->lineCount() > 0) {
        const qreal x = layout->lineAt(0).cursorToX(static_cast<int>(caret - start));
        if (!preedit.isEmpty()) {
          QTextLayout pre(preedit, q->font());
          pre.beginLayout();
          QTextLine line = pre.createLine();
          line.setLineWidth(1e7);
          pre.endLayout();
          painter.fillRect(QRectF(dx + x, y, line.naturalTextWidth(), rowHeight),
                           q->palette().base());
          QTextCharFormat underline;
          underline.setFontUnderline(true);
          pre.draw(&painter, QPointF(dx + x, y),
                   {{0, static_cast<int>(preedit.size()), underline}});
          if (q->hasFocus()) {
            const qreal px = line.cursorToX(preeditCursor);
            painter.fillRect(QRectF(dx + x + px, y, 1, rowHeight), q->palette().text());
          }
        } else if (q->hasFocus() && caretOn) {
          painter.fillRect(QRectF(dx + x, y, 1, rowHeight), q->palette().text());
        }
      }
    }
    contentWidth = widest;
  }
};

class TMemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TMemoAccessible(TMemo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface)
      return static_cast<QAccessibleTextInterface*>(this);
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
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0)
      Memo()->ClearSelection();
  }
  void setSelection(int index, int start, int end) override {
    if (index != 0)
      return;
    auto& d = D();
    d.anchor = std::clamp<long long>(start, 0, d.model.Length());
    d.SetCaret(end, true);
  }
  int cursorPosition() const override { return static_cast<int>(D().caret); }
  void setCursorPosition(int position) override { D().SetCaret(position, false); }

  QString text(int start, int end) const override {
    const long long s = std::clamp<long long>(start, 0, Model().Length());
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
  const TTextModel& Model() const { return D().model; }

  std::pair<long long, long long> Unit(int offset, QAccessible::TextBoundaryType type) const {
    const auto& m = Model();
    const long long pos = std::clamp<long long>(offset, 0, m.Length());
    switch (type) {
      case QAccessible::CharBoundary:
        return {pos, m.NextPosition(pos)};
      case QAccessible::WordBoundary: {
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
  if (key == QLatin1String("TMemo")) {
    if (auto* memo = qobject_cast<TMemo*>(object))
      return new TMemoAccessible(memo);
  }
  return nullptr;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : TMemo(parent, TTextModel::DefaultCapacity()) {}

TMemo::TMemo(QWidget* parent, long long capacity)
    : QAbstractScrollArea(parent), impl_(std::make_unique<TImpl>(this, capacity)) {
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
  viewport()->setAutoFillBackground(false);
  SetScrollBars(ssNone);
  d.UpdateMetrics();
  d.model.SetWrap(d.WrapWidth(), d.Advance());

  const QScreen* screen = QGuiApplication::primaryScreen();
  const qreal hz = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
  d.refresh.setSingleShot(true);
  d.refresh.setInterval(std::max(1, qRound(1000.0 / hz)));
  connect(&d.refresh, &QTimer::timeout, this, [this] { impl_->Refresh(); });
  connect(&d.blink, &QTimer::timeout, this, [this] {
    impl_->caretOn = !impl_->caretOn;
    viewport()->update(impl_->CaretRect(impl_->caret).adjusted(-1, 0, 1, 0));
  });
  d.dragScroll.setInterval(50);
  connect(&d.dragScroll, &QTimer::timeout, this, [this] {
    auto& d = *impl_;
    auto* bar = verticalScrollBar();
    if (d.dragPoint.y() < 0) {
      bar->setValue(bar->value() - 1);
    } else if (d.dragPoint.y() > viewport()->height()) {
      bar->setValue(bar->value() + 1);
    } else {
      d.dragScroll.stop();
      return;
    }
    d.caret = d.PositionAt(d.dragPoint);
    viewport()->update();
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (!impl_->guard)
      impl_->ScrolledByUser();
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { viewport()->update(); });
}

TMemo::~TMemo() = default;

std::string TMemo::Text() const {
  return Utf16ToUtf8(impl_->model.Text());
}

void TMemo::SetText(std::string_view utf8) {
  auto& d = *impl_;
  const std::u16string text = Utf8ToUtf16(TextUpToZero(utf8));
  if (text == d.model.Text())
    return;
  d.model.Clear();
  d.full = false;
  d.undo.clear();
  d.redo.clear();
  d.layouts.clear();
  const long long taken = d.model.Append(text);
  d.caret = d.anchor = 0;
  d.parked = -1;
  d.UpdateScrollRange();
  d.guard = true;
  verticalScrollBar()->setValue(0);
  d.guard = false;
  d.viewPinned = verticalScrollBar()->value() == verticalScrollBar()->maximum();
  viewport()->update();
  if (taken < static_cast<long long>(text.size())) {
    d.full = true;
    throw Exception("Receive area is full");
  }
}

long long TMemo::Length() const {
  return impl_->model.Length();
}
long long TMemo::Capacity() const {
  return impl_->model.Capacity();
}

void TMemo::AppendBytes(std::string_view bytes) {
  auto& d = *impl_;
  const std::string_view shown = TextUpToZero(bytes);
  std::u16string text;
  d.decoder.Decode(shown, text);
  if (shown.size() < bytes.size())
    d.decoder.Reset();
  d.AppendReceived(text);
}

void TMemo::AppendText(std::string_view utf8) {
  impl_->decoder.Reset();
  impl_->AppendReceived(Utf8ToUtf16(TextUpToZero(utf8)));
}

void TMemo::ResetDecoder() {
  impl_->decoder.Reset();
}

bool TMemo::WordWrap() const {
  return impl_->wordWrap;
}

void TMemo::SetWordWrap(bool wrap) {
  if (impl_->wordWrap == wrap)
    return;
  impl_->wordWrap = wrap;
  SetScrollBars(impl_->scrollStyle);
  impl_->Relayout(true);
  viewport()->update();
}

TScrollStyle TMemo::ScrollBars() const {
  return impl_->scrollStyle;
}

void TMemo::SetScrollBars(TScrollStyle style) {
  impl_->scrollStyle = style;
  const bool vertical = style == ssVertical || style == ssBoth;
  const bool horizontal = (style == ssHorizontal || style == ssBoth) && !impl_->wordWrap;
  setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

bool TMemo::ReadOnly() const {
  return impl_->readOnly;
}
void TMemo::SetReadOnly(bool readOnly) {
  impl_->readOnly = readOnly;
}

long long TMemo::SelStart() const {
  return impl_->SelectionStart();
}
long long TMemo::SelLength() const {
  return impl_->SelectionEnd() - impl_->SelectionStart();
}
long long TMemo::CaretPosition() const {
  return impl_->caret;
}

void TMemo::SetSelStart(long long pos) {
  impl_->SetCaret(pos, false);
}

void TMemo::SetSelLength(long long length) {
  auto& d = *impl_;
  d.anchor = d.SelectionStart();
  d.SetCaret(d.anchor + std::max(length, 0LL), true);
}

std::string TMemo::SelText() const {
  const auto& d = *impl_;
  return Utf16ToUtf8(d.model.Range(d.SelectionStart(), d.SelectionEnd() - d.SelectionStart()));
}

void TMemo::SelectAll() {
  auto& d = *impl_;
  d.anchor = 0;
  d.caret = d.model.Length();
  d.AfterUserMove();
}

void TMemo::ClearSelection() {
  impl_->SetCaret(impl_->caret, false);
}

void TMemo::CopyToClipboard() {
  impl_->SetClipboard(QClipboard::Clipboard);
}

void TMemo::CutToClipboard() {
  if (impl_->readOnly || !impl_->HasSelection())
    return;
  impl_->SetClipboard(QClipboard::Clipboard);
  impl_->ReplaceSelection(u"");
}

void TMemo::PasteFromClipboard() {
  impl_->Paste(QClipboard::Clipboard);
}

bool TMemo::CanUndo() const {
  return !impl_->readOnly && !impl_->undo.empty();
}
bool TMemo::CanRedo() const {
  return !impl_->readOnly && !impl_->redo.empty();
}
void TMemo::Undo() {
  impl_->UndoRedo(true);
}
void TMemo::Redo() {
  impl_->UndoRedo(false);
}

void TMemo::Clear() {
  SetText({});
}

long long TMemo::RowCount() const {
  return impl_->model.RowCount();
}
long long TMemo::TopRow() const {
  return impl_->Top();
}

bool TMemo::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride) {
    // Editing keys belong to the memo, not to the window's shortcuts.
    auto* ke = static_cast<QKeyEvent*>(e);
    const auto mods = ke->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    bool ours = ke == QKeySequence::Copy || ke == QKeySequence::SelectAll ||
                ke == QKeySequence::Cut || ke == QKeySequence::Paste || ke == QKeySequence::Undo ||
                ke == QKeySequence::Redo || ke == QKeySequence::Delete ||
                ke->key() == Qt::Key_Backspace ||
                (mods == Qt::NoModifier && IsTypedText(ke->text()));
    for (const auto& m : kKeyMoves)
      ours = ours || ke == m.move || ke == m.select;
    if (ours) {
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
    hbar->setRange(0, std::max(0, impl_->contentWidth + 2 * kMargin - viewport()->width()));
    hbar->setPageStep(viewport()->width());
  }
}

void TMemo::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  auto& d = *impl_;
  d.Relayout(false);
  d.UpdateScrollRange();
  if (d.viewPinned) {
    d.guard = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    d.guard = false;
  }
}

void TMemo::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange) {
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
    d.caret = d.PreviousWord(d.caret);
    d.ReplaceSelection(u"");
  } else if (e == QKeySequence::DeleteEndOfWord && !d.HasSelection()) {
    d.caret = d.NextWord(d.caret);
    d.ReplaceSelection(u"");
  } else if (e->key() == Qt::Key_Backspace) {
    d.DeleteChar(false);
  } else if (e == QKeySequence::Delete) {
    d.DeleteChar(true);
  } else if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
             !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    d.ReplaceSelection(u"\r\n");
  } else {
    for (const auto& m : kKeyMoves) {
      if (e == m.move || e == m.select) {
        d.Move(m.kind, e == m.select);
        return;
      }
    }
    const auto mods = e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if ((mods == Qt::NoModifier || mods == (Qt::ControlModifier | Qt::AltModifier)) &&
        IsTypedText(e->text()) && !d.readOnly) {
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
    if (d.sinceDoubleClick.isValid() &&
        d.sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (p - d.doubleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
      const auto [start, end] = d.LineAround(d.PositionAt(p));
      d.sinceDoubleClick.invalidate();
      d.anchor = start;
      d.SetCaret(end, true);
      d.SetClipboard(QClipboard::Selection);
      return;
    }
    d.goalX = -1;
    d.dragging = true;
    d.SetCaret(d.PositionAt(p), e->modifiers() & Qt::ShiftModifier);
  } else if (e->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
    if (d.readOnly)
      return;
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
    d.SetCaret(d.PositionAt(p), false);
    if (!text.isEmpty())
      d.ReplaceSelection(ToU16(text));
  }
}

void TMemo::mouseMoveEvent(QMouseEvent* e) {
  auto& d = *impl_;
  if (!d.dragging || !(e->buttons() & Qt::LeftButton))
    return;
  d.dragPoint = e->position().toPoint();
  const long long pos = d.PositionAt(d.dragPoint);
  if (d.dragPoint.y() < 0 || d.dragPoint.y() > viewport()->height()) {
    if (!d.dragScroll.isActive())
      d.dragScroll.start();
    d.caret = pos;
    viewport()->update();
  } else if (pos != d.caret) {
    d.SetCaret(pos, true);
  }
}

void TMemo::mouseReleaseEvent(QMouseEvent* e) {
  auto& d = *impl_;
  if (e->button() == Qt::LeftButton && d.dragging) {
    d.dragging = false;
    d.dragScroll.stop();
    d.AfterUserMove();
    d.SetClipboard(QClipboard::Selection);
  }
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* e) {
  auto& d = *impl_;
  if (e->button() != Qt::LeftButton) {
    mousePressEvent(e);
    return;
  }
  const QPoint p = e->position().toPoint();
  const long long pos = d.PositionAt(p);
  long long start = pos;
  long long end = pos;
  if (pos < d.model.Length() && IsWordChar(d.model.At(pos))) {
    start = d.WordStart(pos);
    end = d.WordEnd(pos);
  } else if (pos > 0 && IsWordChar(d.model.At(pos - 1))) {
    start = d.WordStart(pos);
    end = pos;
  } else {
    end = d.model.NextPosition(pos);
  }
  d.sinceDoubleClick.start();
  d.doubleClickPoint = p;
  d.dragging = false;
  d.anchor = start;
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
  impl_->blink.stop();
  viewport()->update();
}

void TMemo::contextMenuEvent(QContextMenuEvent* e) {
  auto& d = *impl_;
  QMenu menu(this);
  const bool editable = !d.readOnly;
  const bool selected = d.HasSelection();
  const bool pasteable = !QGuiApplication::clipboard()->text().isEmpty();
  auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled, auto action) {
    QAction* a = menu.addAction(QString::fromUtf8(text), this, action);
    a->setShortcut(key);
    a->setEnabled(enabled);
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
  add("Select &All", QKeySequence::SelectAll, d.model.Length() > 0, [this] { SelectAll(); });
  menu.exec(e->globalPos());
}

void TMemo::inputMethodEvent(QInputMethodEvent* e) {
  auto& d = *impl_;
  if (d.readOnly) {
    e->ignore();
    return;
  }
  if (!e->commitString().isEmpty() || e->replacementLength() != 0) {
    if (e->replacementLength() != 0 && !d.HasSelection()) {
      const long long from =
          std::clamp<long long>(d.caret + e->replacementStart(), 0, d.model.Length());
      d.anchor = from;
      d.caret = std::min(d.model.Length(), from + e->replacementLength());
    }
    d.ReplaceSelection(ToU16(e->commitString()));
  }
  d.preedit = e->preeditString();
  d.preeditCursor = static_cast<int>(d.preedit.size());
  for (const auto& a : e->attributes()) {
    if (a.type == QInputMethodEvent::Cursor)
      d.preeditCursor = a.start;
  }
  viewport()->update();
  updateMicroFocus();
  e->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
  const auto& d = *impl_;
  // The surrounding text is the caret's row: enough for input methods, cheap on a huge log.
  const long long row = d.model.RowOf(d.caret);
  const long long rowStart = d.model.RowStart(row);
  switch (query) {
    case Qt::ImEnabled:
      return !d.readOnly;
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle:
      return d.CaretRect(query == Qt::ImAnchorRectangle ? d.anchor : d.caret)
          .translated(viewport()->pos());
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition:
      return static_cast<int>(d.caret - rowStart);
    case Qt::ImAnchorPosition:
      return static_cast<int>(std::clamp(d.anchor, rowStart, d.model.RowEnd(row)) - rowStart);
    case Qt::ImSurroundingText:
      return ToQString(d.model.Range(rowStart, d.model.RowEnd(row) - rowStart));
    case Qt::ImCurrentSelection:
      return d.SelectionEnd() - d.SelectionStart() <= (1 << 16)
                 ? ToQString(
                       d.model.Range(d.SelectionStart(), d.SelectionEnd() - d.SelectionStart()))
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
  viewport()->update();
}
