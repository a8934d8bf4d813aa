// Standard controls of the class-library layer.
#include "vcl/StdCtrls.h"

#include <algorithm>
#include <limits>

#include <QKeyEvent>
#include <QPainter>

#include "vcl/Forms.h"

namespace {
// The program's captions and texts are UTF-8.
QString FromUtf8(const std::string& s) {
  return QString::fromStdString(s);
}
}  // namespace

TButton::TButton(QWidget* parent) : QPushButton(parent) {
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick) Dispatch([this] { OnClick(this); });
  });
}
std::string TButton::Caption() const {
  return text().toStdString();
}
void TButton::SetCaption(const std::string& caption) {
  setText(FromUtf8(caption));
}
void TButton::Click() {
  if (OnClick) OnClick(this);
}

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}
std::string TLabel::Caption() const {
  return text().toStdString();
}
void TLabel::SetCaption(const std::string& caption) {
  setText(FromUtf8(caption));
  FitWidthToCaption(this);
}
void TLabel::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  if (e->type() == QEvent::FontChange) FitWidthToCaption(this);
}

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(parent) {}
std::string TGroupBox::Caption() const {
  return title().toStdString();
}
void TGroupBox::SetCaption(const std::string& caption) {
  setTitle(FromUtf8(caption));
}
QRect TGroupBox::CaptionRect() const {
  if (title().isEmpty()) return {};
  const QFontMetrics metrics = fontMetrics();
  constexpr int left = 8;
  const int width = std::min(metrics.horizontalAdvance(title()), this->width() - 2 * left);
  return {left, 0, std::max(width, 0), metrics.height()};
}
QRect TGroupBox::FrameRect() const {
  const int top = fontMetrics().height() / 2;
  return {0, top, width(), height() - top};
}

void TGroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect caption = CaptionRect();
  const QRect frame = FrameRect();
  // An etched frame: a shadow line with a light one inside and below it.
  painter.setClipRegion(QRegion(rect()).subtracted(caption));
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(frame.adjusted(0, 0, -2, -2));
  painter.setPen(palette().color(QPalette::Light));
  painter.drawRect(frame.adjusted(1, 1, -1, -1));
  painter.setClipping(false);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title());
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
  connect(this, &QCheckBox::clicked, this, [this] {
    if (OnClick) Dispatch([this] { OnClick(this); });
  });
}
std::string TCheckBox::Caption() const {
  return text().toStdString();
}
void TCheckBox::SetCaption(const std::string& caption) {
  setText(FromUtf8(caption));
  FitWidthToCaption(this);
}
void TCheckBox::changeEvent(QEvent* e) {
  QCheckBox::changeEvent(e);
  if (e->type() == QEvent::FontChange) FitWidthToCaption(this);
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
  // The platform's edit takes a line as long as memory allows; Qt's default would cut a pasted
  // line at 32,767 characters without a word.
  setMaxLength(std::numeric_limits<int>::max());
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (OnChange) Dispatch([this] { OnChange(this); });
  });
}
std::string TEdit::Text() const {
  return text().toStdString();
}
void TEdit::SetText(const std::string& text) {
  setText(FromUtf8(text));
}

void TEdit::keyPressEvent(QKeyEvent* e) {
  if (OnKeyDown) {
    int code = e->key();
    bool failed = true;
    Dispatch([&] {
      OnKeyDown(this, code, e->modifiers());
      failed = false;
    });
    if (failed || code == 0) return;
  }
  char key = KeyPressChar(e->key(), e->modifiers(), e->text());
  if (key != 0 && OnKeyPress) {
    bool failed = true;
    Dispatch([&] {
      OnKeyPress(this, key);
      failed = false;
    });
    // A handler that failed or swallowed the key ends its handling here.
    if (failed || key == 0) return;
  }
  QLineEdit::keyPressEvent(e);
}

void FitWidthToCaption(QWidget* control) {
  const int needed = control->sizeHint().width();
  if (needed > control->width()) control->resize(needed, control->height());
}

char KeyPressChar(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  // As on the platform, Enter with Ctrl types a line feed; alone or with Shift a carriage return.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    return (modifiers & Qt::ControlModifier) ? '\n' : '\r';
  }
  if ((modifiers & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
    return static_cast<char>(key - Qt::Key_A + 1);
  }
  if (text.size() != 1 || text[0].unicode() > 0x7F) return 0;
  return static_cast<char>(text[0].unicode());
}
