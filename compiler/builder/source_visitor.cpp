#include "compiler/builder/source_visitor.h"

#include <sys/stat.h>

#include <system_error>
#include <utility>

#include "compiler/checks/literal_splits.h"
#include "compiler/checks/silent_rules.h"
#include "compiler/checks/stem_analytics.h"
#include "compiler/frontend/blackboard.h"
#include "compiler/frontend/define_variables.h"
#include "compiler/frontend/lexicon_input.h"
#include "compiler/frontend/parse.h"
#include "compiler/frontend/parse_context.h"
#include "foundation/input_pool.h"

namespace fs = std::filesystem;

namespace tir::compiler {

std::int64_t file_time(const fs::path& path) {
  // stat rather than last_write_time: the file clock's epoch is not the system clock's in C++17,
  // and a conversion through now() could move a time across a second boundary.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_mtime);
}

std::string canonical_source_name(const std::string& identifier) {
  std::error_code error;
  fs::path name = fs::weakly_canonical(identifier, error);
  if (error) return identifier;
  return name.string();
}

namespace {

// The written source named in the context belongs to one description: no later report may
// count in it.
class WrittenSourceScope {
 public:
  WrittenSourceScope() = default;
  ~WrittenSourceScope() { get_ctx().set_written_source(nullptr, nullptr); }
  WrittenSourceScope(const WrittenSourceScope&) = delete;
  WrittenSourceScope& operator=(const WrittenSourceScope&) = delete;
};

}  // namespace

int SourceVisitor::visit_ast(std::shared_ptr<DomainBuilderInterface> pass, const std::string& step,
                             bool verbose, bool analytics, bool last) {
  if (roots.empty()) return 0;
  for (auto& description : roots) {
    const std::string file = canonical_source_name(description.provider->get_id());
    blackboard->set_source_filename(file);
    get_ctx().set_blackboard(blackboard);
    // Reports of the passes count their columns in the text this tree points into, or, when its
    // `define` references were substituted, in the source as written.
    if (description.text) get_ctx().set_parsed_text(*description.text);
    get_ctx().set_written_source(description.written.get(), description.substitution.get());
    const WrittenSourceScope written;
    wlog::write(wlog::compiler_channel, verbose ? wlog::info : wlog::trace,
                [&](std::ostream& out) { out << step << " [" << file << "]"; });
    // The checks of the build pass point their reports at columns of this text.
    const checks::SourceText text(description.text.get(), description.written.get(),
                                  description.substitution.get());
    pass->open(file);
    input_stream::visit(*blackboard, description.root);
    if (analytics) {
      analytics::visit(*blackboard, description.root);
      checks::check_literal_splits(description.root, blackboard->stem_analysis);
    }
    input_stream::apply(*blackboard, description.root);
    if (last) {
      pass->consume(description.root);
    } else {
      pass->collect(description.root);
    }
    pass->close(file);
    if (last) ast::node::Root().statements.swap(description.root.statements);
  }
  return static_cast<int>(roots.size());
}

bool parse_changed_sources(SourceVisitor& visitor, const InputPool& pool,
                           const std::shared_ptr<DomainBuilderInterface>& pass,
                           const std::string& step, unsigned short step_level) {
  Blackboard& blackboard = *visitor.blackboard;
  for (const auto& provider : pool.pending) {
    const std::string file = canonical_source_name(provider->get_id());
    blackboard.set_source_filename(file);
    get_ctx().set_blackboard(&blackboard);
    wlog::write(wlog::compiler_channel, step_level,
                [&](std::ostream& out) { out << step << ": " << file; });

    const std::int64_t time = file_time(file);
    const bool is_new = visitor.built_sources && visitor.built_sources->count(file) == 0;
    if (time <= visitor.timestamp && !is_new) {
      wlog::write(wlog::compiler_channel, wlog::trace, [&](std::ostream& out) {
        out << "  -- Skipping time stemps [" << file << "] file ts:" << time
            << " < domain ts: " << visitor.timestamp;
      });
      continue;
    }

    auto text = std::make_shared<const std::string>(provider->get_data());
    const std::string* written = text.get();
    get_ctx().reset(ast::Position(text->cbegin()), &blackboard, blackboard.options);
    // The tree points into the text it was parsed from, so the text travels with the tree; its
    // `define` references are substituted first, and reports name places in the text as written.
    ParseResult parsed =
        parse_source_with_variables(blackboard, std::move(text), file, blackboard.options);
    if (!parsed.ok) return false;
    if (parsed.text.get() != written) {
      wlog::write(wlog::compiler_channel, wlog::trace,
                  [&](std::ostream& out) { out << "Resolved Data [" << *parsed.text << "]"; });
    }

    wlog::write(wlog::compiler_channel, wlog::trace,
                [&](std::ostream& out) { out << step << " ok: [" << file << "]"; });
    {
      // The pass reports as the later passes do, in columns of the source as written.
      if (parsed.text) get_ctx().set_parsed_text(*parsed.text);
      get_ctx().set_written_source(parsed.written.get(), parsed.substitution.get());
      const WrittenSourceScope written_scope;
      const checks::SourceText source(parsed.text.get(), parsed.written.get(),
                                      parsed.substitution.get());
      pass->open(file);
      pass->collect(parsed.root);
      pass->close(file);
    }
    visitor.roots.emplace_back(provider, std::move(parsed.root), std::move(parsed.text),
                               std::move(parsed.written), std::move(parsed.substitution));
  }
  return true;
}

}  // namespace tir::compiler
