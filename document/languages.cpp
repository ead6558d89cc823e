/*
 * Translates between language codes and long names, and answers a genitive suffix for a few of
 * those names. One code-to-name map is the source: the name-to-code map is derived from it on
 * first use, so a language added to the table reaches both directions. Look-ups by name go through
 * the derived map, while a two-byte argument of longname goes straight to the source map. The
 * genitive table stands apart and is keyed by long name. Look-ups signal an unknown language
 * through their return value rather than by throwing.
 */
#include "document/languages.h"

#include <filesystem>

namespace tir {

namespace detail {

// Swaps each pair into a new map. With DA and DK both naming "danish", DA is visited first and its
// pair stays; likewise "portuguese" leads back to PO, not PT. A new code that sorts before an
// existing one for the same name therefore changes what get_code answers.
std::map<std::string, std::string> make_reverse_map(const std::map<std::string, std::string>& map) {
  std::map<std::string, std::string> reverse;
  // Keys are visited in ascending order and emplace keeps the first, so the smallest key wins.
  for (const auto& [key, value] : map) reverse.emplace(value, key);
  return reverse;
}

}  // namespace detail

namespace language {

namespace {

struct LanguageEntry {
  const char* code;
  const char* name;
};

// One lasting string, so that get_code can return a reference to it just as it does to a map's
// value.
const std::string& not_supported() {
  static const std::string text = "not-supported";
  return text;
}

// Building this calls get_language_map, which completes the source map first, whichever of the two
// is asked for first.
const std::map<std::string, std::string>& reverse_map() {
  static const std::map<std::string, std::string> map =
      detail::make_reverse_map(get_language_map());
  return map;
}

// The keys must be spelled exactly as the long names in the language table, since
// get_genitive_form looks up by name and not by code.
const std::map<std::string, std::string>& genitive_map() {
  static const std::map<std::string, std::string> map = {
      {"danish", "s"}, {"dutch", "s"}, {"german", "s"}, {"norwegian", "s"}, {"swedish", "s"}};
  return map;
}

// Plain range tests do not depend on the locale and leave bytes outside ASCII alone, so UTF-8
// names such as "pāli" keep their multi-byte letters intact.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const std::map<std::string, std::string>& get_language_map() {
  // The lambda fills a local map that then initialises the const one, so callers see only the
  // finished table.
  static const std::map<std::string, std::string> map = [] {
    static const LanguageEntry entries[] = {
        {"AA", "afar"},
        {"AB", "abkhazian"},
        {"AE", "avestan"},
        {"AF", "afrikaans"},
        {"AK", "akan"},
        {"AM", "amharic"},
        {"AN", "aragonese"},
        {"AR", "arabic"},
        {"AS", "assamese"},
        {"AV", "avaric"},
        {"AY", "aymara"},
        {"AZ", "azerbaijani"},
        {"BA", "bashkir"},
        {"BE", "belarusian"},
        {"BG", "bulgarian"},
        {"BH", "bihari"},
        {"BI", "bislama"},
        {"BM", "bambara"},
        {"BN", "bengali"},
        {"BO", "tibetan"},
        {"BR", "breton"},
        {"BS", "bosnian"},
        {"CA", "catalan"},
        {"CE", "chechen"},
        {"CH", "chamorro"},
        {"CO", "corsican"},
        {"CR", "cree"},
        {"CS", "czech"},
        {"CV", "chuvash"},
        {"CY", "welsh"},
        {"DA", "danish"},
        {"DE", "german"},
        {"DK", "danish"},
        {"DV", "divehi"},
        {"DZ", "dzongkha"},
        {"EE", "ewe"},
        {"EL", "greek"},
        {"EN", "english"},
        {"EO", "esperanto"},
        {"ES", "spanish"},
        {"ET", "estonian"},
        {"EU", "basque"},
        {"FA", "persian-farsi"},
        {"FF", "fula"},
        {"FI", "finnish"},
        {"FJ", "fijian"},
        {"FO", "faroese"},
        {"FR", "french"},
        {"FY", "frisian"},
        {"GA", "irish"},
        {"GD", "gaelic-scottish"},
        {"GL", "galician"},
        {"GN", "guarani"},
        {"GU", "gujarati"},
        {"GV", "gaelic-manx"},
        {"HA", "hausa"},
        {"HE", "hebrew"},
        {"HI", "hindi"},
        {"HO", "hiri-motu"},
        {"HR", "croatian"},
        {"HT", "haitian-creole"},
        {"HU", "hungarian"},
        {"HY", "armenian"},
        {"HZ", "herero"},
        {"IA", "interlingua"},
        {"ID", "indonesian"},
        {"IE", "interlingue"},
        {"IG", "igbo"},
        {"II", "nuosu"},
        {"IK", "inupiak"},
        {"IO", "ido"},
        {"IS", "icelandic"},
        {"IT", "italian"},
        {"IU", "inuktitut"},
        {"JA", "japanese"},
        {"JV", "javanese"},
        {"KA", "georgian"},
        {"KG", "kongo"},
        {"KI", "kikuyu"},
        {"KJ", "kwanyama"},
        {"KK", "kazakh"},
        {"KL", "greenlandic"},
        {"KM", "khmer"},
        {"KN", "kannada"},
        {"KO", "korean"},
        {"KR", "kanuri"},
        {"KS", "kashmiri"},
        {"KU", "kurdish"},
        {"KV", "komi"},
        {"KW", "cornish"},
        {"KY", "kyrgyz"},
        {"LA", "latin"},
        {"LB", "luxembourgish"},
        {"LG", "luganda-ganda"},
        {"LI", "limburgish"},
        {"LN", "lingala"},
        {"LO", "lao"},
        {"LT", "lithuanian"},
        {"LU", "luga-katanga"},
        {"LV", "latvian"},
        {"MG", "malagasy"},
        {"MH", "marshallese"},
        {"MI", "maori"},
        {"MK", "macedonian"},
        {"ML", "malayalam"},
        {"MN", "mongolian"},
        {"MO", "moldavian"},
        {"MR", "marathi"},
        {"MS", "malay"},
        {"MT", "maltese"},
        {"MY", "burmese"},
        {"NA", "nauru"},
        {"ND", "northern-ndebele"},
        {"NE", "nepali"},
        {"NG", "ndonga"},
        {"NL", "dutch"},
        {"NO", "norwegian"},
        {"NR", "southern ndebele"},
        {"NV", "navajo"},
        {"NY", "chichewa"},
        {"OC", "occitan"},
        {"OJ", "ojibwe"},
        {"OM", "oromo"},
        {"OR", "oriya"},
        {"OS", "ossetian"},
        {"PA", "punjabi"},
        {"PI", "pāli"},
        {"PL", "polish"},
        {"PO", "portuguese"},
        {"PS", "pashto"},
        {"PT", "portuguese"},
        {"QU", "quechua"},
        {"RM", "romansh"},
        {"RN", "kirundi"},
        {"RO", "romanian"},
        {"RU", "russian"},
        {"RW", "rwanda"},
        {"SA", "sanskrit"},
        {"SD", "sindhi"},
        {"SE", "sami"},
        {"SG", "sango"},
        {"SH", "serbo-croatian"},
        {"SI", "sinhalese"},
        {"SK", "slovak"},
        {"SL", "slovenian"},
        {"SM", "samoan"},
        {"SN", "shona"},
        {"SO", "somali"},
        {"SQ", "albanian"},
        {"SR", "serbian"},
        {"SS", "siswati"},
        {"ST", "sesotho"},
        {"SU", "sundanese"},
        {"SV", "swedish"},
        {"SW", "swahili-kiswahili"},
        {"TA", "tamil"},
        {"TE", "telugu"},
        {"TG", "tajik"},
        {"TH", "thai"},
        {"TI", "tigrinya"},
        {"TK", "turkmen"},
        {"TL", "tagalog"},
        {"TN", "setswana"},
        {"TO", "tonga"},
        {"TR", "turkish"},
        {"TS", "tsonga"},
        {"TT", "tatar"},
        {"TW", "twi"},
        {"TY", "tahitian"},
        {"UG", "uyghur"},
        {"UK", "ukrainian"},
        {"UR", "urdu"},
        {"UZ", "uzbek"},
        {"VE", "venda"},
        {"VI", "vietnamese"},
        {"VO", "volapük"},
        {"WA", "wallon"},
        {"WO", "wolof"},
        {"XH", "xhosa"},
        {"YI", "yiddish"},
        {"YO", "yoruba"},
        {"ZA", "zhuang-chuang"},
        {"ZH", "chinese"},
        {"ZH-HANS", "chinese-simplified"},
        {"ZH-HANT", "chinese-traditional"},
        {"ZU", "zulu"},
    };
    std::map<std::string, std::string> built;
    // emplace ignores a code that is already present: were a code listed twice, the earlier row
    // would hold.
    for (const LanguageEntry& entry : entries) built.emplace(entry.code, entry.name);
    return built;
  }();
  return map;
}

const std::map<std::string, std::string>& language_map() { return get_language_map(); }

std::set<std::string> get_language_codes() {
  std::set<std::string> codes;
  // The map yields its codes in ascending order, so the end is always the right hint and no
  // insertion has to search the set.
  for (const auto& entry : get_language_map()) codes.insert(codes.end(), entry.first);
  return codes;
}

std::string longname(const std::string& name, bool check) {
  // Length alone decides here: "en" becomes EN and answers "english", and neither the file system
  // nor `check` is consulted. Longer codes do not take this branch: "ZH-HANS" is handled as a
  // name, becomes "zh-hans" and with `check` answers "not-supported".
  if (name.size() == 2) {
    const std::string code{ascii_upper(name[0]), ascii_upper(name[1])};
    const auto& map = get_language_map();
    auto found = map.find(code);
    return found == map.end() ? not_supported() : found->second;
  }
  // Tested before lower-casing, because a path must keep its spelling. A relative name is resolved
  // against the current directory, so a regular file there called "English" makes that name come
  // back as it is, even with `check`.
  if (std::filesystem::is_regular_file(std::filesystem::path(name))) return name;
  std::string lower = name;
  // Only ASCII letters change: "VOLAPÜK" becomes "volapÜk", which does not match the table's
  // "volapük".
  for (char& c : lower) c = ascii_lower(c);
  if (check && reverse_map().count(lower) == 0) return not_supported();
  return lower;
}

// The reference points into a static map or at the static fallback text, so it stays valid for
// callers to keep until the program's statics are destroyed.
const std::string& get_code(const std::string& name) {
  const auto& map = reverse_map();
  auto found = map.find(name);
  return found == map.end() ? not_supported() : found->second;
}

// Tests long names only: "english" is known, while "EN" and "English" are not.
bool is_known_language(const std::string& name) { return reverse_map().count(name) != 0; }

const std::string& get_genitive_form(const std::string& name) {
  // Gives the reference something lasting to point at when the name has no suffix.
  static const std::string none;
  const auto& map = genitive_map();
  auto found = map.find(name);
  return found == map.end() ? none : found->second;
}

}  // namespace language
}  // namespace tir
