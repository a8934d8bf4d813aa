// Message-catalogue translation: texts looked up by text domain in GNU .mo catalogues found in
// "locale/<language>/LC_MESSAGES/<domain>.mo" beside the program file, or under the installed
// prefix's share/locale. No catalogue belongs to the program, so texts stay as written unless
// the user places one.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The translations of one .mo file, original text to translated text.
class TMoCatalogue {
 public:
  // Empty when the file is missing or not a well-formed catalogue.
  static std::optional<TMoCatalogue> Load(const std::string& path);
  // Reads a catalogue from the file's bytes.
  static std::optional<TMoCatalogue> Parse(std::string_view bytes);
  // The translation, or nullptr when the catalogue has none for the text.
  const std::string* Find(std::string_view text) const;

 private:
  std::map<std::string, std::string, std::less<>> entries_;
};

// The language named by an environment value such as "zh_CN.UTF-8" or "de_DE@euro": "zh_CN",
// "de_DE"; empty for "C" and "POSIX" and an empty value, which need no translation.
std::string LanguageOfLocaleName(std::string_view localeName);

// The user's language: from LANG, else from the locale settings LC_ALL and LC_MESSAGES.
std::string UserLanguage();

// The catalogue files to try for a domain, best first: for each folder, the language as given and
// then without its country ("zh_CN", then "zh").
std::vector<std::string> CatalogueCandidates(const std::vector<std::string>& localeFolders,
                                             std::string_view language, std::string_view domain);

// The folders holding "locale" catalogues for this program: beside the program file, then the
// installed prefix's share/locale (the program file lives in <prefix>/libexec/tolvani).
std::vector<std::string> ProgramLocaleFolders();

// The text translated through the domain's catalogue for the user's language, or the text itself.
// Catalogues are looked for once per domain.
std::string DGetText(std::string_view domain, std::string_view text);

// Forgets the catalogues found so far, so the next DGetText looks again (for tests).
void ResetGetText();
