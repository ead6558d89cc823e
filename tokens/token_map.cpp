/*
 * Turns a tokenizer rule status into what a token receives: entry texts come from a multimap, flag
 * bits from fixed status ranges. Configured entries are added behind those a status already has.
 * The tokenizer sets the flags once for a status that has entries, then applies the entries in map
 * order, so a "-X" can only remove a reading that is already there.
 */
#include "tokens/token_map.h"

#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/annotation.h"
#include "document/token_flags.h"
#include "foundation/exception.h"

namespace tir {

namespace icu_detail {

const TokenMap& init_token_map() {
  // A local static is initialised once even when several threads arrive together, and the returned
  // reference stays valid while the program runs.
  static const TokenMap map = [] {
    static const std::pair<int, const char*> entries[] = {
        {100, "+Num"},        {101, "breakline"},    {400, "+Punct-Header"}, {400, "hdr-prefix"},
        {500, "+Punct"},      {501, "+Punct-Sent"},  {502, "+Punct-Comma"},  {503, "+Punct-Quote"},
        {504, "+Punct-Open"}, {505, "+Punct-Close"}, {506, "+Punct-Line"},   {510, "abbrev"},
        {511, "+Num"},        {511, "_not_a_noun_"}, {512, "markup"},        {513, "+Punct-Quote"},
        {514, "+Nn-Sym"},     {514, "currency"},     {515, "+Num"},          {515, "_not_a_noun_"},
        {516, "+Nn-Sym"},     {520, "e-mail"},       {521, "separator"},     {522, "emoticon"},
        {523, "alphanum"},    {524, "ipaddress"},    {525, "code-block"},    {527, "sequence"},
        {600, "+Prop-Std"},   {600, "nf"},           {621, "internet"},      {630, "e-mail"},
        {700, "+Num"},        {700, "measure"},      {700, "_not_a_noun_"},  {1900, "uuid"},
        {2000, "tag"},
    };
    TokenMap built;
    // Equal keys keep the order of the array, so 511 gives "+Num" before "_not_a_noun_".
    for (const auto& [status, text] : entries) built.emplace(status, text);
    return built;
  }();
  return map;
}

}  // namespace icu_detail

namespace {

// The flag only picks the wording of the format hint: true when a text after the first one is not
// a string.
[[noreturn]] void throw_mapper_format(const std::filesystem::path& config_path,
                                      bool later_element) {
  // Streamed, so the path stands in quotes.
  std::ostringstream message;
  message << "Invalid config file format in the tokenizer_mapper :\n - file:" << config_path
          << "\n - Format : \"tokenizer_mapper\" : [ [int,string,...,string],[int,string"
          << (later_element ? "...," : ",...,") << "string] ]";
  throw Exception(message.str());
}

}  // namespace

void extend_token_map(TokenMap& map, const nlohmann::json& config,
                      const std::filesystem::path& config_path) {
  if (!config.is_object()) return;
  const auto found = config.find("tokenizer_mapper");
  if (found == config.end()) return;
  const nlohmann::json& mapper = *found;
  if (!mapper.is_array()) throw_mapper_format(config_path, false);

  // Checked whole before anything is added, so a failed load leaves the map as it was.
  std::vector<std::pair<int, std::string>> added;
  for (const nlohmann::json& item : mapper) {
    if (!item.is_array() || item.size() < 2) throw_mapper_format(config_path, false);
    const nlohmann::json& status = item[0];
    // The JSON library stores integers as signed or unsigned, so both kinds are tested. The sign
    // is settled before the unsigned conversion below, where a negative number would wrap; a
    // fraction such as 5.0 is refused.
    const bool non_negative =
        status.is_number_unsigned() || (status.is_number_integer() && status.get<long long>() >= 0);
    // Rule statuses are 32-bit: a larger number can never match a segment.
    if (!non_negative || status.get<unsigned long long>() >
                             static_cast<unsigned long long>(std::numeric_limits<int>::max())) {
      throw_mapper_format(config_path, false);
    }
    if (!item[1].is_string()) throw_mapper_format(config_path, false);
    for (std::size_t i = 2; i < item.size(); ++i) {
      if (!item[i].is_string()) throw_mapper_format(config_path, true);
    }
    const int value = static_cast<int>(status.get<unsigned long long>());
    // One item becomes one pair per text: [700, "a", "b"] gives (700, "a") and (700, "b").
    for (std::size_t i = 1; i < item.size(); ++i)
      added.emplace_back(value, item[i].get<std::string>());
  }
  // A multimap inserts equal keys after the ones it holds.
  for (auto& entry : added) map.emplace(entry.first, std::move(entry.second));
}

// Goes by the number alone and never consults the map. The ranges include both ends, and a status
// outside them, such as 510, sets nothing. Bits are only added, so a repeated call changes nothing
// more.
void set_property_lookup_flag(Sentence* sentence, Token* token, unsigned long status) {
  if (status >= 2000 && status <= 2999) {
    token->flags |= token_flags::property_lookup;
  } else if ((status >= 500 && status <= 509) || (status >= 3000 && status <= 4000)) {
    token->flags |= token_flags::token_map_reading;
    // Statuses 500 and 503 thus carry two bits, where 501 carries only token_map_reading.
    if (status == 500 || status == 503) token->flags |= token_flags::plain_or_quote_mark;
  } else if (status == 512) {
    token->flags |= token_flags::markup;
  } else if (status == 513) {
    token->flags |= token_flags::apostrophe_token;
    // The token keeps its own flag even when no sentence is given.
    if (sentence != nullptr) sentence->flags |= Sentence::apostrophe_fixup;
  }
}

// When the tokenizer reuses kept readings it repeats the property rules below itself, so a change
// to them must be made there too. It also relies on the readings following from the entry and the
// token's text alone.
void apply_token_map_entry(Token* token, const std::string& entry) {
  if (!entry.empty() && entry[0] == '+') {
    token->readings.emplace_back(entry.substr(1), token->text(), 1.0);
    return;
  }
  if (!entry.empty() && entry[0] == '-') {
    const std::string pos = entry.substr(1);
    const auto first = std::find_if(token->readings.begin(), token->readings.end(),
                                    [&](const MorphData& reading) { return reading.pos == pos; });
    if (first != token->readings.end()) {
      // The place is carried as an index because change hands over its own Readings reference, and
      // an iterator taken from token->readings need not belong to that list.
      const auto index = first - token->readings.begin();
      token->readings.change([&](Readings& readings) { readings.erase(readings.begin() + index); });
    }
    // Added even when no reading had that part of speech.
    token->properties.insert("nf");
    return;
  }
  // An empty text fails both sign tests and arrives here as well.
  token->properties.insert(entry);
}

}  // namespace tir
