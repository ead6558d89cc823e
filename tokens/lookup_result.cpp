#include "tokens/lookup_result.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>

#include "document/token_flags.h"
#include "foundation/logging.h"
#include "tokens/tokenizer.h"

namespace tir {

namespace {

constexpr std::uint64_t compound_imported = token_flags::compound_readings;
static_assert(token_flags::tag == Token::tag_flag);

// Every field between separators, empty ones included; an empty text is one empty field.
void split(std::string_view text, char separator, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return;
    }
    fields.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// What a thread made last of a short text that lexicon outputs repeat on many readings (a
// tag, a set of extras), kept by the text's hash: each reading then takes it instead of making
// it again. Texts longer than kRecentBytes go the plain way and take no room.
template <typename Value>
struct Recent {
  std::string text;
  Value value;
};
constexpr std::size_t kRecentSlots = 256;
constexpr std::size_t kRecentBytes = 64;

template <typename Value>
Recent<Value>& recent_slot(Recent<Value> (&slots)[kRecentSlots], std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return slots[hash % kRecentSlots];
}

// Whether the slot was made for `text`: a few bytes, compared in line rather than through a
// library call.
template <typename Value>
bool holds(const Recent<Value>& slot, std::string_view text) {
  bool same = slot.text.size() == text.size();
  for (std::size_t i = 0; same && i < text.size(); ++i) same = slot.text[i] == text[i];
  return same;
}

// Gives the reading its part of speech as a pooled name (which carries its table id). Lexicon
// outputs repeat a small set of tags on every reading, so each thread keeps the ones it met
// last, by hash, instead of pooling the text once per reading. Long texts, which no
// tag set has, go the plain way and take no room.
void set_pos_of(MorphData& reading, std::string_view pos) {
  if (pos.size() > kRecentBytes) {
    reading.set_pos(std::string(pos));
    return;
  }
  thread_local Recent<PooledName> recent[kRecentSlots];
  Recent<PooledName>& slot = recent_slot(recent, pos);
  if (!holds(slot, pos)) {
    slot.text.assign(pos.data(), pos.size());
    slot.value = PooledName(pos);
  }
  reading.pos = slot.value;
}

// Gives the reading the extras of `text`, its fields between '+'. Lexicon outputs repeat a few
// sets of extras ("Sg", "Pl+Gen"...) on many readings, so each thread keeps the ones it met last,
// by hash of their text, as a reading whose extras every reading made of that text shares:
// one block for all, rather than a block and a list each. Long texts go the plain way.
void set_extras_of(MorphData& reading, std::string_view text) {
  // The fields' room is kept from one call to the next.
  thread_local std::vector<std::string_view> fields;
  const auto fill = [&](MorphData& into) {
    split(text, '+', fields);
    ReadingExtras& extras = into.mutable_extras();
    extras.reserve(fields.size());
    for (const std::string_view field : fields) extras.emplace_back(field);
  };
  if (text.size() > kRecentBytes) {
    fill(reading);
    return;
  }
  thread_local Recent<MorphData> recent[kRecentSlots];
  Recent<MorphData>& slot = recent_slot(recent, text);
  if (slot.value.plain() || !holds(slot, text)) {
    MorphData made;
    fill(made);
    // Without a holder the slot matches no text, should the text fail to be kept.
    slot.value = MorphData();
    slot.text.assign(text.data(), text.size());
    slot.value = std::move(made);
  }
  reading.share_parts_of(slot.value);
}

void import_simple(Readings& readings, const std::string& text, double weight) {
  std::string_view rest(text);
  if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  const std::size_t stem_end = rest.find('+');
  if (stem_end == std::string_view::npos) {
    wlog::write(wlog::general_channel, wlog::error, [&](std::ostream& out) {
      out << "Internal Error: Invalid dictionary entry.[" << text
          << "], missing + in output label to separate the POS and the stem.";
    });
    return;
  }
  const std::size_t pos_end = rest.find('+', stem_end + 1);
  const std::string_view pos =
      rest.substr(stem_end + 1, pos_end == std::string_view::npos ? std::string_view::npos
                                                                  : pos_end - stem_end - 1);
  // Built in place: a reading moved into the list would cost a move of each of its lists.
  MorphData& reading = readings.emplace_back();
  set_pos_of(reading, pos);
  reading.stem.assign(rest.substr(0, stem_end));
  reading.weight = weight;
  if (pos_end == std::string_view::npos) return;
  set_extras_of(reading, rest.substr(pos_end + 1));
}

// The bytes from `from` up to the next '#' (or the end); `from` moves past that '#'.
std::string_view up_to_hash(std::string_view text, std::size_t& from) {
  const std::size_t hash = text.find('#', from);
  const std::string_view piece =
      text.substr(from, hash == std::string_view::npos ? std::string_view::npos : hash - from);
  from = hash == std::string_view::npos ? text.size() : hash + 1;
  return piece;
}

void import_compound(Token* token, Readings& readings, const std::string& text) {
  token->flags |= compound_imported;
  MorphData reading{std::string(), std::string(), 1.0};
  reading.mutable_extras().emplace_back("compound");

  const std::string_view whole(text);
  std::size_t at = 1;
  std::vector<std::string_view> fields;
  if (at < whole.size() && whole[at] == '+') {
    ++at;
    split(up_to_hash(whole, at), '+', fields);
    for (const auto field : fields) token->properties.emplace(field);
  }
  if (at < whole.size() && whole[at] == '$') {
    ++at;
    split(up_to_hash(whole, at), '+', fields);
    reading.stem = std::string_view(fields[0]);
    if (fields.size() == 2) reading.set_pos(std::string(fields[1]));
  }
  std::vector<std::string_view> components;
  split(whole.substr(at), '#', components);

  bool valid = reading.stem.empty() || reading.pos.empty();
  if (valid) {
    std::string accumulated;
    std::string remembered_pos;
    int non_clitics = 0;
    for (std::size_t i = 0; i < components.size(); ++i) {
      split(components[i], '+', fields);
      if (fields.size() < 2) continue;
      const bool clitic = fields[1] == "Clit";
      if (i + 1 < components.size()) {
        if (reading.stem.empty()) accumulated.append(fields[0]);
        if (reading.pos.empty()) remembered_pos = std::string(fields[1]);
        if (!clitic) ++non_clitics;
      } else if (clitic) {
        reading.mutable_extras().front() = "clitic";
        if (reading.stem.empty()) reading.stem = std::string_view(accumulated);
        if (reading.pos.empty()) reading.set_pos(remembered_pos);
      } else {
        ++non_clitics;
        accumulated.append(fields[0]);
        if (reading.pos.empty()) reading.set_pos(std::string(fields[1]));
        if (reading.stem.empty()) reading.stem = std::string_view(accumulated);
      }
    }
    valid = non_clitics > 0;
  }

  if (!valid) {
    if (!reading.extras().empty()) reading.mutable_extras().clear();
    token->properties.erase("compound");
    token->properties.insert("invalid");
    reading.stem = token->text();
    reading.set_pos("Nn-Std");
    readings.push_back(std::move(reading));
    return;
  }
  for (const auto component : components) {
    split(component, '+', fields);
    if (fields.size() >= 2) {
      MorphData part{std::string(fields[1]), std::string(fields[0]), 1.0};
      for (std::size_t i = 2; i < fields.size(); ++i) {
        part.mutable_extras().emplace_back(fields[i]);
      }
      reading.mutable_components().push_back(std::move(part));
      continue;
    }
    wlog::write(wlog::general_channel, wlog::error, [&](std::ostream& out) {
      out << "Error in dictionary fst:[" << text << "], literal:[" << token->text()
          << "]. Missing Pos for component:" << component;
    });
    reading.mutable_components().emplace_back(
        "none", component.empty() ? "no_stem" : std::string(component), 1.0);
    token->properties.insert("missing_pos");
  }
  readings.push_back(std::move(reading));
}

void import_one(Token* token, Readings& readings, const std::string& text, double weight) {
  if (!text.empty() && text.front() == '#') {
    import_compound(token, readings, text);
  } else {
    import_simple(readings, text, weight);
  }
}

void mark_tag(Token* token) {
  if (token->properties.count("tag") != 0) token->flags |= Token::tag_flag;
}

// Appends the readings of `results` to `readings`.
void import_all(Token* token, Readings& readings, const std::vector<std::string>& results) {
  const double weight = 1.0 / static_cast<double>(results.size());
  // Room for every result at once, so the readings are not moved through each growth.
  readings.reserve(readings.size() + results.size());
  for (const std::string& text : results) import_one(token, readings, text, weight);
}

// Appends the readings of `results` to the token's.
void import_all(Token* token, const std::vector<std::string>& results) {
  token->readings.change([&](Readings& readings) { import_all(token, readings, results); });
  // No import removes the property "tag": looking once at the end is enough.
  mark_tag(token);
}

// Only simple texts with a part of speech make readings that depend on the text alone.
bool imports_plainly(const std::vector<std::string>& results) {
  for (const std::string& text : results) {
    if (!text.empty() && text.front() == '#') return false;
    const std::size_t from = !text.empty() && text.front() == '\\' ? 1 : 0;
    if (text.find('+', from) == std::string::npos) return false;
  }
  return true;
}

}  // namespace

void import_result_in_token_obj(Token* token, const std::string& text, double weight) {
  token->readings.change([&](Readings& readings) { import_one(token, readings, text, weight); });
}

void assign_afst_results_token_obj(Token* token, const std::vector<std::string>& results) {
  if (results.empty()) return;
  token->readings.clear();
  import_all(token, results);
}

void assign_shared_results_token_obj(Token* token, const afst::ResultList* results) {
  if (results == nullptr || results->empty()) return;
  if (const void* kept = results->kept()) {
    token->readings = TokenReadings::from_handle(kept);
    mark_tag(token);
    return;
  }
  token->readings.clear();
  if (!imports_plainly(*results)) {
    import_all(token, *results);
    return;
  }
  // The list lasts as long as the lookups keep the word: its readings are made as a list that
  // lasts too, which keeps what the tagger's change by key makes of it.
  ReadingsDraft draft;
  import_all(token, draft, *results);
  token->readings.assign_lasting(std::move(draft));
  mark_tag(token);
  if (!token->readings.empty()) {
    const void* made = token->readings.share_handle();
    if (!results->keep(made, &TokenReadings::release_handle)) TokenReadings::release_handle(made);
  }
}

void append_afst_results_token_obj(Token* token, const std::vector<std::string>& results) {
  if (results.empty()) return;
  import_all(token, results);
}

void remove_pos_with_morpho_syntax(Token* token, const std::string& extra) {
  const auto has_extra = [&](const MorphData& reading) {
    return std::find(reading.extras().begin(), reading.extras().end(), extra) !=
           reading.extras().end();
  };
  if (std::none_of(token->readings.begin(), token->readings.end(), has_extra)) return;
  token->readings.change([&](Readings& readings) { readings.remove_if(has_extra); });
}

}  // namespace tir
