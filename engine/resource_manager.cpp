#include "engine/resource_manager.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "domain/domain_facade.h"
#include "engine/domain_store.h"
#include "engine/engine.h"
#include "foundation/exception.h"
#include "foundation/json_depth.h"
#include "foundation/logging.h"
#include "language/language_module.h"

namespace tir {

namespace {

const char* const kTag = "[ResourceManagment] ";

// Top-level keys accepted besides the two sections.
const std::set<std::string>& plain_keys() {
  static const std::set<std::string> keys{"interval"};
  return keys;
}

// Whether the JSON number converts to the integer type T without leaving its range: converting
// a floating-point value out of range is undefined (it gives 0 on x86, which empties the caches),
// and a wider integer would wrap. Fractions within the range are truncated.
template <typename T>
bool fits(const nlohmann::json& value) {
  using limits = std::numeric_limits<T>;
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(limits::max());
  }
  if (value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    return number >= static_cast<std::int64_t>(limits::min()) &&
           (number < 0 ||
            static_cast<std::uint64_t>(number) <= static_cast<std::uint64_t>(limits::max()));
  }
  if (value.is_number_float()) {
    // Both bounds are powers of two (or zero), so exact as doubles.
    const double number = value.get<double>();
    return number > static_cast<double>(limits::min()) - 1.0 &&
           number < static_cast<double>(limits::max()) + 1.0;
  }
  return false;
}

// `where` names the member as "[section][key]" or "[key]".
[[noreturn]] void not_an_integer(const std::string& where) {
  throw Exception("Purge " + where + " should be a integer.");
}

void check_section(const std::string& section, const nlohmann::json& value) {
  for (const auto& item : value.items()) {
    if (item.key() != "top" && item.key() != "life_time") {
      throw Exception("Unkown section in [" + section + "][" + item.key() +
                      "]  in purge info option:");
    }
    if (!fits<std::uint32_t>(item.value())) not_an_integer("[" + section + "][" + item.key() + "]");
  }
}

// The section's member read as unsigned 32-bit, when the section is an object that has it; the
// constructor checked that it fits.
bool limit(const nlohmann::json* section, const char* key, std::uint32_t& value) {
  if (section == nullptr || !section->is_object() || !section->contains(key)) return false;
  value = section->at(key).get<std::uint32_t>();
  return true;
}

nlohmann::json parse_config(const std::string& text) {
  json::check_depth(text);
  return nlohmann::json::parse(text);
}

}  // namespace

ResourceManagment::ResourceManagment(Engine* engine, const std::string& config_text)
    : engine(engine), config(parse_config(config_text)) {
  wlog::log_general(wlog::info,
                    [&](std::ostream& out) { out << kTag << "Options= " << config_text; });
  for (const auto& item : config.items()) {
    if (item.key() == "languages" || item.key() == "domains") {
      check_section(item.key(), item.value());
    } else if (plain_keys().count(item.key()) == 0) {
      throw Exception("Unkown section [" + item.key() + "] in purge info option:");
    }
  }
  if (config.is_object()) {
    if (config.contains("languages")) languages_section = &config.at("languages");
    if (config.contains("domains")) domains_section = &config.at("domains");
    if (config.contains("interval")) {
      const nlohmann::json& value = config.at("interval");
      // A boolean counts as 0 or 1 second; any other type is the JSON library's type error.
      if (value.is_number() && !fits<std::int32_t>(value)) not_an_integer("[interval]");
      interval = value.get<std::int32_t>();
    }
  }
  last_check = static_cast<std::int64_t>(std::time(nullptr));
}

bool ResourceManagment::requires_purging(const long& now) {
  if (now < last_check + interval) return false;
  last_check = now;
  return true;
}

bool ResourceManagment::perform_interval_checks(bool check, const long& now) {
  wlog::log_general(wlog::trace, [&](std::ostream& out) {
    out << kTag << "perform_interval_checks check_interval=" << (check ? 1 : 0) << " now=" << now;
  });
  if (!check) return true;
  if (!has_interval()) return false;
  return requires_purging(now);
}

void ResourceManagment::purge_languages(bool check) {
  const long now = static_cast<long>(std::time(nullptr));
  if (!perform_interval_checks(check, now)) return;
  wlog::log_general(wlog::debug, [&](std::ostream& out) { out << kTag << "Purge languages"; });
  if (engine->language_modules.empty()) return;

  std::uint32_t top = 0;
  if (limit(languages_section, "top", top)) {
    wlog::log_general(wlog::debug,
                      [&](std::ostream& out) { out << kTag << "Purge languages on top " << top; });
    if (top < engine->language_modules.size()) {
      std::vector<std::shared_ptr<LanguageModuleData>> loaded;
      for (const auto& entry : engine->language_modules) loaded.push_back(entry.second);
      std::sort(loaded.begin(), loaded.end(),
                [](const auto& a, const auto& b) { return a->last_access > b->last_access; });
      for (std::size_t i = top; i < loaded.size(); ++i) {
        engine->release_language_no_lock(loaded[i]->config_path);
      }
    }
  }

  std::uint32_t life_time = 0;
  if (limit(languages_section, "life_time", life_time)) {
    wlog::log_general(wlog::debug, [&](std::ostream& out) {
      out << kTag << "Purge languages life_time = " << life_time << "s";
    });
    std::vector<std::string> idle;
    for (const auto& entry : engine->language_modules) {
      // A named variable, not a structured binding: C++17 lambdas cannot capture bindings.
      const std::string& key = entry.first;
      const std::int64_t last_access = entry.second->last_access;
      const std::int64_t delta = static_cast<std::int64_t>(now) - last_access;
      wlog::log_general(wlog::trace, [&](std::ostream& out) {
        out << kTag << "Purge check timestamp " << key << " last_access = " << last_access
            << " now= " << now << " delta=" << delta;
      });
      if (delta >= static_cast<std::int64_t>(life_time)) idle.push_back(key);
    }
    for (const std::string& key : idle) engine->release_language_no_lock(key);
  }
}

void ResourceManagment::purge_domains(bool check) {
  const long now = static_cast<long>(std::time(nullptr));
  if (!perform_interval_checks(check, now)) return;
  wlog::log_general(wlog::debug, [&](std::ostream& out) {
    out << kTag << "Purge domains (" << engine->domain_store->domains.size() << ")";
  });
  auto& stored = engine->domain_store->domains;
  if (stored.empty()) return;

  std::uint32_t top = 0;
  if (limit(domains_section, "top", top)) {
    wlog::log_general(wlog::debug,
                      [&](std::ostream& out) { out << kTag << "Purge domains on top " << top; });
    if (top < stored.size()) {
      std::vector<std::pair<std::int64_t, std::string>> loaded;
      for (const auto& entry : stored)
        loaded.emplace_back(entry.second->last_access(), entry.first);
      // The access time is read once per facade: documents on other threads touch it meanwhile.
      std::sort(loaded.begin(), loaded.end(),
                [](const auto& a, const auto& b) { return a.first > b.first; });
      // Documents and domain handles keep their own shared pointers, so a facade in use lives
      // on after the store lets go of it.
      for (std::size_t i = top; i < loaded.size(); ++i) {
        engine->release_domain_no_lock(loaded[i].second);
      }
    }
  }

  std::uint32_t life_time = 0;
  if (limit(domains_section, "life_time", life_time)) {
    wlog::log_general(wlog::debug, [&](std::ostream& out) {
      out << kTag << "Purge domains life_time = " << life_time << "s"
          << " size=" << stored.size();
    });
    std::vector<std::string> idle;
    for (const auto& entry : stored) {
      const std::string& key = entry.first;
      const std::int64_t last_access = entry.second->last_access();
      const std::int64_t delta = static_cast<std::int64_t>(now) - last_access;
      wlog::log_general(wlog::debug, [&](std::ostream& out) {
        out << kTag << "Purge check timestamp " << key << " last_access = " << last_access
            << " now= " << now << " delta=" << delta;
      });
      if (delta >= static_cast<std::int64_t>(life_time)) idle.push_back(key);
    }
    for (const std::string& key : idle) engine->release_domain_no_lock(key);
  }
}

}  // namespace tir
