// SPDX-License-Identifier: GPL-3.0-or-later
// The case folding a search of the receive area uses: Qt's Unicode tables.
#pragma once

char32_t QtCaseFold(char32_t c);
