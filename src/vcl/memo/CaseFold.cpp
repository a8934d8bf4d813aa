#include "vcl/memo/CaseFold.h"

#include <QChar>

char32_t QtCaseFold(char32_t c) {
  return QChar::toCaseFolded(c);
}
