// Reading the network files that language modules share. The engine keeps them by path
// (tir::Engine::get_afst) and reads a file again once it becomes newer.
#pragma once

#include <memory>
#include <string>

namespace tir::afst {
class AFst;
}

namespace tir {

// One network file with both symbol tables, stamped with the file's time (engine/file_time.h).
// Never empty: a path that is not a regular file throws tir::Exception "morph file not found
// :(get_afst)[path]"; a file that holds no well-formed network (core-afst/network_reader.h),
// one without both symbol tables, or one with a label its tables do not hold, throws
// "Invalid/Corrupt morph file:(get_fst)[path]". Nothing else escapes for any file contents.
std::shared_ptr<afst::AFst> load_afst(const std::string& path);

}  // namespace tir
