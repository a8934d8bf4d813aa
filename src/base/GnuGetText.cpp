// Reading GNU .mo catalogues and finding them for the user's language.
#include "base/GnuGetText.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kSwappedMagic = 0xde120495;

std::uint32_t Swap(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
}

struct TGetTextState {
  std::mutex Lock;
  std::map<std::string, std::optional<TMoCatalogue>, std::less<>> Domains;
};

TGetTextState& State() {
  static TGetTextState state;
  return state;
}

#ifdef _WIN32
std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  const std::string file(path, n);
  const auto slash = file.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}
#else
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string file(path, static_cast<std::size_t>(n));
  const auto slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}
#endif

}  // namespace

std::optional<TMoCatalogue> TMoCatalogue::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return Parse(bytes.str());
}

std::optional<TMoCatalogue> TMoCatalogue::Parse(std::string_view bytes) {
  auto word = [&](std::size_t at, bool swapped) -> std::optional<std::uint32_t> {
    if (at > bytes.size() || bytes.size() - at < 4) return std::nullopt;
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return swapped ? Swap(v) : v;
  };
  const auto magic = word(0, false);
  if (!magic || (*magic != kMagic && *magic != kSwappedMagic)) return std::nullopt;
  const bool swapped = *magic == kSwappedMagic;
  const auto revision = word(4, swapped);
  const auto count = word(8, swapped);
  const auto originals = word(12, swapped);
  const auto translations = word(16, swapped);
  if (!revision || (*revision >> 16) != 0 || !count || !originals || !translations) {
    return std::nullopt;
  }
  // A string descriptor is its length and offset; the string must lie inside the file.
  auto string = [&](std::size_t table, std::uint32_t i) -> std::optional<std::string_view> {
    const std::size_t at = table + static_cast<std::size_t>(i) * 8;
    const auto length = word(at, swapped);
    const auto offset = word(at + 4, swapped);
    if (!length || !offset || *offset > bytes.size() || bytes.size() - *offset < *length) {
      return std::nullopt;
    }
    return bytes.substr(*offset, *length);
  };
  TMoCatalogue catalogue;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto original = string(*originals, i);
    const auto translation = string(*translations, i);
    if (!original || !translation) return std::nullopt;
    // The empty original holds the catalogue's header; plural forms keep their first form.
    if (original->empty()) continue;
    const std::string_view singular = original->substr(0, original->find('\0'));
    const std::string_view first = translation->substr(0, translation->find('\0'));
    if (!first.empty()) catalogue.entries_.emplace(std::string(singular), std::string(first));
  }
  return catalogue;
}

const std::string* TMoCatalogue::Find(std::string_view text) const {
  const auto it = entries_.find(text);
  return it == entries_.end() ? nullptr : &it->second;
}

std::string LanguageOfLocaleName(std::string_view localeName) {
  std::string_view language = localeName.substr(0, localeName.find_first_of(".@"));
  if (language == "C" || language == "POSIX") return {};
  return std::string(language);
}

std::string UserLanguage() {
  for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES"}) {
    const char* value = std::getenv(name);
    if (value && *value) return LanguageOfLocaleName(value);
  }
  return {};
}

std::vector<std::string> CatalogueCandidates(const std::vector<std::string>& localeFolders,
                                             std::string_view language, std::string_view domain) {
  std::vector<std::string> languages;
  if (!language.empty()) languages.emplace_back(language);
  const auto underscore = language.find('_');
  if (underscore != std::string_view::npos && underscore > 0) {
    languages.emplace_back(language.substr(0, underscore));
  }
  std::vector<std::string> files;
  for (const std::string& folder : localeFolders) {
    for (const std::string& lang : languages) {
      files.push_back(folder + "/" + lang + "/LC_MESSAGES/" + std::string(domain) + ".mo");
    }
  }
  return files;
}

std::vector<std::string> ProgramLocaleFolders() {
  const std::string folder = ProgramFolder();
  if (folder.empty()) return {};
  return {folder + "/locale", folder + "/../../share/locale"};
}

std::string DGetText(std::string_view domain, std::string_view text) {
  TGetTextState& state = State();
  const std::lock_guard<std::mutex> hold(state.Lock);
  auto it = state.Domains.find(domain);
  if (it == state.Domains.end()) {
    std::optional<TMoCatalogue> found;
    for (const std::string& file :
         CatalogueCandidates(ProgramLocaleFolders(), UserLanguage(), domain)) {
      if ((found = TMoCatalogue::Load(file))) break;
    }
    it = state.Domains.emplace(std::string(domain), std::move(found)).first;
  }
  if (it->second) {
    if (const std::string* translated = it->second->Find(text)) return *translated;
  }
  return std::string(text);
}

void ResetGetText() {
  TGetTextState& state = State();
  const std::lock_guard<std::mutex> hold(state.Lock);
  state.Domains.clear();
}
