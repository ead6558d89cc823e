#include "compiler/builder/build_driver.h"

#include "compiler/builder/result_store.h"
#include "compiler/builder/rule_tests.h"

#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "compiler/builder/domain_database.h"
#include "compiler/builder/lexicon_changes.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/parse_context.h"
#include "core-afst/serialization.h"
#include "domain/stored_types.h"
#include "foundation/environment.h"
#include "foundation/exception.h"
#include "foundation/input_pool.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "foundation/string_utils.h"
#include "foundation/utf8.h"

namespace fs = std::filesystem;
namespace serialization = tir::afst::serialization;

namespace tir::compiler {

namespace {

// Only parses: the syntax step needs no more than the parse itself.
class SyntaxOnlyPass : public DomainBuilderInterface {
 public:
  void open(const std::string&) override {}
  void collect(const ast::node::Root&) override {}
  void close(const std::string&) override {}
  void finalize() override {}
};

// The caller's thread keeps the parse context and the report target it had before the build,
// so that a build inside another (a domain compiled on load) does not leave it pointing at a
// Blackboard that is gone.
class ContextRestore {
 public:
  ContextRestore() : blackboard_(get_ctx().blackboard), target_(current_diagnostics_target()) {}
  ~ContextRestore() {
    get_ctx().set_blackboard(blackboard_);
    set_current_diagnostics_target(target_);
  }
  ContextRestore(const ContextRestore&) = delete;
  ContextRestore& operator=(const ContextRestore&) = delete;

 private:
  Blackboard* blackboard_;
  DiagnosticsTarget* target_;
};

// Ends the build's hold on its domain database on every way out of a build: the "_BUSY_" row
// goes and the lock is free for publishing and for the rule tests.
class DatabaseRelease {
 public:
  DatabaseRelease(Blackboard& blackboard, std::shared_ptr<DomainDatabase> database)
      : blackboard_(blackboard), database_(std::move(database)) {}
  ~DatabaseRelease() {
    try {
      release();
    } catch (const std::exception&) {
      // A build on its way out with an error of its own publishes nothing.
    }
  }
  DatabaseRelease(const DatabaseRelease&) = delete;
  DatabaseRelease& operator=(const DatabaseRelease&) = delete;

  // Throws when the build's rows did not reach the files (DomainDatabase::close).
  void release() {
    if (!database_) return;
    const auto database = std::move(database_);
    blackboard_.database.reset();
    database->close();
  }

 private:
  Blackboard& blackboard_;
  std::shared_ptr<DomainDatabase> database_;
};

fs::path absolute_path(const std::string& text) {
  if (text.empty()) return fs::path();
  return fs::absolute(text);
}

// Why the domain file in place is no base for an incremental build; null when it is one.
// A build that never finished leaves the "_BUSY_" row in a file newer than every source; a crash
// between the two renames of publishing leaves a domain file with another build's companion;
// and the rows of a source that is no longer built would stay and still fire.
const char* reason_for_full_build(const fs::path& output, const std::set<std::string>& sources) {
  if (DomainLock::held(output)) return nullptr;  // the incremental build reports the lock
  try {
    auto db = serialization::open_shared_db_read(output.string());
    if (db && serialization::has_binary_data_exact(db.get(), rows::busy)) {
      return "output file was left unfinished :";
    }
    db.reset();
    if (!same_build(output.string())) return "output file and its companion come from two builds :";
    const fs::path companion = companion_path(output);
    std::error_code error;
    if (!fs::exists(companion, error)) return nullptr;
    auto inc = serialization::open_shared_db_read(companion.string());
    const auto built =
        serialization::get_object_exact<StringStringMap>(inc.get(), rows::id_to_filename);
    for (const auto& entry : built) {
      if (sources.count(entry.second) == 0) return "a source of the output file is gone :";
    }
  } catch (const std::exception&) {
    // Not a domain file: the incremental build reports what is wrong with it.
  }
  return nullptr;
}

// Why the build must not write `output`; null when it may. A full build replaces the file the
// output names, and whatever is there would be lost.
std::string output_problem(const fs::path& output, const std::set<std::string>& sources) {
  // Builds remove such files, also those that a killed build left.
  for (const auto& source : sources) {
    if (is_working_file_name(output, source)) {
      return "A source has the name of a working file of the build: " + source;
    }
  }
  for (const fs::path& file : {output, companion_path(output)}) {
    if (sources.count(canonical_source_name(file.string())) != 0) {
      return "The output file is a source of the build: " + file.string();
    }
    std::error_code error;
    const auto status = fs::status(file, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
      return "The output file exists and is not a regular file: " + file.string();
    }
  }
  return {};
}

std::set<std::string> source_names(const tir::InputPool& pool) {
  std::set<std::string> names;
  for (const auto& provider : pool.pending) names.insert(canonical_source_name(provider->get_id()));
  return names;
}

// The rule tests analyse their sentences in the build's language; without a usable one they
// cannot run, which is the build's problem to report before it replaces anything.
bool check_test_language(Blackboard& blackboard) {
  blackboard.set_source_filename(blackboard.output_file);
  try {
    check_rule_test_language(blackboard);
    return true;
  } catch (const std::exception& error) {
    compiler_error(std::string("The rule tests need a usable language: ") + error.what(), -1, 0, "",
                   0);
    return false;
  }
}

// A hash of every `define` name and value; empty without any. A changed value changes what
// every source that reads it builds to, whether or not that source changed.
std::string variables_hash(const VariableTable& variables) {
  if (variables.empty()) return {};
  OrderedHash hash;
  for (const auto& [name, definition] : variables) {
    hash.add(name);
    hash.add(definition.value);
  }
  return std::to_string(hash.value());
}

std::string stored_variables_hash(const fs::path& companion) {
  std::error_code error;
  if (!fs::exists(companion, error)) return {};
  auto db = serialization::open_shared_db_read(companion.string());
  if (!db || !serialization::has_binary_data_exact(db.get(), rows::define_hash)) return {};
  const auto data = serialization::get_binary_data_exact(db.get(), rows::define_hash).second;
  return std::string(data.begin(), data.end());
}

// The sources the domain in `companion`'s pair was built from, by the names the build knew them
// by; nothing when the companion keeps no file map (then only the times tell).
std::optional<std::set<std::string>> built_sources(const fs::path& companion) {
  std::error_code error;
  if (!fs::exists(companion, error)) return std::nullopt;
  auto db = serialization::open_shared_db_read(companion.string());
  if (!db || !serialization::has_binary_data_exact(db.get(), rows::id_to_filename)) {
    return std::nullopt;
  }
  std::set<std::string> names;
  const auto built =
      serialization::get_object_exact<StringStringMap>(db.get(), rows::id_to_filename);
  for (const auto& entry : built) names.insert(entry.second);
  return names;
}

std::int64_t seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string joined(const std::vector<std::string>& names, char separator) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += separator;
    text += name;
  }
  return text;
}

std::shared_ptr<DomainBuilderInterface> syntax_pass(Blackboard& blackboard,
                                                    const BuildPasses& passes) {
  return passes.syntax ? passes.syntax(blackboard) : get_visitor_syntax(blackboard);
}

// The result of the build's own reports, whatever target a step left the thread with.
const char* result_text(Blackboard& blackboard) {
  get_ctx().set_blackboard(&blackboard);
  return results::to_string();
}

bool syntax_errors() {
  if (!results::has_errors()) return false;
  wlog::log_compiler(wlog::debug, [](std::ostream& out) { out << "Error's in syntax ..."; });
  return true;
}

// Only parses, and leaves the output file alone: there is nothing to build into it.
void parse_sources_only(Blackboard& blackboard, const tir::InputPool& pool,
                        const BuildPasses& passes) {
  check_sources(blackboard, pool);
  if (results::has_errors()) return;
  collect_variables(blackboard, pool, blackboard.variables);
  if (results::has_errors()) return;
  SourceVisitor visitor(blackboard, -1);
  parse_changed_sources(visitor, pool, syntax_pass(blackboard, passes), "Compiling");
  syntax_errors();
}

// The full build: a new domain file is built beside the domain file and published by rename
// only when the build gets that far, so a failed build leaves the previous domain as it was.
// The rule tests keep a domain that was built completely, whatever they find.
void build_full(Blackboard& blackboard, const fs::path& output, const tir::InputPool& pool,
                const BuildPasses& passes) {
  try {
    wlog::log_compiler(wlog::debug, [&](std::ostream& out) { out << "Full build:" << output; });
    StagedFileGuard guard(output);
    if (build_domain_file(blackboard, guard, pool, -1, true, passes)) {
      wlog::log_compiler(wlog::info, [&](std::ostream& out) { out << "Output file:" << output; });
    }
  } catch (const std::runtime_error& error) {
    application_error(error.what());
  }
}

void build_incremental(Blackboard& blackboard, const fs::path& output, const tir::InputPool& pool,
                       const BuildPasses& passes) {
  try {
    wlog::log_compiler(wlog::debug,
                       [&](std::ostream& out) { out << "Incremental build:" << output; });
    TempFileGuard guard(output);
    const std::int64_t domain_time = file_time(output);
    wlog::log_compiler(wlog::trace, [&](std::ostream& out) {
      out << "timestamp:" << output.string() << " " << domain_time;
    });
    if (build_domain_file(blackboard, guard, pool, static_cast<long>(domain_time), false, passes)) {
      wlog::log_compiler(wlog::info, [&](std::ostream& out) { out << "Output file:" << output; });
    }
  } catch (const tir::FatalException& error) {
    wlog::log_compiler(wlog::error, [&](std::ostream& out) { out << error.what(); });
    throw;
  } catch (const std::runtime_error& error) {
    if (blackboard.options->get("retry") != "true") throw;
    wlog::log_compiler(wlog::warning, [&](std::ostream& out) { out << error.what(); });
    wlog::log_compiler(wlog::warning,
                       [](std::ostream& out) { out << "Switching off incremental build :"; });
    try {
      StagedFileGuard guard(output);
      if (build_domain_file(blackboard, guard, pool, -1, true, passes)) {
        wlog::log_compiler(wlog::info, [&](std::ostream& out) { out << "Output file:" << output; });
      }
    } catch (const std::runtime_error& second) {
      wlog::log_compiler(wlog::error,
                         [&](std::ostream& out) { out << "(level 2)" << second.what(); });
      throw tir::Exception(second.what());
    }
  }
}

}  // namespace

std::shared_ptr<DomainBuilderInterface> get_visitor_syntax(Blackboard& /*blackboard*/) {
  return std::make_shared<SyntaxOnlyPass>();
}

BuildPasses default_build_passes() {
  BuildPasses passes;
  passes.syntax = get_visitor_syntax;
  passes.builder = [](Blackboard& bb) { return get_visitor_builder(bb); };
  passes.detect_changes = get_visitor_detect_incremental_changes;
  passes.statement_decorator = get_visitor_statement_decorator;
  return passes;
}

const char* build_domain(const std::string& options_json) {
  return build_domain_(tir::convert_string_to_api_options(options_json));
}

const char* build_domain_(const std::shared_ptr<tir::IOptions>& options) {
  return build_domain_(options, default_build_passes());
}

const char* build_domain_(const std::shared_ptr<tir::IOptions>& options,
                          const BuildPasses& passes) {
  const ContextRestore restore;
  Blackboard blackboard(options);
  get_ctx().set_blackboard(&blackboard);
  VexCachFiles temporary_sources;
  set_options(blackboard);

  const bool force = options->get_bool("force", false);
  const bool unit_test = options->get_bool("unit_test", false);
  const bool parse_only = options->get_bool("parse_only", false);
  blackboard.disable_plugin_calls = options->get_bool("disable_plugin_calls", false);

  if (!options->has("domains") && !options->has("input_files") && !options->has("vex_base64")) {
    application_error("No domain/input directory or input-files given.");
    return result_text(blackboard);
  }

  tir::InputPool pool;
  fs::path output;
  bool full = force;

  if (options->has("domains")) {
    const std::string domains = options->get("domains");
    std::error_code error;
    if (!fs::exists(domains, error)) {
      application_error("Domain directory or config file [" + domains + "] does not exists");
      return result_text(blackboard);
    }
    if (fs::is_directory(domains, error)) {
      output = fs::absolute(fs::path(domains) / "domain.dom");
      collect_source_files(domains, ".vex", pool, false);
    }
  }

  if (options->has("input_files")) {
    for (const auto& item : tir::string::split_vector(options->get("input_files"), ',', true)) {
      std::error_code error;
      if (!fs::is_regular_file(item, error)) {
        application_error("Could not find input vex file:[" + item + "]");
        return result_text(blackboard);
      }
      pool.add_file(item);
    }
  }

  if (options->has("output_file")) {
    output = absolute_path(options->get("output_file"));
  } else {
    options->add("output_file", output.string());
  }

  if (options->has("vex_base64")) {
    const std::string base64 = options->get("vex_base64");
    try {
      pool.add_file(temporary_sources.add_base64(base64));
    } catch (const std::exception& error) {
      // Text that is no base64 is the caller's mistake, answered like any other bad option.
      application_error(std::string("The option 'vex_base64' is not base64 text: ") + error.what());
      return result_text(blackboard);
    }
    full = true;
  }

  if (output.empty()) {
    // Building into an empty path would put the database and its lock file nowhere sensible.
    application_error("No output file given.");
    return result_text(blackboard);
  }

  remove_duplicate_sources(pool);
  if (pool.pending.empty()) application_error("No vex files to compile or data to compile.");
  const std::set<std::string> sources = source_names(pool);
  const std::string problem = output_problem(output, sources);
  if (!problem.empty()) {
    application_error(problem);
    return result_text(blackboard);
  }
  blackboard.output_file = output.string();
  if (parse_only) {
    parse_sources_only(blackboard, pool, passes);
    return result_text(blackboard);
  }
  if (unit_test && passes.statement_decorator && !check_test_language(blackboard)) {
    return result_text(blackboard);
  }

  std::error_code error;
  if (!fs::exists(output, error)) {
    wlog::log_compiler(
        wlog::debug, [&](std::ostream& out) { out << "output file does not exists :" << output; });
    full = true;
  } else if (!full) {
    if (const char* reason = reason_for_full_build(output, sources)) {
      wlog::log_compiler(wlog::debug, [&](std::ostream& out) { out << reason << output; });
      full = true;
    }
  }

  if (full) {
    build_full(blackboard, output, pool, passes);
  } else {
    build_incremental(blackboard, output, pool, passes);
  }
  return result_text(blackboard);
}

bool build_domain_file(Blackboard& blackboard, FileGuard& guard, const tir::InputPool& pool,
                       long domain_time, bool full) {
  return build_domain_file(blackboard, guard, pool, domain_time, full, default_build_passes());
}

bool build_domain_file(Blackboard& blackboard, FileGuard& guard, const tir::InputPool& pool,
                       long domain_time, bool full, const BuildPasses& passes) {
  // One second early: a source saved in the second the build read it must still count as newer
  // than the domain.
  guard.set_sources_time(seconds_now() - 1);
  const fs::path work = guard.copy_to_work_on();
  check_sources(blackboard, pool);
  if (results::has_errors()) return false;
  collect_variables(blackboard, pool, blackboard.variables);
  if (results::has_errors()) return false;
  const std::string defines = variables_hash(blackboard.variables);
  if (domain_time != -1 && defines != stored_variables_hash(guard.copy_inc_to_work_on())) {
    wlog::log_compiler(
        wlog::debug, [](std::ostream& out) { out << "A define changed: every source is rebuilt"; });
    domain_time = -1;
  }

  blackboard.domain_file = absolute_path(work.string()).string();
  results::ApiErrorInfo::reset();
  const IOptions& options = *blackboard.options;
  const bool force = options.get_bool("force", false);

  auto visitor = std::make_shared<SourceVisitor>(blackboard, domain_time);
  if (domain_time != -1) visitor->built_sources = built_sources(guard.copy_inc_to_work_on());
  const auto syntax = syntax_pass(blackboard, passes);
  wlog::log_compiler(wlog::debug, [](std::ostream& out) { out << "Checking syntax ..."; });
  parse_changed_sources(*visitor, pool, syntax, "Compiling");
  if (syntax_errors()) return false;

  auto database =
      std::make_shared<DomainDatabase>(blackboard, blackboard.domain_file, domain_time, full);
  blackboard.database = database;
  DatabaseRelease release(blackboard, database);

  std::shared_ptr<ChangeDetectingPass> changes;
  if (passes.detect_changes) {
    changes = passes.detect_changes(blackboard);
    visitor->visit_ast(changes, "Detect lexicon changes", false, false);
  }
  // A forced build rebuilds every stream whatever changed, but still records the hashes: the
  // next incremental build compares against them to see a stream whose lexicons have gone.
  if (!force && changes) {
    const auto& names = changes->changed_names();
    if (names.empty()) {
      blackboard.options->add("update_lexicons", "none");
      wlog::log_compiler(wlog::debug, [](std::ostream& out) {
        out << "No need to rebuild lexicon no changes detected !";
      });
    } else {
      wlog::log_compiler(
          wlog::debug, [](std::ostream& out) { out << "Full rebuild lexicon changes detected !"; });
      for (const auto& name : names) {
        wlog::log_compiler(wlog::trace,
                           [&](std::ostream& out) { out << "detected changes in !" << name; });
      }
      blackboard.options->add("update_lexicons", joined(names, ';'));
      // A changed lexicon is rebuilt from every source that holds a part of it.
      visitor = std::make_shared<SourceVisitor>(blackboard, -1);
      parse_changed_sources(*visitor, pool, syntax, "Parse", wlog::debug);
      if (syntax_errors()) return false;
    }
  }

  get_ctx().set_blackboard(&blackboard);
  const auto builder = passes.builder ? passes.builder(blackboard) : get_visitor_syntax(blackboard);
  // The build is the last pass over the trees; the rule tests parse the sources again.
  const int built = visitor->visit_ast(builder, "Build", false, true, true);
  if (results::has_errors()) return false;
  if (built == 0) {
    wlog::log_compiler(wlog::debug, [](std::ostream& out) { out << "Nothing to update"; });
  } else {
    builder->finalize();
    if (changes) changes->finalize();
    if (results::has_errors()) return false;
    serialization::store_binary_data(database->inc_db.get(), rows::define_hash, std::string(),
                                     defines.data(), defines.size());
    // Published after the database let go: the copy must not carry the "_BUSY_" row, and
    // publishing takes the lock the database holds.
    release.release();
    if (fs::exists(work)) guard.save();
  }
  release.release();

  if (fs::exists(guard.dom())) return run_unit_test_if_requested(blackboard, guard, pool, passes);
  return false;
}

void check_sources(Blackboard& blackboard, const tir::InputPool& pool) {
  get_ctx().set_blackboard(&blackboard);
  for (const auto& provider : pool.pending) {
    blackboard.set_source_filename(provider->get_id());
    const std::string text = tir::file::load(provider->get_id().c_str());
    if (!tir::string::unicode::is_utf8(text)) {
      compiler_error("Invalid utf8 character in vex file, ", -1, 0, "", 0);
      return;
    }
  }
}

void collect_variables(Blackboard& blackboard, const tir::InputPool& pool,
                       VariableTable& variables) {
  get_ctx().set_blackboard(&blackboard);
  for (const auto& provider : pool.pending) {
    blackboard.set_source_filename(provider->get_id());
    const std::string text = tir::file::load(provider->get_id().c_str());
    try {
      parse_define_data(blackboard, text, variables, provider->get_id());
    } catch (const tir::Exception& error) {
      // A name defined twice is a problem of the sources, not of the build.
      compiler_error(error.what(), -1, 0, "", 0);
    }
  }
}

void set_options(Blackboard& blackboard) { set_error_code(blackboard); }

void set_error_code(Blackboard& blackboard) {
  const IOptions& options = *blackboard.options;
  if (!options.has("ignore_codes")) {
    blackboard.set_warning_mask(-1);
    return;
  }
  const std::string value = options.get("ignore_codes", "0");
  long codes = 0;
  if (value.size() >= 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    codes = std::stol(value.substr(2), nullptr, 16);
  } else {
    codes = std::stol(value);
  }
  blackboard.set_warning_mask(~static_cast<std::int64_t>(codes));
}

unsigned long add_error_code(const Blackboard& blackboard, const char* option,
                             const unsigned long& code) {
  return blackboard.options->get_bool(option, true) ? 0 : code;
}

bool can_execute_unit_test(const Blackboard& blackboard) {
  return blackboard.options->get_bool("unit_test", false);
}

bool detect_changes(const fs::path& domain_file, const tir::InputPool& pool) {
  const std::int64_t domain_time = file_time(domain_file);
  for (const auto& provider : pool.pending) {
    const std::int64_t time = file_time(provider->get_id());
    wlog::log_compiler(wlog::debug, [&](std::ostream& out) {
      out << " check:" << provider->get_id() << ":" << time;
    });
    if (time > domain_time) return true;
  }
  return false;
}

bool run_unit_test_if_requested(Blackboard& blackboard, FileGuard& /*guard*/,
                                const tir::InputPool& pool, const BuildPasses& passes) {
  if (!can_execute_unit_test(blackboard)) return true;
  blackboard.domain_file = blackboard.output_file;
  const std::int64_t test_time =
      blackboard.options->get_bool("force", false) ? -1 : file_time(blackboard.output_file);
  SourceVisitor visitor(blackboard, test_time);
  parse_changed_sources(visitor, pool, syntax_pass(blackboard, passes), "Syntax");
  if (syntax_errors()) return false;
  unitest_module(blackboard, pool, passes);
  return !results::has_errors();
}

void unitest_module(Blackboard& blackboard, const tir::InputPool& pool, const BuildPasses& passes) {
  if (!can_execute_unit_test(blackboard)) return;
  // RULE TESTS: without the statement-decorator pass there are no tests to run.
  if (!passes.statement_decorator) return;
  // Every source is parsed before the first test runs: a parse takes any error reported before
  // it for its own, so a failed test would end the pass at the next source.
  SourceVisitor visitor(blackboard, -1);
  parse_changed_sources(visitor, pool, syntax_pass(blackboard, passes), "test");
  if (syntax_errors()) return;
  const auto pass = passes.statement_decorator(blackboard);
  for (const auto& description : visitor.roots) {
    const std::string file = canonical_source_name(description.provider->get_id());
    blackboard.set_source_filename(file);
    get_ctx().set_blackboard(&blackboard);
    if (description.text) get_ctx().set_parsed_text(*description.text);
    pass->open(file);
    pass->collect(description.root);
    pass->close(file);
  }
  pass->finalize();
}

void collect_source_files(const std::string& folder, const std::string& extension,
                          tir::InputPool& pool, bool recursive) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      if (recursive)
        collect_source_files((fs::path(folder) / name).string(), extension, pool, true);
      continue;
    }
    if (!entry.is_regular_file()) continue;
    if (tir::string::starts_with(name, "._")) continue;
    if (!extension.empty() && entry.path().extension() != extension) continue;
    pool.add_file((fs::path(folder) / name).string());
  }
}

void remove_duplicate_sources(tir::InputPool& pool) {
  std::set<std::string> seen;
  auto& sources = pool.pending;
  for (auto it = sources.begin(); it != sources.end();) {
    if (seen.insert(canonical_source_name((*it)->get_id())).second) {
      ++it;
    } else {
      it = sources.erase(it);
    }
  }
}

}  // namespace tir::compiler
