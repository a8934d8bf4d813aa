// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialogs of saving and capturing: a default name stamped with the time, the folder last
// chosen in this run, and the question whether a capture appends to an existing file.
#pragma once

#include <QDateTime>
#include <QFileDialog>
#include <QString>

// "tolvani-YYYYMMDD-HHMMSS" and the extension (".txt", ".log").
QString DefaultFileName(const QDateTime& when, const QString& extension);

// Asks for a file to write, starting in folder (kept for the next question; empty: the current
// folder) with the default name. While the text filter ("(*.txt)") is chosen, a name typed
// without an extension gets ".txt". Empty when the user cancelled.
QString AskFileToWrite(QWidget* parent, const QString& caption, const QString& defaultName,
                       const QString& filters, QString& folder, QFileDialog::Options options = {});

enum class TExistingFile { Cancel, Append, Replace };
// Asks whether a capture appends to the existing file path or replaces it; append is the default.
TExistingFile AskAppendOrReplace(QWidget* parent, const QString& caption, const QString& path);
