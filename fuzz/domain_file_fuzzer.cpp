// Any bytes as a compiled domain file, loaded into a fresh facade the way the engine's domain
// store loads one. A load ends with a facade or an exception; a crash, a sanitizer report or a
// hang is a finding. Seeds are domains compiled by the project's builder, some with damaged
// rule rows, written when VEXLAN_FUZZ_SEEDS asks for them.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "domain/domain_facade.h"
#include "domain/domain_loader.h"
#include "fuzz/fuzz_support.h"
#include "rules/rule_ids.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_domain.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::pair<std::string, std::string>>& seed_sources() {
  static const std::vector<std::pair<std::string, std::string>> sources = {
      {"plain", "rule:{ <\"a\"> <\"b\">? } = Pair;\n"},
      {"clusters",
       "namespace grammar { rule:{ <\"a\"> } = Gram; }\n"
       "namespace entities { chain [ rule:{ <\"c\"> } = Cee; rule:{ <\"d\"> } = Dee; ] }\n"
       "namespace anaphora { rule:{ <\"e\"> } = Ana; }\n"
       "rule:{ <+cap> .. <\"f\"> } = Loose;\n"},
      {"alternatives", "rule:{ ( <\"x\"> | <\"y\"> ) <\"z\"> } = Letters;\n"},
  };
  return sources;
}

void write_seeds(const fs::path& folder) {
  for (const auto& [name, text] : seed_sources()) {
    tir::testing::TempDir dir;
    const fs::path dom = tir::testing::compile_domain(dir.path(), {{"rules.vex", text}});
    fs::copy_file(dom, folder / (name + ".dom"), fs::copy_options::overwrite_existing);
  }
  // Rule rows that still read as networks but hold labels the matcher cannot run, as flipped
  // bits leave them: an unknown kind, a kind with a sub-kind, a text index past the texts.
  const struct {
    const char* name;
    unsigned kind;
    unsigned label;
  } damaged[] = {{"unknown_kind", 0x10000000u, 0xD0000000u},
                 {"sub_kind", 0x10000000u, 0x11000000u},
                 {"text_index", 0x10000000u, 0x00FFF000u}};
  for (const auto& damage : damaged) {
    const fs::path dom = folder / (std::string(damage.name) + ".dom");
    fs::copy_file(folder / "plain.dom", dom, fs::copy_options::overwrite_existing);
    tir::testing::damage_rule_label(dom, damage.kind, damage.label);
  }
  // Stored load facts: none (an older build's rows), and facts that no longer describe the row.
  const struct {
    const char* name;
    std::string (*change)(const std::string&);
  } facts[] = {{"no_load_facts", [](const std::string&) { return std::string(); }},
               {"other_load_facts", [](const std::string& text) { return text + ",7"; }},
               {"wrong_load_facts", [](const std::string& text) {
                  std::string changed = text;
                  if (changed.size() > 4) changed[4] = changed[4] == '0' ? '1' : '0';
                  return changed;
                }}};
  for (const auto& change : facts) {
    const fs::path dom = folder / (std::string(change.name) + ".dom");
    fs::copy_file(folder / "alternatives.dom", dom, fs::copy_options::overwrite_existing);
    tir::testing::change_load_facts(dom, "", change.change);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tir::fuzz::write_seeds_if_asked(write_seeds);
  if (size > 1024 * 1024) return 0;
  static const tir::fuzz::InputFile file(".dom");
  if (!file.write(data, size)) return 0;
  const fs::path path(file.path());
  try {
    tir::DomainFacade facade(file.path());
    if (tir::load_domain_with_paths(facade, {path.parent_path()}, file.path())) {
      // What a run reads first of a loaded domain.
      tir::count_rule(facade);
      // Rules loaded with their stored facts read their networks on first use: each one's
      // failure is its own.
      for (const auto& [cluster, collection] : facade.rule_collections) {
        for (const auto& rule : collection.rules) {
          try {
            rule->get_matcher();
          } catch (const std::exception&) {
          }
        }
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
