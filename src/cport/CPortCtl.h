// TComLed: an indicator lamp that follows one signal of a serial port (open, receive, send).
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "cport/CPort.h"

enum TLedSignal { lsConn, lsRx, lsTx };
enum TLedKind { lkBulb, lkGreenLight, lkRedLight };
enum TLedState { lsOff, lsOn };

// The lamp's picture for a kind and state: 15 x 15 pixels on a transparent background, drawn at
// the device pixel ratio (15 x ratio pixels, that ratio set on the image) for high-dpi screens.
QImage LedPicture(TLedKind kind, TLedState state, qreal devicePixelRatio = 1.0);

// To a screen reader a lamp is an indicator named by its accessible name (set by its owner),
// checked while lit, with the value "on" or "off".
class TComLed : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 25;
  static constexpr int kPictureSize = 15;

  explicit TComLed(QWidget* parent = nullptr);
  ~TComLed() override;
  TComLed(const TComLed&) = delete;
  TComLed& operator=(const TComLed&) = delete;

  // Linking registers the lamp with the port; a connection lamp takes the port's open state.
  TComPort* ComPort() const { return port_; }
  void SetComPort(TComPort* port);
  TLedSignal LedSignal() const { return signal_; }
  void SetLedSignal(TLedSignal signal);
  TLedKind Kind() const { return kind_; }
  void SetKind(TLedKind kind);
  // Setting the state draws the lamp at once, even when the state is unchanged.
  TLedState State() const { return state_; }
  void SetState(TLedState state);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void BindLink();

  // Cleared by Qt if the port goes first, so the lamp never unlinks from a dead port.
  QPointer<TComPort> port_;
  TComLink link_;
  TLedSignal signal_ = lsConn;
  TLedKind kind_ = lkBulb;
  TLedState state_ = lsOff;
};
