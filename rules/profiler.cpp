/*
 * Gathers run times and concept hits under string keys and turns them into one JSON text. Init
 * registers a collection's rules and merges the domain's source-file names, start and stop bracket
 * each piece of work, hit counts its concepts, and report joins the records with the file names.
 * Those names come from a companion file through a process-wide cache guarded by a mutex. The
 * profiler's own maps have no lock.
 */
#include "rules/profiler.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "core-afst/serialization.h"
#include "document/annotation.h"
#include "document/annotation_strings.h"
#include "domain/domain_facade.h"
#include "domain/stored_types.h"
#include "foundation/regex.h"
#include "rules/rule_collection.h"
#include "rules/rule_interface.h"

namespace tir::profiler {

namespace {

std::int64_t now_ticks() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The key is also stored inside the record because report sorts bare Info pointers and no longer
// has the map key at hand. References into a std::map survive later insertions.
Info& record_of(std::map<std::string, Info>& records, const std::string& key) {
  auto found = records.find(key);
  if (found != records.end()) return found->second;
  Info& created = records[key];
  created.key = key;
  return created;
}

// Compiled once, on first use. In "rule_x$MCF:ab__l12_foo" the groups are "ab", "12" and "foo":
// the lazy groups end at the first "__l" and at the next underscore.
const Regex& rule_id_pattern() {
  static const Regex pattern("rule_.*?\\$MCF:(.*?)__l(.*?)_(.*)", false);
  return pattern;
}

// The first group is greedy, so the split falls at the last colon: "a:b:7" gives "a:b" and "7".
const Regex& location_pattern() {
  static const Regex pattern("(.*):(.*)", false);
  return pattern;
}

// What tells one version of a companion from another: a rebuild publishes a new file (new
// inode) or rewrites it (new size or modification time).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_sec = 0;
  std::int64_t modified_nsec = 0;

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified_sec == other.modified_sec && modified_nsec == other.modified_nsec;
  }
};

// The map is shared and const, so a caller's copy outlives the entry when the cache is cleared or
// the entry replaced.
struct CachedFileMap {
  FileIdentity identity;
  std::shared_ptr<const FileMap> map;
};

// Companion path -> its map. Documents of several threads profile over the same domains.
std::mutex file_map_mutex;
// Does not lock: a caller takes file_map_mutex first and holds it for as long as it uses the
// reference.
std::map<std::string, CachedFileMap>& file_map_cache() {
  static std::map<std::string, CachedFileMap> cache;
  return cache;
}
// Enough for every domain a process keeps loaded; beyond it the cache starts afresh rather
// than growing with every domain file ever profiled.
constexpr std::size_t file_map_cache_limit = 256;

const std::shared_ptr<const FileMap>& no_files() {
  static const std::shared_ptr<const FileMap> empty = std::make_shared<const FileMap>();
  return empty;
}

// A JSON error in the stored row is rethrown as the file format exception, with the companion's
// path added, so that callers need not know how the row is encoded.
std::shared_ptr<const FileMap> read_file_map(const std::string& companion) {
  const auto db = afst::serialization::open_shared_db(companion.c_str(), SQLITE_OPEN_READONLY);
  try {
    return std::make_shared<const FileMap>(
        afst::serialization::get_object<compiler::StringStringMap>(db.get(),
                                                                   "uniq_id_2_filename_map"));
  } catch (const nlohmann::json::exception& error) {
    throw afst::serialization::FileFormatException("Bad rule-file map in " + companion + ": " +
                                                   error.what());
  }
}

}  // namespace

std::shared_ptr<const FileMap> domain_file_map(const std::string& domain_file) {
  // A domain that was not loaded from a file has no companion (and must not read one from the
  // working folder).
  if (domain_file.empty()) return no_files();
  // Only the last extension is replaced: "d/a.b.dom" becomes "d/a.b.dom_inc".
  const std::string companion =
      std::filesystem::path(domain_file).replace_extension(".dom_inc").string();

  struct stat status {};
  if (::stat(companion.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      const std::lock_guard<std::mutex> lock(file_map_mutex);
      // Drops what was cached for a companion that has since disappeared.
      file_map_cache().erase(companion);
      return no_files();
    }
    // Anything else (a folder we may not search, say) is left to the open to report.
    return read_file_map(companion);
  }
  if (!S_ISREG(status.st_mode)) {
    throw afst::serialization::FileFormatException("Can't open database " + companion +
                                                   ": not a file\n");
  }
  // Taken before the file is read. If the companion is replaced in between, the newer map is
  // stored under the older identity, and the next call sees a mismatch and reads again; the
  // reverse order could keep an old map under the new identity.
  FileIdentity identity;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  identity.size = status.st_size;
  identity.modified_sec = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  identity.modified_nsec = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  {
    const std::lock_guard<std::mutex> lock(file_map_mutex);
    const auto& cache = file_map_cache();
    const auto found = cache.find(companion);
    if (found != cache.end() && found->second.identity == identity) return found->second.map;
  }
  // Read without the lock: a slow file must not hold up documents over other domains. Two
  // threads may both read a new companion; they store the same map.
  std::shared_ptr<const FileMap> map = read_file_map(companion);
  const std::lock_guard<std::mutex> lock(file_map_mutex);
  auto& cache = file_map_cache();
  // Replacing an entry does not grow the cache, so only a new path can trigger the clearing: with
  // 256 entries held, a 257th companion leaves just itself.
  if (cache.size() >= file_map_cache_limit && cache.count(companion) == 0) cache.clear();
  cache[companion] = CachedFileMap{identity, map};
  return map;
}

ProfilerInterface::~ProfilerInterface() = default;

Profiler::Profiler() = default;
Profiler::~Profiler() = default;

void Profiler::init(DomainInterface* domain, const RuleCollectionBase& collection) {
  if (domain != nullptr) {
    const std::shared_ptr<const FileMap> known = domain_file_map(domain->get_sqlite_filename());
    files.insert(known->begin(), known->end());  // names already known stay
  }
  // Registering up front makes a rule's first start count as triggered, and lists rules that never
  // ran in the report with zeros.
  for (const auto& rule : collection.rules) {
    if (rule != nullptr) record_of(records, rule->id());
  }
}

// Three starts of a key registered by init give triggered 3; three of an unregistered key give 2,
// as the first only creates the record. A record holds a single start time, so pairs of the same
// key must not nest.
void Profiler::start(const std::string& key) {
  auto found = records.find(key);
  if (found != records.end()) {
    ++found->second.triggered;
    found->second.start = now_ticks();
    return;
  }
  record_of(records, key).start = now_ticks();
}

void Profiler::stop(const std::string& key) {
  auto found = records.find(key);
  if (found == records.end()) return;
  // The start time is not reset, so each stop needs its own start before it.
  found->second.nanosec += static_cast<double>(now_ticks() - found->second.start);
}

void Profiler::hit(const std::string& key, const Concept* concept) {
  // The emptiness test protects front(); a concept with an empty uri is counted.
  if (concept == nullptr || (!concept->uri.empty() && concept->uri.str().front() == '$')) return;
  ++record_of(records, key).hits[concept->uri].count;
  const std::string text = get_annotation_string(RawPtrIterator(const_cast<Concept*>(concept)),
                                                 RawPtrIterator(concept->end_annotation));
  // A set, so the same rule producing the same text twice stays one entry. Only texts is filled
  // here, while the hits of a record use only count.
  std::set<HitRuleInfo>& rules = concept_hits[concept->uri].texts[text];
  for (const auto& [name, value] : concept->attributes().own) {
    if (name == "_rule") rules.insert(HitRuleInfo{to_string(value)});
  }
}

// Rules lose their registration too: until init runs again, the next start of a key creates its
// record uncounted.
void Profiler::clear() { records.clear(); }

ParseRuleIDType Profiler::parse_rule_id(const std::string& id) const {
  SMatch match;
  if (!rule_id_pattern().regex_search(id, match)) return ParseRuleIDType{id, 0, std::string()};
  ParseRuleIDType parsed;
  parsed.line = std::stol(match.matches[2].text);
  parsed.rest = match.matches[3].text;
  const auto file = files.find(match.matches[1].text);
  parsed.filename = file != files.end() ? file->second : match.matches[1].text;
  return parsed;
}

ParseRuleIDType Profiler::resolve_filename(const std::string& location) const {
  SMatch match;
  if (location_pattern().regex_search(location, match)) {
    const auto file = files.find(match.matches[1].text);
    if (file != files.end()) {
      return ParseRuleIDType{file->second, std::stol(match.matches[2].text), std::string()};
    }
  }
  return ParseRuleIDType{location, 0, std::string()};
}

const std::string& Profiler::report() const {
  std::vector<const Info*> timed;
  timed.reserve(records.size());
  for (const auto& entry : records) timed.push_back(&entry.second);
  // Stable, so that keys of equal time keep their key order and a report reads the same twice.
  std::stable_sort(timed.begin(), timed.end(),
                   [](const Info* a, const Info* b) { return a->nanosec < b->nanosec; });

  nlohmann::json document;
  nlohmann::json& rules = document["profile"]["rules"];
  // Set explicitly so that a report without records shows an empty object, not null.
  rules["files"] = nlohmann::json::object();
  rules["description"] =
      "timing/counts of the different rules,lexicons,api calls,anaphora and conjecture.";
  nlohmann::json& by_file = rules["files"];
  for (const Info* info : timed) {
    const ParseRuleIDType parsed = parse_rule_id(info->key);
    nlohmann::json& entry = by_file[parsed.filename];
    if (entry.is_null()) entry["locations"] = nlohmann::json::array();
    nlohmann::json hits = nlohmann::json::object();
    for (const auto& [uri, hit] : info->hits) hits[uri]["cnt"] = hit.count;
    nlohmann::json location = nlohmann::json::object();
    location["hits"] = std::move(hits);
    location["line"] = static_cast<std::uint64_t>(parsed.line);
    location["nanosec"] = info->nanosec;
    location["triggered"] = info->triggered;
    entry["locations"].push_back(std::move(location));
  }

  nlohmann::json& matches = document["profile"]["matches"];
  matches["concept"] = nlohmann::json::object();
  matches["description"] = "results of rules that matches the same data.";
  nlohmann::json& concepts = matches["concept"];
  for (const auto& [uri, hit] : concept_hits) {
    for (const auto& [text, locations] : hit.texts) {
      // Only a text reached by at least two different rules is listed, for example one produced by
      // both "ab:3" and "ab:9".
      if (locations.size() < 2) continue;
      nlohmann::json listed = nlohmann::json::array();
      for (const HitRuleInfo& location : locations) {
        const ParseRuleIDType resolved = resolve_filename(location.rule);
        listed.push_back(
            {{"file", resolved.filename}, {"line", static_cast<std::uint64_t>(resolved.line)}});
      }
      concepts[uri][text]["rules"] = std::move(listed);
    }
  }
  // Built aside, so that a report that fails leaves the previous text in place.
  std::string text = document.dump();
  report_text.swap(text);
  return report_text;
}

}  // namespace tir::profiler
