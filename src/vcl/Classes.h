// SPDX-License-Identifier: GPL-3.0-or-later
// Basic types of the class-library layer: the sender of an event and the event signatures.
#pragma once

#include <functional>

#include <QObject>

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* sender)>;
