// tir::ResourceManagment: the eviction policy of an engine's caches of language modules and
// domains, built from a JSON configuration ("languages" and "domains" sections with "top" and
// "life_time", and "interval"). Its purges expect the engine mutex held.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tir {

class Engine;

class ResourceManagment {
 public:
  // Parses the configuration strictly and checks its sections; throws the JSON library's
  // errors and tir::Exception for an unknown section, key, or a limit that is not a number or
  // does not fit its type ("top" and "life_time" unsigned 32-bit, "interval" signed 32-bit).
  ResourceManagment(Engine* engine, const std::string& config_text);
  ResourceManagment(const ResourceManagment&) = delete;
  ResourceManagment& operator=(const ResourceManagment&) = delete;

  bool has_interval() const { return interval >= 0; }
  // False while `now` lies within the interval since the last purge; otherwise restarts the
  // interval at `now`.
  bool requires_purging(const long& now);
  // Whether a purge may run now: always when forced (`check` false).
  bool perform_interval_checks(bool check, const long& now);
  void purge_languages(bool check);
  void purge_domains(bool check);

  Engine* engine;
  nlohmann::json config;
  const nlohmann::json* languages_section = nullptr;
  const nlohmann::json* domains_section = nullptr;
  std::int64_t last_check = 0;
  std::int32_t interval = -1;
};

}  // namespace tir
