// The file writer: a replacement appears whole or not at all, appends keep every byte before a
// failure, a stalled file never holds the caller, and failures carry the system's code.
#include "base/FileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "FileHelpers.h"
#include "SmallDisk.h"

namespace {

// Runs TFileWriter against real files and checks what reaches the disk in replace and append mode.
// Data is still on its way when Write returns, so a test queues it, polls Idle() through WaitFor,
// and then compares Written(), ErrorCode() and the file. Destroying the writer settles the rest:
// queued appends are finished and an uncommitted replacement is dropped, so several checks stand
// after the writer's scope. Failures show in two ways, as a throw from the constructor or later as
// ErrorCode() with one OnFailure call. WaitFor asks the condition once more at the deadline, so
// one that came true during the last sleep still counts.
bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class FileWriterTest : public testing::Test {
 protected:
  // A fatal failure in SetUp makes googletest skip the test body, so no test builds its paths from
  // an empty dir_ and writes to the root directory.
  void SetUp() override {
    dir_ = MakeTempDir("writer");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { RemoveTree(dir_); }
  std::string dir_;
};

}  // namespace

TEST_F(FileWriterTest, ReplacementAppearsOnlyWhenCommitted) {
  const std::string path = dir_ + "/log.txt";
  WriteFile(path, "old");
  chmod(path.c_str(), 0640);  // Windows files keep no such mode
  const std::string data = RandomBytes(3 << 20, 1);
  {
    // 3 << 20 is 3145728 bytes, so this makes 32 writes: 31 of 100000 bytes and a last one of
    // 45728, where substr stops at the end of the data.
    TFileWriter writer(path, TFileWriter::fmReplace);
    for (std::size_t at = 0; at < data.size(); at += 100000)
      writer.Write(std::string_view(data).substr(at, 100000));
    ASSERT_TRUE(WaitFor([&] { return writer.Idle(); }));
    // Written, not yet committed: the target still holds the old text, beside it the new one.
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Names(dir_).size(), 2u);
    writer.Commit();
    // Commit is also carried out after the call returns; Committed() means something only once the
    // writer is idle again.
    ASSERT_TRUE(WaitFor([&] { return writer.Idle(); }));
    EXPECT_TRUE(writer.Committed());
    EXPECT_EQ(writer.ErrorCode(), 0);
    EXPECT_EQ(writer.Written(), data.size());
  }
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of random bytes.
  EXPECT_TRUE(ReadFile(path) == data);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"log.txt"});
#ifndef _WIN32
  struct stat st {};
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
}

TEST_F(FileWriterTest, AnAbandonedReplacementLeavesNothing) {
  const std::string fresh = dir_ + "/new.txt";
  const std::string kept = dir_ + "/kept.txt";
  WriteFile(kept, "kept");
  // Each round ends without Commit, once for a target that does not exist and once for one that
  // does.
  for (const std::string& path : {fresh, kept}) {
    TFileWriter writer(path, TFileWriter::fmReplace);
    writer.Write(RandomBytes(1 << 20, 2));
  }
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(ReadFile(kept), "kept");
}

TEST_F(FileWriterTest, AppendsAndWritesEverythingQueuedBeforeClosing) {
  const std::string path = dir_ + "/capture.bin";
  WriteFile(path, "head");
  const std::string data = RandomBytes(5 << 20, 3);
  {
    TFileWriter writer(path, TFileWriter::fmAppend);
    // There is no wait for Idle() here: the closing brace destroys the writer with up to 1280
    // blocks queued, and that has to finish them.
    for (std::size_t at = 0; at < data.size(); at += 4096)
      writer.Write(std::string_view(data).substr(at, 4096));
  }
  EXPECT_TRUE(ReadFile(path) == "head" + data);
}

TEST_F(FileWriterTest, AFileThatCantBeMadeRaisesTheSystemsCode) {
  for (auto mode : {TFileWriter::fmReplace, TFileWriter::fmAppend}) {
    try {
      TFileWriter writer(dir_ + "/missing/dir/file", mode);
      ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
      EXPECT_EQ(e.Code(), kNoSuchFolderCode);
      EXPECT_EQ(e.Message(), SystemErrorText(kNoSuchFolderCode));
    }
  }
}

TEST_F(FileWriterTest, AStalledFileNeverHoldsTheWriterAndAnOverflowKeepsWhatWasTaken) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFO to stand for a disk that stopped";
#else
  // A FIFO nobody reads stands for a disk that stopped.
  const std::string path = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // The reader has to exist before the writer opens the FIFO, since a write-only open blocks or
  // fails without one. O_NONBLOCK lets this open return although there is no writer yet.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string taken;
  std::atomic<int> failures{0};
  std::optional<TFileWriter> writer;
  writer.emplace(path, TFileWriter::fmAppend);
  // The queue takes 16 chunks of 64 KiB, and a Linux pipe by default about one more, so 40 chunks
  // must overflow it.
  writer->SetMaxQueued(1 << 20);
  writer->OnFailure = [&] { ++failures; };
  const std::string chunk = RandomBytes(64 << 10, 4);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) {
    writer->Write(chunk);
    // The final comparison relies on this: a chunk is either queued whole or refused whole, and a
    // refusal shows in ErrorCode() by the time Write returns.
    if (writer->ErrorCode() == 0) taken += chunk;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(writer->ErrorCode(), ENOBUFS);
  EXPECT_EQ(failures.load(), 1);
  EXPECT_LT(taken.size(), 40u * chunk.size());
  // The reader comes back: every byte taken before the overflow arrives, nothing after it.
  std::string got;
  // Clears O_NONBLOCK. Otherwise read would return -1 on a momentarily empty FIFO and the drain
  // loop would take that for the end.
  fcntl(reader, F_SETFL, 0);
  std::thread drain([&] {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
  });
  EXPECT_TRUE(WaitFor([&] { return writer->Idle(); }));
  EXPECT_EQ(writer->Written(), taken.size());
  // Closing the writer ends the reader's stream.
  writer.reset();
  // read returns 0 only when the write end is closed, so a join before the reset would wait
  // forever. got belongs to the drain thread until the join.
  drain.join();
  EXPECT_EQ(got.size(), taken.size());
  EXPECT_TRUE(got == taken);
  close(reader);
#endif
}

TEST_F(FileWriterTest, AFullDiskStopsWithEveryByteBeforeItInTheFile) {
  TSmallDisk disk(256 << 10);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
  const std::string path = disk.Dir() + "/capture.bin";
  const std::string data = RandomBytes(1 << 20, 5);
  std::atomic<int> failures{0};
  {
    TFileWriter writer(path, TFileWriter::fmAppend);
    writer.OnFailure = [&] { ++failures; };
    for (std::size_t at = 0; at < data.size(); at += 4096) {
      writer.Write(std::string_view(data).substr(at, 4096));
    }
    ASSERT_TRUE(WaitFor([&] { return writer.Idle() && writer.ErrorCode() != 0; }));
    EXPECT_EQ(writer.ErrorCode(), kDiskFullCode);
    // Reported just after the failure is recorded.
    EXPECT_TRUE(WaitFor([&] { return failures.load() == 1; }));
    const std::string held = ReadFile(path);
    EXPECT_GT(held.size(), 0u);
    // Whatever part of the data fitted, Written() must match the file's size exactly, and the file
    // must be a prefix of the data without gaps.
    EXPECT_EQ(held.size(), writer.Written());
    EXPECT_TRUE(held == data.substr(0, held.size()));
  }
  // Once: the writer's thread has ended with it.
  EXPECT_EQ(failures.load(), 1);
  // A replacement that does not fit leaves the disk as it was.
  std::remove(path.c_str());
  const std::string kept = disk.Dir() + "/kept.txt";
  WriteFile(kept, "kept");
  {
    TFileWriter writer(kept, TFileWriter::fmReplace);
    writer.Write(data);
    // Commit comes after data four times the disk's size, so it must not put a cut-off file in the
    // target's place.
    writer.Commit();
    ASSERT_TRUE(WaitFor([&] { return writer.Idle(); }));
    EXPECT_EQ(writer.ErrorCode(), kDiskFullCode);
    EXPECT_FALSE(writer.Committed());
  }
  EXPECT_EQ(ReadFile(kept), "kept");
  EXPECT_EQ(Names(disk.Dir()), std::vector<std::string>{"kept.txt"});
}
