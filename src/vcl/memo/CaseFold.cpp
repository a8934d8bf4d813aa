// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcl/memo/CaseFold.h"

#include <QChar>

// Folds one code point to one code point, independent of locale.
char32_t QtCaseFold(char32_t c) {
  return QChar::toCaseFolded(c);
}
