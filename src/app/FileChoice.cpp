// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialogs: Qt's own dialog object, so that the suffix can follow the chosen filter.
#include "app/FileChoice.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

// Puts together time-stamped default names and asks the modal questions that come before a file is
// written. A capture takes a default name through AskFileToWrite with the dialog's own overwrite
// question turned off, then puts AskAppendOrReplace to a path that exists; a save needs only the
// first two steps. An empty path or Cancel means that nothing is to be written. The folder
// reference is the only state kept from one question to the next, and the caller owns it.
QString DefaultFileName(const QDateTime& when, const QString& extension) {
  return QStringLiteral("tolvani-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + extension;
}

QString AskFileToWrite(QWidget* parent, const QString& caption, const QString& defaultName,
                       const QString& filters, QString& folder, QFileDialog::Options options) {
  const QString start = folder.isEmpty() ? defaultName : QDir(folder).filePath(defaultName);
  QFileDialog dialog(parent, caption, start, filters);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOptions(options);
  dialog.selectFile(defaultName);
  const auto suffixFor = [&dialog](const QString& filter) {
    const bool text = filter.contains(QStringLiteral("(*.txt)"));
    dialog.setDefaultSuffix(text ? QStringLiteral("txt") : QString());
  };
  // filterSelected reports only later choices, so the filter the dialog starts with is applied by
  // hand. Going from "(*.txt)" to "(*)" sets an empty suffix, and a typed "log" then stays "log".
  suffixFor(dialog.selectedNameFilter());
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, suffixFor);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QString path = dialog.selectedFiles().value(0);
  if (!path.isEmpty()) folder = QFileInfo(path).absolutePath();
  return path;
}

TExistingFile AskAppendOrReplace(QWidget* parent, const QString& caption, const QString& path) {
  QMessageBox box(QMessageBox::Question, caption,
                  QStringLiteral("\"%1\" 已存在。要追加到文件末尾，还是替换它？")
                      .arg(QFileInfo(path).fileName()),
                  QMessageBox::NoButton, parent);
  // A file's name is the user's text, never markup.
  box.setTextFormat(Qt::PlainText);
  QPushButton* append = box.addButton(QStringLiteral("追加"), QMessageBox::AcceptRole);
  QPushButton* replace = box.addButton(QStringLiteral("替换"), QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  append->setObjectName(QStringLiteral("append"));
  replace->setObjectName(QStringLiteral("replace"));
  box.setDefaultButton(append);
  box.setEscapeButton(cancel);
  box.exec();
  // Escape counts as a click on cancel, so it matches neither test and ends in Cancel.
  if (box.clickedButton() == append) return TExistingFile::Append;
  if (box.clickedButton() == replace) return TExistingFile::Replace;
  return TExistingFile::Cancel;
}
