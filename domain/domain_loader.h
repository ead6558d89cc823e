// Loading a compiled domain into a facade: its description, the domain file's lexicons, token
// encoder, rule collections in cluster order and concept tables. A load runs under the engine's
// lock; the facade is only read afterwards.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace tir {

class DomainFacade;

// True when the domain was loaded or the name is empty; false when its .dom file does not exist
// or cannot be opened; other failures throw.
bool load_domain(DomainFacade& facade, const std::vector<std::string>& paths,
                 const std::string& name);
bool load_domain_with_paths(DomainFacade& facade, const std::vector<std::filesystem::path>& paths,
                            const std::string& name);
// The build stamp of the domain file at `path`: one random text per build, so it tells two
// builds apart whatever times, sizes and inodes their files share. Empty for a file of an older
// build, or one that is not a domain file; a file that cannot be opened throws.
std::string read_build_stamp(const std::string& path);
// Appends the domain file's rules to the facade's collections: cluster by cluster in run order,
// then every rule row no cluster took as "unnamed", each row read once. Sets the anaphora flag
// when the anaphora cluster gives rules.
void load_rule_clusters(DomainFacade& facade, const std::shared_ptr<sqlite3>& db);
// Applies the description keys "anaphora", "instances" and "no_crlf" to the facade.
void set_domain_flags_configfile(DomainFacade& facade);

}  // namespace tir
