// Where the installation and its language data live: the root folder and the data folders
// ("trimel"), settled from the options, the environment, the library file and the program file.
// Stateless: every call starts again from the store it is given and the environment.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/options.h"

namespace tir {

// The name of the language data folder that discovery looks for inside or beside a root.
inline constexpr const char* kDataFolderName = "trimel";

// Completes "root_path" (when absent or empty) and "trimel" (when absent) in `options` and
// checks that the root and every ':'-separated data folder exist; tir::Exception otherwise.
// Values already present are kept as written; what was added before a failure stays.
void fill_in_sdk_paths(const std::shared_ptr<IOptions>& options);

// The "trimel" value that discovery finds for an empty store; empty when none was found.
std::string get_default_trimel();

// The language data that `cmake --install` laid down beside a library installed in
// `library_folder` (<prefix>/<libdir>): <prefix>/<datadir>/vexlan/trimel-english when the full
// English package is there, else .../trimel; empty when neither is a folder. Discovery takes it
// when the root has no data folder inside or beside it.
std::filesystem::path installed_data_folder(const std::filesystem::path& library_folder);

}  // namespace tir

namespace tir::system::path {

// The folder, with its trailing separator, under which the engine's shared library was loaded;
// empty when this code is not running from that library (a statically linked program).
std::filesystem::path this_function();

// The installation folder above the running program: the parent of the program's folder, one
// level higher when that parent's name begins with "debug" or "release". When the program's
// file cannot be found, the parent of the folder that holds `fallback`.
std::filesystem::path sdk(const char* fallback);

// The installation folder for one program file, by the rule of sdk; the folders must exist.
std::filesystem::path sdk_of_program(const std::filesystem::path& program);

}  // namespace tir::system::path
