// Reading one network file as the lookups use it: the network with both symbol tables, stamped
// with the file's time (foundation/file_time.h). The engine keeps what this reads by path
// (tir::Engine::get_afst) and reads a file again once it becomes newer. Every call works on its
// own values, so any thread may read.
#pragma once

#include <memory>
#include <string>

#include <fst/vector-fst.h>

#include "core-afst/network_reader.h"

namespace tir::afst {
class AFst;
}

namespace tir {

// Never empty: a path that is not a regular file throws tir::Exception "morph file not found
// :(get_afst)[path]"; a file that holds no well-formed network (core-afst/network_reader.h),
// one without both symbol tables, or one with a label its tables do not hold, throws
// "Invalid/Corrupt morph file:(get_fst)[path]". Nothing else escapes for any file contents.
std::shared_ptr<afst::AFst> load_afst(const std::string& path);

namespace afst {

// The network of `path` read under `labels`; null when the file holds no well-formed network.
// Why a file that exists was refused goes to the log at debug level (missing candidates of a
// search are the rule, not news).
std::shared_ptr<fst::StdVectorFst> read_network_noting_refusal(const std::string& path,
                                                               LabelRule labels);

}  // namespace afst

}  // namespace tir
