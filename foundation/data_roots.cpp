/*
 * Settles two options, the root folder and the data folders, by trying sources in a fixed order
 * and writing the first usable one into the caller's option store. fill_in_sdk_paths runs
 * settle_root first because settle_data_folders builds its default candidates from the root. The
 * functions in tir::system::path supply the raw locations: this_function finds the folder of the
 * loaded library, and sdk works from the running program. Whatever the source, the final values
 * are checked on disk, and a path that does not exist ends in an exception.
 */
#include "foundation/data_roots.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>
#include <vector>

#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "foundation/string_utils.h"

namespace tir {

namespace {

const char* const kRootPath = "root_path";
const char* const kTrimel = "trimel";
const char* const kSdkFallback = "./vex";
// The file name of the engine's shared library, as the build makes it.
const char* const kLibraryFileName = "libvexlan.so";

// The error code overload turns a failed lookup, such as a folder that may not be entered, into
// "not present" instead of an exception.
bool present(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// An empty root counts as no root, so the later sources still get their turn.
bool has_root(const IOptions& options) {
  return options.has(kRootPath) && !options.get(kRootPath).empty();
}

// The root derived from the library file: the parent of the library's folder.
std::filesystem::path root_beside_library() {
  const std::filesystem::path folder = system::path::this_function();
  if (folder.empty()) return std::filesystem::path();
  std::error_code error;
  // this_function returns a path with a trailing separator, so remove_filename takes nothing away:
  // "/opt/vex/lib/" becomes "/opt/vex/lib" once canonical, and the parent returned below is
  // "/opt/vex".
  const std::filesystem::path canonical =
      std::filesystem::canonical(std::filesystem::absolute(folder, error).remove_filename(), error);
  if (error) return std::filesystem::path();
  return canonical.parent_path();
}

void settle_root(const std::shared_ptr<IOptions>& options) {
  if (!has_root(*options)) {
    wlog::log_general(wlog::trace, [](std::ostream& out) {
      out << "No root_path option, looking for VEXLAN_ROOT ... ";
    });
    // A variable that is set wins over the library's location even when it is empty; an empty
    // value then fails has_root below, and the program's location is used.
    if (const char* root = std::getenv("VEXLAN_ROOT")) {
      options->add(kRootPath, root);
    } else {
      const std::filesystem::path candidate = root_beside_library();
      wlog::log_general(wlog::debug,
                        [&](std::ostream& out) { out << "Using:" << candidate.string(); });
      wlog::log_general(wlog::debug,
                        [&](std::ostream& out) { out << "Engine options" << options->str(); });
      // An empty candidate, the sign that the library was not found, does not exist either and so
      // adds nothing.
      if (present(candidate)) options->add(kRootPath, candidate.string());
    }
  }
  if (!has_root(*options)) {
    wlog::log_general(wlog::trace, [](std::ostream& out) {
      out << "Still no root_path option, looking for ./vex... ";
    });
    options->add(kRootPath, system::path::sdk(kSdkFallback).string());
  }
  const std::string root = options->get(kRootPath);
  wlog::log_general(wlog::info,
                    [&](std::ostream& out) { out << "VEXLAN_ROOT : [" << root << "]"; });
  // This covers a root supplied by the caller as well as a discovered one.
  if (!present(root)) {
    throw Exception("qel root path option is not valid path [" + root + "]");
  }
}

// Sources in order: the option, VEXLAN_TRIMEL, the folder inside the root, the one beside it, then
// the installed package. Unlike the root, an option that is present but empty is not replaced.
void settle_data_folders(const std::shared_ptr<IOptions>& options) {
  if (!options->has(kTrimel)) {
    if (const char* trimel = std::getenv("VEXLAN_TRIMEL")) {
      options->add(kTrimel, trimel);
    } else {
      const std::filesystem::path root = options->get(kRootPath);
      const std::filesystem::path inside = root / kDataFolderName;
      if (present(inside)) {
        options->add(kTrimel, inside.string());
      } else {
        wlog::log_general(wlog::warning, [&](std::ostream& out) {
          out << "Could not find trimel in default location [" << inside.string() << "]";
        });
        // The ".." stays in the stored value, as in "/opt/vex/../trimel", and is resolved by the
        // file system on use; for a root that is a symbolic link, it leads to the parent of the
        // link's target.
        const std::filesystem::path beside = root / ".." / kDataFolderName;
        if (present(beside)) {
          options->add(kTrimel, beside.string());
        } else {
          const std::filesystem::path installed =
              installed_data_folder(system::path::this_function());
          if (!installed.empty()) options->add(kTrimel, installed.string());
        }
      }
    }
    wlog::log_general(wlog::trace, [&](std::ostream& out) {
      out << "The '" << kTrimel << "' option not set/found using default [" << options->get(kTrimel)
          << "]";
    });
  }
  const std::string value = options->get(kTrimel);
  const std::vector<std::string> folders = string::split_vector(value, ":", false);
  wlog::log_general(wlog::info,
                    [&](std::ostream& out) { out << "TRIMEL_ROOT : [" << value << "]"; });
  // The value may list several folders: "/data/a:/data/b" is checked as two paths, and the first
  // one missing throws.
  for (const std::string& folder : folders) {
    wlog::log_general(wlog::trace,
                      [&](std::ostream& out) { out << " TRIMEL_PATH : [" << folder << "]"; });
    if (!present(folder)) {
      throw Exception("trimel data path is not valid [" + folder + "]");
    }
  }
}

}  // namespace

void fill_in_sdk_paths(const std::shared_ptr<IOptions>& options) {
  wlog::log_general(wlog::trace, [&](std::ostream& out) {
    out << "Engine Options check_sdk_filesystem [" << options->str() << "]";
  });
  settle_root(options);
  settle_data_folders(options);
}

std::filesystem::path installed_data_folder(const std::filesystem::path& library_folder) {
  if (library_folder.empty()) return std::filesystem::path();
  // Normalising is purely textual: it folds "." and ".." but follows no links.
  std::filesystem::path prefix = library_folder.lexically_normal();
  if (!prefix.has_filename()) prefix = prefix.parent_path();  // "…/lib/" ends in an empty name
  // Climbs one level for each real component of the library directory, which recovers the prefix:
  // with "lib", "/usr/lib" gives "/usr"; with "lib/x86_64-linux-gnu", two steps are taken. A
  // trailing slash yields an empty component, which must not cost a level.
  for (const auto& part : std::filesystem::path(VEXLAN_INSTALL_LIBDIR)) {
    if (!part.empty() && part != ".") prefix = prefix.parent_path();
  }
  // The order matters: the English package wins when both folders are there.
  for (const char* package : {"trimel-english", "trimel"}) {
    const std::filesystem::path folder = prefix / VEXLAN_INSTALL_DATADIR / "vexlan" / package;
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return folder;
  }
  return std::filesystem::path();
}

std::string get_default_trimel() {
  const std::shared_ptr<IOptions> options = std::make_shared<Options>();
  // The checks apply here too, so a root or data folder that does not exist throws instead of
  // giving an empty answer.
  fill_in_sdk_paths(options);
  return options->get(kTrimel);
}

}  // namespace tir

namespace tir::system::path {

std::filesystem::path this_function() {
  Dl_info info;
  struct link_map* entry = nullptr;
  // Asks the dynamic linker for the link map entry of the object that contains this function; zero
  // means that the address belongs to no loaded object.
  if (dladdr1(reinterpret_cast<void*>(&this_function), &info, reinterpret_cast<void**>(&entry),
              RTLD_DL_LINKMAP) == 0) {
    return std::filesystem::path();
  }
  // The walk starts at the object holding this code, so when that is the library itself the first
  // entry already matches.
  for (; entry != nullptr; entry = entry->l_next) {
    if (entry->l_name == nullptr) continue;
    const char* match = std::strstr(entry->l_name, tir::kLibraryFileName);
    if (match != nullptr) {
      // Keeps what stands before the match, so a version suffix does no harm:
      // "/opt/vex/lib/libvexlan.so.1" gives "/opt/vex/lib/".
      return std::filesystem::path(
          std::string(entry->l_name, static_cast<size_t>(match - entry->l_name)));
    }
  }
  return std::filesystem::path();
}

std::filesystem::path sdk_of_program(const std::filesystem::path& program) {
  // The canonical overload without an error code throws when the folder does not exist.
  const std::filesystem::path folder =
      std::filesystem::canonical(std::filesystem::absolute(program).parent_path());
  std::filesystem::path root = folder.parent_path();
  const std::string name = root.filename().string();
  // Steps over a build folder: "/src/vex/debug/bin/tool" has the parent "debug" and yields
  // "/src/vex", while "/opt/vex/bin/tool" yields "/opt/vex" directly.
  if (tir::string::starts_with(name, "debug") || tir::string::starts_with(name, "release")) {
    root = root.parent_path();
  }
  return root;
}

std::filesystem::path sdk(const char* fallback) {
  // The link target is cut at 1024 bytes; a cut path names no file and the fallback applies.
  char target[1024];
  // readlink writes no terminating NUL and returns -1 on failure, so the string is built from the
  // length, and a failure leaves it empty.
  const ssize_t length = ::readlink("/proc/self/exe", target, sizeof(target));
  const std::string program = length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
  std::error_code error;
  if (!program.empty() && std::filesystem::exists(program, error)) return sdk_of_program(program);
  // For "./vex" this is ".", the working directory, so running in "/srv/app/bin" gives "/srv/app".
  const std::filesystem::path rest = std::filesystem::path(fallback).parent_path();
  return std::filesystem::canonical(std::filesystem::absolute(rest)).parent_path();
}

}  // namespace tir::system::path
