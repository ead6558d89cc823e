/*
 * Finds a domain's compiled file and the JSON description beside it, and derives from the two
 * which concept names to output. A lookup yields a record with the file paths under dom_key and
 * the parsed description under dom_info_key. Concept filters are built from such a record or
 * straight from the description beside a named file, and the listing functions combine them with
 * capture names read from the compiled file. Names that are no existing path must pass a check
 * before the data folders are searched. Malformed JSON throws the JSON library's errors, other
 * refusals throw Exception.
 */
#include "domain/domain_info.h"

#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include "core-afst/serialization.h"
#include "document/blackboard.h"
#include "domain/pipeline.h"
#include "domain/stored_types.h"
#include "foundation/data_files.h"
#include "foundation/data_roots.h"
#include "foundation/environment.h"
#include "foundation/exception.h"
#include "foundation/json_depth.h"
#include "foundation/logging.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace tir::core {

namespace {

constexpr char capture_map_row[] = "uniq_capture_map";
constexpr char sentence_concept[] = "Sentence";

[[noreturn]] void fail(const std::string& words, const std::string& value) {
  throw Exception(words + value);
}

// Description files are written by hand or by outside tools: a missing one is normal, anything
// else that is not a small regular file is refused before a byte is read (a FIFO would block,
// a huge file would be read whole).
std::string read_description(const fs::path& path) {
  // With an error code fs::status does not throw: a path that cannot be examined gets a type that
  // is not regular, so the next test refuses it too.
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::is_regular_file(status)) fail("Domain info file is not a regular file: ", path.string());
  const std::uintmax_t size = fs::file_size(path, error);
  // A failed size query does not refuse the file here, because the loaded text is measured again
  // below. Exactly max_dom_info_size bytes still pass.
  if (!error && size > max_dom_info_size) {
    fail("Domain info file too large: ", path.string() + " (" + std::to_string(size) +
                                             " bytes, at most " +
                                             std::to_string(max_dom_info_size) + ")");
  }
  std::string text = file::load(path.c_str());
  if (text.size() > max_dom_info_size) {
    fail("Domain info file too large: ", path.string() + " (grew while it was read)");
  }
  return text;
}

// Keeps the JSON library's error (hosts tell JSON faults from others by it) but names the file:
// a bare line and column do not say which of many descriptions is broken.
Json parse_description(const std::string& text, const fs::path& path) {
  try {
    // Nesting is judged on the raw text before the parser builds anything from it. The last two
    // parse arguments keep exceptions on and comments in the JSON refused.
    json::check_depth(text);
    return Json::parse(text, nullptr, true, false);
  } catch (const Json::exception& error) {  // a number too large to hold is out_of_range
    std::string detail = error.what();
    // The new error gets a bracketed prefix of its own, so the old one is cut:
    // "[json.exception.out_of_range.406] number overflow" becomes "number overflow". The id is
    // carried over, while the type becomes parse_error whatever it was.
    const std::size_t prefix_end = detail.find("] ");
    if (prefix_end != std::string::npos) detail.erase(0, prefix_end + 2);
    throw Json::parse_error::create(
        error.id, 0, "in domain info file " + path.string() + ": " + detail, nullptr);
  }
}

bool is_blank_byte(char c) {
  // The cast matters where char is signed: the UTF-8 byte 0xC3 must count as 195, since as -61 it
  // would be below 14 and be trimmed as blank.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 14 || byte == ' ';
}

[[noreturn]] void throw_not_string(const Json& value, const std::string& where) {
  // 302 is the id the JSON library itself uses for a value of the wrong type, so a handler of its
  // type_error sees the usual id, with the place added.
  throw Json::type_error::create(
      302, std::string("type must be string, but is ") + value.type_name() + " (" + where + ")",
      nullptr);
}

void add_entry(const Json& value, OutputFilter& filter, const std::string& where) {
  if (!value.is_string()) throw_not_string(value, where);
  // The text is handed over whole: "A,B" as an array element is one name, while "A,B" as the
  // entire value is split in two.
  filter.add(value.get_ref<const std::string&>());
}

// A text lists names separated by commas (pieces kept as they stand); an array or object lists
// one name per element or value.
void add_concept_entries(const Json& concepts, OutputFilter& filter, const std::string& where) {
  switch (concepts.type()) {
    case Json::value_t::null:
      return;
    case Json::value_t::string: {
      const auto& text = concepts.get_ref<const std::string&>();
      // Each piece reaches the filter untrimmed, empty ones included: "A,, B" gives "A", "" and "
      // B", and an empty text gives one empty piece.
      std::size_t begin = 0;
      for (;;) {
        const std::size_t comma = text.find(',', begin);
        filter.add(
            text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
        if (comma == std::string::npos) return;
        begin = comma + 1;
      }
    }
    case Json::value_t::array:
    case Json::value_t::object:
      for (const auto& element : concepts) add_entry(element, filter, where);
      return;
    default:
      throw_not_string(concepts, where);
  }
}

std::string where_concepts(const std::string& file) {
  return std::string("\"") + concepts_key + "\" of " + (file.empty() ? "domain info" : file);
}

// A name that is no existing path is searched inside the data folders; it may descend into
// them but never climb out or start over from the root.
void check_search_name(const std::string& name) {
  const fs::path path(name);
  if (path.is_absolute()) fail("Domain name may not leave the data folders: ", name);
  // Whole components are compared, so "lib/../x" is refused although it would stay inside, while
  // "lib..x" passes.
  for (const auto& part : path) {
    if (part == "..") fail("Domain name may not leave the data folders: ", name);
  }
}

bool path_exists(const fs::path& path) {
  std::error_code error;
  // A path that cannot be examined counts as absent instead of throwing.
  return fs::exists(path, error);
}

bool is_internal_name(const std::string& name) {
  // rfind from position 0 can match only at the start, so this is a prefix test; "a::vex::b" is
  // not internal.
  return !name.empty() && (name[0] == '$' || name[0] == '_' || name.rfind("::vex::", 0) == 0);
}

// Every capture-group name of the compiled file, or with `skip` those meant for output.
template <typename Sink>
void for_capture_names(const std::string& file, bool skip, Sink&& sink) {
  const auto db = afst::serialization::open_shared_db_read(file);
  const auto captures =
      afst::serialization::get_object_exact<compiler::Id2Info>(db.get(), capture_map_row);
  for (const auto& entry : captures) {
    if (skip && is_internal_name(entry.first)) continue;
    sink(entry.first);
  }
}

std::vector<fs::path> default_data_folders() {
  std::vector<fs::path> folders;
  const std::string trimel = get_default_trimel();
  std::size_t begin = 0;
  // Empty pieces give no folder. In "/a::/b" colon stops at 2 and yields "/a", then at 3 with
  // begin also 3, which is skipped, then at the size 6 and yields "/b"; begin becomes 7 and the
  // loop ends.
  while (begin <= trimel.size()) {
    std::size_t colon = trimel.find(':', begin);
    if (colon == std::string::npos) colon = trimel.size();
    if (colon > begin) folders.emplace_back(trimel.substr(begin, colon - begin));
    begin = colon + 1;
  }
  return folders;
}

}  // namespace

// A missing file gives a null pointer after a warning, but a file of blanks gives a pointer to
// JSON null, because its trimmed text is never parsed. Callers therefore test the pointer first
// and is_object() next.
std::shared_ptr<Json> load_dom_info(const std::string& name) {
  const fs::path path = fs::change_extension(name, ".dom_info");
  if (!path_exists(path)) {
    wlog::write(wlog::general_channel, wlog::warning,
                [&](std::ostream& out) { out << "Domain info file NOT FOUND: " << path.string(); });
    return nullptr;
  }
  auto description = std::make_shared<Json>();
  const std::string text = read_description(path);
  // Trimming also removes vertical tabs and form feeds at the ends, which JSON does not accept as
  // white space.
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_blank_byte(text[begin])) ++begin;
  while (end > begin && is_blank_byte(text[end - 1])) --end;
  if (begin < end) *description = parse_description(text.substr(begin, end - begin), path);
  return description;
}

void add_dom_info_from_file(const std::string& file, Json& record) {
  // This reference outlives the insertion of dom_info_key below because the default JSON object is
  // a std::map; a container that moves its elements would leave it dangling.
  Json& dom = record[dom_key];
  if (dom.is_null()) dom = Json::object();
  // Reading and parsing come before the paths are written, so a fault leaves those already in the
  // record unchanged.
  record[dom_info_key] = parse_description(read_description(file), file);
  dom[dom_info_filename_key] = file;
  // A path already recorded takes precedence over one derived from the description's name; only
  // its extension is set to ".dom".
  const auto known = dom.find(dom_filename_key);
  if (known == dom.end()) {
    dom[dom_filename_key] = fs::change_extension(file, ".dom").string();
    return;
  }
  const fs::path changed = fs::change_extension(known->get<std::string>(), ".dom");
  if (!changed.empty()) *known = changed.string();
}

Json get_domain_info(const std::string& name, const std::vector<fs::path>& folders) {
  Json record = Json::object();
  record[dom_key] = nullptr;
  record[dom_info_key] = nullptr;

  std::error_code error;
  if (fs::is_directory(name, error)) {
    const fs::path folder(name);
    const fs::path description = folder / "domain.dom_info";
    // Both paths are recorded whether or not the files exist. The .dom path must be in place
    // before add_dom_info_from_file, which then finds it known.
    Json& dom = record[dom_key];
    dom[dom_info_filename_key] = description.string();
    dom[dom_filename_key] = (folder / "domain.dom").string();
    if (path_exists(description)) add_dom_info_from_file(description.string(), record);
    return record;
  }

  // Every component is searched, not only the first that is used.
  for (const auto& component : pipeline::parse_components(name)) {
    // An existing path is taken as given, even an absolute one. The others are checked here,
    // before expand2json searches with them.
    if (!path_exists(component.text)) check_search_name(component.text);
  }
  const Json expanded = pipeline::expand2json(name, folders, true, false, "");
  // The order of these tests matters: front() may be called only once the value is known to be a
  // non-empty array. A failed expansion can also arrive as an object with "exception_msg".
  if (!expanded.is_array() || expanded.empty() || !expanded.front().is_object() ||
      expanded.front().contains("exception_msg")) {
    fail("Domain file not found. ", name);
  }
  const auto filename = expanded.front().find("filename");
  if (filename == expanded.front().end() || !filename->is_string()) {
    fail("Domain file not found. ", name);
  }
  const fs::path file(filename->get<std::string>());
  record[dom_key][dom_filename_key] = file.string();
  if (file.extension() == ".dom") {
    const fs::path description = fs::change_extension(file, ".dom_info");
    if (fs::is_regular_file(description, error)) {
      add_dom_info_from_file(description.string(), record);
    }
  }
  return record;
}

std::string get_domain_filename(const std::string& name, const std::vector<fs::path>& folders) {
  if (path_exists(name)) return name;
  const Json record = get_domain_info(name, folders);
  // Both at() calls find their key, since each normal return of get_domain_info has set
  // dom_filename_key.
  return record.at(dom_key).at(dom_filename_key).get<std::string>();
}

std::shared_ptr<OutputFilter> get_dom_info_concepts(const std::shared_ptr<Json>& record) {
  auto filter = std::make_shared<OutputFilter>();
  if (!record || !record->is_object()) return filter;
  const auto description = record->find(dom_info_key);
  if (description == record->end() || !description->is_object()) return filter;
  const auto concepts = description->find(concepts_key);
  if (concepts == description->end()) return filter;

  std::string file;
  const auto dom = record->find(dom_key);
  if (dom != record->end() && dom->is_object()) {
    const auto name = dom->find(dom_info_filename_key);
    if (name != dom->end() && name->is_string()) file = name->get<std::string>();
  }
  // "Sentence" joins only once the description has a "concepts" entry, so an empty filter still
  // tells callers that none was declared. The overload taking a file name does not add it.
  filter->add(sentence_concept);
  add_concept_entries(*concepts, *filter, where_concepts(file));
  return filter;
}

std::shared_ptr<OutputFilter> get_dom_info_concepts(const std::string& name) {
  auto filter = std::make_shared<OutputFilter>();
  const auto description = load_dom_info(name);
  if (!description || !description->is_object()) return filter;
  const auto concepts = description->find(concepts_key);
  if (concepts == description->end()) return filter;
  add_concept_entries(*concepts, *filter,
                      where_concepts(fs::change_extension(name, ".dom_info").string()));
  return filter;
}

std::vector<std::string> get_domain_concepts(const std::string& name, bool skip) {
  if (!path_exists(name)) fail("Cannot open domain file:", name);
  const auto described = get_dom_info_concepts(name);
  std::set<std::string> names(described->names);
  // `skip` affects capture names only: a "$x" listed in the description stays. The set merges
  // duplicates and sorts the result.
  for_capture_names(name, skip, [&names](const std::string& capture) { names.insert(capture); });
  return {names.begin(), names.end()};
}

std::shared_ptr<OutputFilter> get_output_filter(const std::string& name) {
  const std::vector<std::string> names = get_domain_concepts(name, true);
  // Null instead of an empty filter, because a null output filter in Domain means that every
  // concept is output.
  if (names.empty()) return nullptr;
  auto filter = std::make_shared<OutputFilter>();
  filter->names.insert(names.begin(), names.end());
  return filter;
}

std::vector<std::string> get_domain_list_concepts(const char* list, bool skip) {
  // Tested first, as building a std::string from a null pointer is undefined.
  if (list == nullptr) fail("Domain list is null", "");
  const std::string text(list);
  const std::vector<fs::path> folders = default_data_folders();

  std::set<std::string> names;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = text.find(',', begin);
    // Pieces are not trimmed, so "a.dom, b.dom" looks up " b.dom" with its space.
    const std::string piece =
        text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
    const std::string file = get_domain_filename(piece, folders);
    if (!path_exists(file)) fail("Cannot open domain file:", file);
    const auto described = get_dom_info_concepts(file);
    // Here described names replace the capture names, where get_domain_concepts joins them: with A
    // described and A and B captured, this adds A alone.
    if (!described->names.empty()) {
      names.insert(described->names.begin(), described->names.end());
    } else {
      for_capture_names(file, skip,
                        [&names](const std::string& capture) { names.insert(capture); });
    }
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  return {names.begin(), names.end()};
}

std::vector<std::string> get_domain_list_concepts(const std::string& list, bool skip) {
  return get_domain_list_concepts(list.c_str(), skip);
}

}  // namespace tir::core
