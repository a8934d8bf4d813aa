// SPDX-License-Identifier: GPL-3.0-or-later
// Loading Qt's translation catalogue for the user's locale.
#include "vcl/QtTranslation.h"

#include <memory>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

// Keeps the current translator in a function-local static, because Qt does not take ownership and
// the object must outlive this call. The previous one is removed before loading, so a failed load
// leaves none from here installed.
bool InstallQtTranslation(const QLocale& locale) {
  static std::unique_ptr<QTranslator> installed;
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  auto translator = std::make_unique<QTranslator>();
  if (locale.language() == QLocale::C ||
      !translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}
