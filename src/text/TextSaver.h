// SPDX-License-Identifier: GPL-3.0-or-later
// Saving the receive area's text as UTF-8 in steps: each step converts a stretch of the model's
// blocks and hands it to a file writer, so neither a large text nor a slow disk holds the owner.
// The file appears under its name only when complete (TFileWriter::fmReplace).
#pragma once

#include <memory>
#include <string>

#include "base/FileWriter.h"
#include "text/TextModel.h"

class TTextSaver {
 public:
  // Saves the first model.Length() code units as they are now; the owner keeps them unchanged
  // until the save ends (appends after them do no harm). The file is made by the writer's
  // thread; a file that can't be made fails the first Step after.
  TTextSaver(const TTextModel& model, const std::string& path);
  // An unfinished save is given up without waiting for its file.
  ~TTextSaver();
  TTextSaver(const TTextSaver&) = delete;
  TTextSaver& operator=(const TTextSaver&) = delete;

  // Converts and queues about budget more code units, unless the writer still has more than
  // queueLimit bytes to write; once all is queued, commits. True when the file is in place;
  // raises EFileError when the writer failed.
  bool Step(long long budget, std::size_t queueLimit = 8u << 20);
  long long Done() const { return done_; }
  long long Total() const { return total_; }
  const std::string& Path() const { return writer_->Path(); }

  // Dropping the saver before it is done leaves the target as it was.
 private:
  const TTextModel& model_;
  std::unique_ptr<TFileWriter> writer_;
  long long total_;
  long long done_ = 0;
  bool committing_ = false;
  std::string utf8_;
};
