// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue reader on Windows: a catalogue placed in "locale" beside the program file, as a
// user would place one beside Tolvani.exe, translates the port's messages for LANG.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/GnuGetText.h"
#include "base/SysUtils.h"
#include "cport/device/ComSettings.h"
#include "cport/device/PortList.h"

namespace fs = std::filesystem;

namespace {

// A GNU .mo file of the entries, little-endian, without a hash table.
std::string MoBytes(const std::map<std::string, std::string>& entries) {
  std::string out;
  // Appends v low byte first, whatever the machine's order: 28 becomes 1C 00 00 00.
  auto word = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto n = static_cast<std::uint32_t>(entries.size());
  // The header is seven words of four bytes. Each table entry takes eight, a length and an offset,
  // so with two entries the translations start at 28 + 16 = 44 and the strings at 60.
  const std::uint32_t originals = 28;
  const std::uint32_t translations = originals + 8 * n;
  std::uint32_t at = translations + 8 * n;
  std::string strings;
  std::string tables[2];
  // Adds one text and its table entry. The offset is taken before the text is appended, and the
  // length leaves out the closing NUL. With "Port" and "a" as ids, the entries are (4, 60) and (1,
  // 65), as "Port" and its NUL fill 60 to 64.
  auto table = [&](std::string& t, const std::string& text) {
    for (std::uint32_t v :
         {static_cast<std::uint32_t>(text.size()), at + static_cast<std::uint32_t>(strings.size())})
      for (int i = 0; i < 4; ++i)
        t.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    strings += text;
    strings.push_back('\0');
  };
  // The map yields the ids in byte order, which the format asks of the originals. Walking it the
  // same way twice keeps entry i of both tables a pair.
  for (const auto& [id, str] : entries)
    table(tables[0], id);
  for (const auto& [id, str] : entries)
    table(tables[1], str);
  word(0x950412de);
  word(0);
  word(n);
  word(originals);
  word(translations);
  // A hash table of size zero, so a reader has to search the sorted originals.
  word(0);
  word(at);
  return out + tables[0] + tables[1] + strings;
}

fs::path ProgramFolderPath() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, n)).parent_path();
}

// Gives each test a catalogue folder beside the program and puts LANG back afterwards. A test
// calls Place, sets LANG and then ResetGetText, in that order, before it looks at a message.
class WinCatalogue : public testing::Test {
 protected:
  void SetUp() override {
    const char* lang = std::getenv("LANG");
    savedLang_ = lang ? lang : "";
    locale_ = ProgramFolderPath() / "locale";
    ASSERT_FALSE(fs::exists(locale_)) << "a catalogue folder is already beside the test program";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(locale_, ignored);
    _putenv_s("LANG", savedLang_.c_str());
    ResetGetText();
  }
  void Place(const std::string& language, const std::map<std::string, std::string>& entries) {
    const fs::path folder = locale_ / language / "LC_MESSAGES";
    fs::create_directories(folder);
    // Binary mode matters: text mode on Windows would write each 0x0A byte as two and shift the
    // offsets behind it. The temporary stream closes at the end of the statement, so the file is
    // complete on return.
    std::ofstream(folder / "cport.mo", std::ios::binary) << MoBytes(entries);
  }

  fs::path locale_;
  std::string savedLang_;
};

}  // namespace

TEST_F(WinCatalogue, ACatalogueBesideTheProgramTranslatesThePortsMessages) {
  // The literal is split because a hex escape runs on through hex digits and would swallow the
  // "ff". The folder is "de" while LANG says de_DE, so the lookup has to fall back to the bare
  // language.
  Place("de", {{kOpenFailed,
                "Kann den Port nicht \xC3\xB6"
                "ffnen"},
               {"Device", "Ger\xC3\xA4t"}});
  _putenv_s("LANG", "de_DE.UTF-8");
  ResetGetText();
  EXPECT_EQ(DGetText("cport", "Device"), "Ger\xC3\xA4t");
  EXPECT_EQ(EComPort(kOpenFailed, 2).Message(),
            "Kann den Port nicht \xC3\xB6"
            "ffnen (win error code: 2)");
  // What the catalogue lacks stays English.
  EXPECT_EQ(EComPort(kRegistryError, 2).Message(), "Registry error (win error code: 2)");
}

TEST_F(WinCatalogue, ThePortsTooltipLabelGoesThroughTheCatalogue) {
  const std::wstring keyPath = L"SOFTWARE\\Tolvani tests\\Labelled";
  HKEY key = nullptr;
  // Creating a key under HKEY_LOCAL_MACHINE needs the rights for it; without them the test stops
  // here.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring port = L"COM7";
  // The value's name is the device and its data the port. The size counts bytes with the
  // terminator: (4 + 1) * 2 = 10 for "COM7".
  RegSetValueExW(key, L"\\Device\\VCP0", 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                 static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  TPortListSource source;
  source.Key = "SOFTWARE\\Tolvani tests\\Labelled";
  Place("de", {{"Device", "Ger\xC3\xA4t"}});
  _putenv_s("LANG", "de_DE.UTF-8");
  ResetGetText();
  const std::string german = PortDescription("COM7", source);
  _putenv_s("LANG", "C");
  ResetGetText();
  const std::string english = PortDescription("COM7", source);
  // Both descriptions are taken before the key goes, and compared only after it.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, keyPath.c_str());
  EXPECT_EQ(german, "Ger\xC3\xA4t: \\Device\\VCP0");
  EXPECT_EQ(english, "Device: \\Device\\VCP0");
}

TEST_F(WinCatalogue, AnotherLanguageOrNoneStaysEnglish) {
  Place("de", {{kOpenFailed,
                "Kann den Port nicht \xC3\xB6"
                "ffnen"}});
  // French has no catalogue here, and C asks for no translation, though the German one is in
  // place.
  for (const char* lang : {"fr_FR.UTF-8", "C"}) {
    _putenv_s("LANG", lang);
    ResetGetText();
    EXPECT_EQ(EComPort(kOpenFailed, 2).Message(), "Unable to open com port (win error code: 2)")
        << lang;
  }
}

TEST_F(WinCatalogue, TheReaderTakesTheBytesItWrites) {
  // Checks MoBytes against the parser alone, with no file or LANG involved, so a fault in the
  // layout shows up apart from the lookup of folders.
  const auto catalogue = TMoCatalogue::Parse(MoBytes({{"a", "b"}, {"Port", "Anschluss"}}));
  ASSERT_TRUE(catalogue);
  ASSERT_TRUE(catalogue->Find("Port"));
  EXPECT_EQ(*catalogue->Find("Port"), "Anschluss");
  EXPECT_FALSE(catalogue->Find("OK"));
}
