// The file writer on Windows with names outside the code page: a save and a capture to files
// named in Chinese make exactly those files. With TOLVANI_WIN_NAMES_DIR the files stay there,
// and scripts/test-windows looks at their names from the Linux side as well.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "FileHelpers.h"
#include "base/FileWriter.h"

namespace fs = std::filesystem;

namespace {

bool WaitFor(const std::function<bool()>& cond) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class WinFileWriter : public testing::Test {
 protected:
  void SetUp() override {
    const char* kept = std::getenv("TOLVANI_WIN_NAMES_DIR");
    if (kept && *kept) {
      dir_ = kept;
    } else {
      dir_ = MakeTempDir("names");
      temporary_ = true;
    }
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (temporary_) RemoveTree(dir_);
  }

  // The folder's names as Windows gives them, wide.
  std::vector<std::wstring> WideNames() const {
    std::vector<std::wstring> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(fs::path(dir_), ignored))
      names.push_back(entry.path().filename().wstring());
    return names;
  }
  std::string Contents(const std::wstring& name) const {
    std::ifstream in(fs::path(dir_) / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::string dir_;
  bool temporary_ = false;
};

}  // namespace

TEST_F(WinFileWriter, ASaveToAChineseNameMakesExactlyThatFile) {
  // The window hands paths over as UTF-8, whatever the system's code page.
  const std::string path = dir_ + "\\\xE4\xBF\x9D\xE5\xAD\x98 \xE6\x97\xA5\xE5\xBF\x97.txt";
  const std::wstring name = L"\u4FDD\u5B58 \u65E5\u5FD7.txt";  // 保存 日志.txt
  {
    TFileWriter writer(path, TFileWriter::fmReplace);
    writer.Write("saved\r\n");
    writer.Commit();
    ASSERT_TRUE(WaitFor([&] { return writer.Idle(); }));
    EXPECT_TRUE(writer.Committed()) << writer.ErrorCode();
  }
  const auto names = WideNames();
  EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
  EXPECT_EQ(Contents(name), "saved\r\n");
  // Nothing else beside it: no file under a garbled name, no temporary file left.
  for (const std::wstring& other : names) {
    EXPECT_TRUE(other == name || other == L"\u6355\u83B7 \u5F20\u4E09.bin")
        << "unexpected file of " << other.size() << " characters";
  }
}

TEST_F(WinFileWriter, ACaptureToAChineseNameAppendsToExactlyThatFile) {
  const std::string path = dir_ + "\\\xE6\x8D\x95\xE8\x8E\xB7 \xE5\xBC\xA0\xE4\xB8\x89.bin";
  const std::wstring name = L"\u6355\u83B7 \u5F20\u4E09.bin";  // 捕获 张三.bin
  std::error_code ignored;
  fs::remove(fs::path(dir_) / name, ignored);
  const std::string bytes = RandomBytes(100000, 7) + std::string("\0\r\n\xFF", 4);
  for (int run = 0; run < 2; ++run) {
    TFileWriter writer(path, TFileWriter::fmAppend);
    for (std::size_t at = 0; at < bytes.size(); at += 4096)
      writer.Write(std::string_view(bytes).substr(at, 4096));
  }
  const auto names = WideNames();
  EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
  EXPECT_TRUE(Contents(name) == bytes + bytes);
}
