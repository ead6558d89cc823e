#include "core-afst/network_file.h"

#include <filesystem>
#include <sstream>
#include <system_error>

#include "core-afst/afst.h"
#include "foundation/exception.h"
#include "foundation/file_time.h"
#include "foundation/logging.h"

namespace tir {

namespace {

[[noreturn]] void corrupt(const std::string& path) {
  throw Exception("Invalid/Corrupt morph file:(get_fst)[" + path + "]");
}

}  // namespace

namespace afst {

std::shared_ptr<fst::StdVectorFst> read_network_noting_refusal(const std::string& path,
                                                               LabelRule labels) {
  NetworkFault fault = NetworkFault::none;
  auto network = read_network_file(path, labels, &fault);
  if (!network && fault != NetworkFault::unreadable_file) {
    wlog::log_general(wlog::debug, [&](std::ostream& out) {
      out << "[afst] refused " << path << ": " << describe(fault);
    });
  }
  return network;
}

}  // namespace afst

std::shared_ptr<afst::AFst> load_afst(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw Exception("morph file not found :(get_afst)[" + path + "]");
  }
  wlog::log_general(wlog::trace, [&](std::ostream& out) { out << "[afst] load" << path; });
  // Lookups walk these networks through their tables' texts, so a network without both tables
  // or with a label they do not hold is as unusable as no network; an empty result would only
  // be dereferenced later by the lookups or by the cache's time check.
  const std::shared_ptr<fst::StdVectorFst> network =
      afst::read_network_noting_refusal(path, afst::LabelRule::in_tables);
  if (!network) corrupt(path);
  auto result = std::make_shared<afst::AFst>(network);
  result->time_stamp = get_file_time(path);
  return result;
}

}  // namespace tir
