// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts (the error box's button, the context menus, standard dialogs) in the user's
// language, from the translations Qt ships (Debian: qt6-translations-l10n).
#pragma once

#include <QLocale>

// Installs Qt's translation for the locale, replacing one installed before; false when Qt has
// none for it (English, C, or the translations not installed), which leaves Qt's texts English.
bool InstallQtTranslation(const QLocale& locale = QLocale::system());
