/*
 * Gives bodies to the operations an engine may leave out. Most end in not_provided, which throws
 * with the operation's name, so a forgotten override shows at its first call and not when
 * compiling; the purge checks and the volume count return quietly, and network does real work
 * through load_afst.
 */
#include "document/engine_interface.h"

#include <sstream>

#include "core-afst/network_file.h"
#include "foundation/exception.h"

namespace tir {

namespace {

// Being noreturn lets the value-returning bodies below end without a return statement. The name is
// passed as text, so renaming an operation means changing its string too.
[[noreturn]] void not_provided(const char* operation) {
  throw Exception("Engine operation not provided by this engine [" + std::string(operation) + "]");
}

}  // namespace

EngineInterface::~EngineInterface() = default;

std::shared_ptr<LanguageModule> EngineInterface::get_language_module(const std::string&) const {
  not_provided("get_language_module");
}

DomainCollection EngineInterface::get_domains(const std::string&, bool) const {
  not_provided("get_domains");
}

std::string EngineInterface::get_domain_filename(const std::string&) const {
  not_provided("get_domain_filename");
}

void EngineInterface::release_domains() { not_provided("release_domains"); }

bool EngineInterface::release_language(const std::string&) { not_provided("release_language"); }

bool EngineInterface::release_domain(const std::string&) { not_provided("release_domain"); }

bool EngineInterface::purge_domains(const std::string&) { not_provided("purge_domains"); }

void EngineInterface::init_plugins() { not_provided("init_plugins"); }

void EngineInterface::collect_volume_size(std::uint64_t) const {}

std::string EngineInterface::property(const std::string&) const { not_provided("property"); }

std::string EngineInterface::info() const { not_provided("info"); }

std::string EngineInterface::languages() const { not_provided("languages"); }

std::shared_ptr<afst::AFst> EngineInterface::get_language_identifier_data() const {
  not_provided("get_language_identifier_data");
}

std::shared_ptr<afst::AFst> EngineInterface::network(const std::string& path) const {
  return load_afst(path);
}

void EngineInterface::check_language_purge() const {}

// Throws although it returns nothing, unlike the purge checks on either side.
void EngineInterface::check_language_file(const std::string&) const {
  not_provided("check_language_file");
}

void EngineInterface::check_domain_purge() const {}

Regex EngineInterface::get_regex(const std::string&) const { not_provided("get_regex"); }

// Throws here instead of returning null, which a caller would dereference when locking.
std::mutex* EngineInterface::get_mutex() const { not_provided("get_mutex"); }

// Const, unlike release_domain_no_lock; an override must repeat that, or it declares a separate
// function.
bool EngineInterface::release_language_no_lock(const std::string&) const {
  not_provided("release_language_no_lock");
}

bool EngineInterface::release_domain_no_lock(const std::string&) {
  not_provided("release_domain_no_lock");
}

}  // namespace tir
