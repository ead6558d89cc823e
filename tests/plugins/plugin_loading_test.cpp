// Loading real plug-in libraries: a sample library copied under the names each case needs.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "foundation/exception.h"
#include "foundation/logging.h"
#include "foundation/options.h"
#include "plugins/plugin_calls.h"
#include "plugins/plugin_collection.h"
#include "plugins/vexlan_plugin.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tir::testing::CapturedLog;
using tir::testing::ScopedEnv;
using tir::testing::TempDir;

// Holds a copy of the sample library open on the test's side, so that its counts can be read
// after the engine let it go.
class Observed {
 public:
  explicit Observed(const fs::path& file) : handle_(::dlopen(file.c_str(), RTLD_NOW)) {}
  ~Observed() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  Observed(const Observed&) = delete;
  Observed& operator=(const Observed&) = delete;

  std::string counts() const {
    using Counts = const char* (*)();
    auto read = reinterpret_cast<Counts>(::dlsym(handle_, "sample_plugin_counts"));
    return read != nullptr ? read() : "not loaded";
  }

 private:
  void* handle_;
};

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What get_plugin("geo") throws, asked on another thread. Should the loader wait on `file` for
// a writer, it is given one, so that the test fails instead of hanging.
std::string load_error(tir::Engine& engine, const fs::path& file) {
  auto loading = std::async(std::launch::async, [&engine]() -> std::string {
    try {
      return engine.get_plugin("geo") ? "loaded" : "not found";
    } catch (const std::system_error& e) {
      return e.what();
    }
  });
  if (loading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the loader waits on " << file;
    while (loading.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
  }
  return loading.get();
}

class PluginLoading : public ::testing::Test {
 protected:
  PluginLoading() : root(dir.path() / "root"), lib(root / "lib") {
    fs::create_directories(root / "trimel");
    fs::create_directories(lib);
  }

  fs::path install(const std::string& name) const {
    const fs::path target = lib / name;
    fs::copy_file(VEXLAN_SAMPLE_PLUGIN, target);
    return target;
  }

  std::shared_ptr<tir::Engine> make(const char* behaviour = "accept") const {
    const nlohmann::json options{
        {"root_path", root.string()}, {"trimel", ""}, {"sample_plugin", behaviour}};
    return std::shared_ptr<tir::Engine>(
        new tir::Engine(tir::convert_string_to_api_options(options.dump())));
  }

  static std::vector<std::string> keys(const tir::Engine& engine) {
    std::vector<std::string> out;
    for (const auto& entry : *engine.get_plugins()) out.push_back(entry.first);
    return out;
  }

  TempDir dir;
  fs::path root;
  fs::path lib;
  ScopedEnv no_plugin_dir{"VEXLAN_PLUGIN_DIR", nullptr};
};

TEST_F(PluginLoading, LibraryIsLoadedOnceUnderItsName) {
  const fs::path file = install("geo.so");
  Observed sample(file);
  {
    const auto engine = make();
    CapturedLog log;
    const auto plugin = engine->get_plugin("geo");
    ASSERT_TRUE(plugin);
    const std::string path = file.string();
    const std::vector<std::string> expected{
        "[PLUGIN]:get_plugin :geo",
        "[PLUGIN]:check_plugin_folder :geo",
        "[PLUGIN]:exists :" + lib.string(),
        "[PLUGIN]:file: " + path,
        "[PLUGIN]:check: geo.so",
        "[PLUGIN]:loading: " + path,
        "[PLUGIN]:!!! load_plugin basename:geo name:" + path,
        "[PLUGIN]:basename:geo",
        "[PLUGIN]:Shared Object File:" + path,
        "[PLUGIN]:Done Loading :" + path,
        "[PLUGIN]:geo correct signature = OK",
        "[PLUGIN]:geo Status = OK",
    };
    EXPECT_EQ(log.texts(), expected);
    EXPECT_EQ(keys(*engine), std::vector<std::string>{"geo"});
    // initialize received the engine's options.
    EXPECT_EQ(tir::plugins::call(engine.get(), "::geo::m::options"), engine->options->str());

    CapturedLog again;
    EXPECT_EQ(engine->get_plugin("geo"), plugin);
    EXPECT_EQ(again.texts(), (std::vector<std::string>{"[PLUGIN]:get_plugin :geo",
                                                       "[PLUGIN]:found !! plugin :geo"}));
    EXPECT_EQ(sample.counts(), "initialize=1 release=0 finalize=0");
  }
  EXPECT_EQ(sample.counts(), "initialize=1 release=1 finalize=1");
}

TEST_F(PluginLoading, PythonBridgeStandsUnderTwoNames) {
  Observed sample(install("_vexlan_plugin.cpython-311-x86_64-linux-gnu.so"));
  {
    const auto engine = make();
    const auto plugin = engine->get_plugin("python");
    ASSERT_TRUE(plugin);
    EXPECT_EQ(keys(*engine), (std::vector<std::string>{"_vexlan_plugin", "python"}));
    EXPECT_EQ(engine->get_plugins()->at("_vexlan_plugin"), plugin);
  }
  // Released once (the "python" entry is skipped), finalized under both names.
  EXPECT_EQ(sample.counts(), "initialize=1 release=1 finalize=2");
}

TEST_F(PluginLoading, DecliningLibraryCountsAsNotFound) {
  Observed sample(install("geo.so"));
  const auto engine = make("refuse");
  CapturedLog log;
  EXPECT_FALSE(engine->get_plugin("geo"));
  EXPECT_TRUE(keys(*engine).empty());
  EXPECT_EQ(log.texts(tir::wlog::error),
            std::vector<std::string>{"[PLUGIN]:plugin declined to initialize: geo [" +
                                     (lib / "geo.so").string() + "]"});
  // A call through the common path answers nothing.
  EXPECT_EQ(tir::plugins::call(engine.get(), "::geo::m::counts"), "");
  EXPECT_EQ(sample.counts(), "initialize=2 release=0 finalize=0") << "asked again on each call";
}

TEST_F(PluginLoading, FailingInitializeRaisesItsError) {
  install("geo.so");
  const auto engine = make("fail");
  try {
    engine->get_plugin("geo");
    ADD_FAILURE() << "no exception";
  } catch (const tir::Exception& e) {
    EXPECT_STREQ(e.what(), "sample plugin cannot start");
  }
  EXPECT_TRUE(keys(*engine).empty());
}

// The plug-in's exception types live in its library, which the engine lets go when initialize
// fails: what reaches the caller is the engine's own exception carrying the message.
TEST_F(PluginLoading, ExceptionThrownByInitializeReachesTheCallerAsItsMessage) {
  install("geo.so");
  struct Case {
    const char* behaviour;
    std::string message;
  };
  const std::vector<Case> cases{
      {"throw", "sample plugin threw"},
      {"throw_other",
       "Plugin threw an exception that is not a std::exception from initialize [geo]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    const auto engine = make(c.behaviour);
    try {
      engine->get_plugin("geo");
      ADD_FAILURE() << "no exception";
    } catch (const tir::Exception& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_TRUE(keys(*engine).empty());
  }
}

TEST_F(PluginLoading, ExceptionThrownByFinalizeIsLoggedWhenTheEngineGoes) {
  install("geo.so");
  struct Case {
    const char* behaviour;
    std::string logged;
  };
  const std::vector<Case> cases{
      {"finalize_throws",
       "[PLUGIN]:finalize failed for geo: Plugin threw an exception that is not a "
       "std::exception from finalize [geo]"},
      {"finalize_throws_std", "[PLUGIN]:finalize failed for geo: sample plugin threw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto engine = make(c.behaviour);
    ASSERT_TRUE(engine->get_plugin("geo"));
    CapturedLog log;
    engine.reset();
    EXPECT_EQ(log.texts(tir::wlog::error), std::vector<std::string>{c.logged});
  }
}

// The system loader would wait on a FIFO for a writer, holding its own lock and the engine's:
// anything that is not a regular file is refused before it gets there. Symbolic links are
// followed.
TEST_F(PluginLoading, EntryThatIsNoRegularFileIsRefused) {
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere / "folder.so");
  ASSERT_EQ(::mkfifo((elsewhere / "fifo.so").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases{
      {"folder", [](const fs::path& at) { fs::create_directories(at); }},
      {"fifo", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"link to a folder",
       [&](const fs::path& at) { fs::create_symlink(elsewhere / "folder.so", at); }},
      {"link to a fifo",
       [&](const fs::path& at) { fs::create_symlink(elsewhere / "fifo.so", at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = lib / "geo.so";
    fs::remove_all(file);
    c.make(file);
    const auto engine = make();
    EXPECT_EQ(load_error(*engine, file),
              "plugin file " + file.string() + " is not a regular file: Exec format error");
    EXPECT_TRUE(keys(*engine).empty());
  }

  fs::remove_all(lib / "geo.so");
  fs::create_symlink(install("real.so"), lib / "geo.so");
  const auto engine = make();
  EXPECT_TRUE(engine->get_plugin("geo"));
}

// The loader maps a library's segments by their file ranges; a range past the end of a
// truncated file raises SIGBUS when touched. Such files, and files that are no library for
// this machine, are refused with what they lack.
TEST_F(PluginLoading, TruncatedOrForeignLibraryIsRefused) {
  const std::string library = read_file(VEXLAN_SAMPLE_PLUGIN);
  Elf64_Ehdr header{};
  ASSERT_GE(library.size(), sizeof header);
  std::memcpy(&header, library.data(), sizeof header);
  ASSERT_NE(header.e_shoff, 0u);
  std::size_t last_segment = 0;  // where the last loaded segment begins in the file
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    std::memcpy(&segment, library.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD && segment.p_filesz != 0) {
      last_segment = std::max<std::size_t>(last_segment, segment.p_offset);
    }
  }
  ASSERT_GT(last_segment, header.e_phoff);

  std::string foreign_class = library;
  foreign_class[EI_CLASS] = ELFCLASS32;
  std::string executable = library;
  executable[offsetof(Elf64_Ehdr, e_type)] = ET_EXEC;
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"cut in the ELF header", library.substr(0, 10), "is not an ELF file"},
      {"cut in the program headers", library.substr(0, header.e_phoff + 10),
       "is truncated: its program headers end past the end of the file"},
      {"cut in the last segment", library.substr(0, last_segment + 1),
       "is truncated: a segment ends past the end of the file"},
      {"cut in the section headers", library.substr(0, library.size() - 1),
       "is truncated: its section headers end past the end of the file"},
      {"empty", "", "is not an ELF file"},
      {"text", "not a library\n", "is not an ELF file"},
      {"32-bit", foreign_class, "is not a shared library for this machine"},
      {"executable", executable, "is not a shared library for this machine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir.write("root/lib/geo.so", c.bytes);
    const auto engine = make();
    try {
      engine->get_plugin("geo");
      ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.what(), "plugin file " + file.string() + " " + c.reason + ": Exec format error");
      EXPECT_EQ(e.code(), std::errc::executable_format_error);
    }
    EXPECT_TRUE(keys(*engine).empty());
  }
}

// A library built for another layout of the boundary would be called through a table that is
// not its own: one that states no interface version or another one is refused and never called.
TEST_F(PluginLoading, LibraryOfAnotherInterfaceVersionIsRefusedUncalled) {
  struct Case {
    const char* what;
    const char* library;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"no version", VEXLAN_SAMPLE_PLUGIN_UNVERSIONED,
       "states no plug-in interface version (build it with VEXLAN_PLUGIN_ABI from "
       "plugins/vexlan_plugin.h)"},
      {"the next version", VEXLAN_SAMPLE_PLUGIN_NEXT,
       "was built for plug-in interface version " + std::to_string(VEXLAN_PLUGIN_ABI_VERSION + 1) +
           ", this engine takes version " + std::to_string(VEXLAN_PLUGIN_ABI_VERSION)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = lib / "geo.so";
    fs::remove_all(file);
    fs::copy_file(c.library, file);
    Observed sample(file);
    {
      const auto engine = make();
      EXPECT_EQ(load_error(*engine, file),
                "plugin file " + file.string() + " " + c.reason + ": Exec format error");
      EXPECT_TRUE(keys(*engine).empty());
    }
    EXPECT_EQ(sample.counts(), "initialize=0 release=0 finalize=0");
  }
}

TEST_F(PluginLoading, LibraryServingAnotherNameIsFoundUnderTheRequestedName) {
  struct Case {
    const char* file;
    const char* name;
    const char* registered;
  };
  const std::vector<Case> cases{
      {"geo_plugin.so", "geo", "geo_plugin"},
      {"_vexlan.so", "python", "_vexlan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(lib);
    fs::create_directories(lib);
    Observed sample(install(c.file));
    {
      const auto engine = make();
      const auto plugin = engine->get_plugin(c.name);
      ASSERT_TRUE(plugin);
      EXPECT_EQ(keys(*engine), std::vector<std::string>{c.registered});

      // Later requests find it without loading or initialising it again, under either name.
      CapturedLog again;
      EXPECT_EQ(engine->get_plugin(c.name), plugin);
      EXPECT_EQ(again.texts(),
                (std::vector<std::string>{std::string("[PLUGIN]:get_plugin :") + c.name,
                                          std::string("[PLUGIN]:found !! plugin :") + c.name}));
      EXPECT_EQ(engine->get_plugin(c.registered), plugin);
      const std::string uri = std::string("::") + c.name + "::m::counts";
      EXPECT_EQ(tir::plugins::call(engine.get(), uri), "initialize=1 release=0 finalize=0");
      EXPECT_EQ(tir::plugins::call(engine.get(), uri), "initialize=1 release=0 finalize=0");
    }
    // The alias is no entry of its own: the library is released and finalized once.
    EXPECT_EQ(sample.counts(), "initialize=1 release=1 finalize=1");
  }
}

TEST_F(PluginLoading, LibraryLoadedUnderItsBasenameIsNotInitialisedAgainForAnotherName) {
  Observed sample(install("geo_plugin.so"));
  const auto engine = make();
  const auto plugin = engine->get_plugin("geo_plugin");
  ASSERT_TRUE(plugin);
  EXPECT_EQ(engine->get_plugin("geo"), plugin);
  EXPECT_EQ(keys(*engine), std::vector<std::string>{"geo_plugin"});
  EXPECT_EQ(sample.counts(), "initialize=1 release=0 finalize=0");
}

TEST_F(PluginLoading, NameWhoseFileSharesAnotherLibrarysBasenameIsNotFound) {
  install("geo.so");
  Observed other(install("geo.x.so"));
  const auto engine = make();
  const auto plugin = engine->get_plugin("geo");
  ASSERT_TRUE(plugin);
  CapturedLog log;
  EXPECT_FALSE(engine->get_plugin("geo.x")) << "geo.x.so is not the library loaded as geo";
  EXPECT_EQ(log.texts(tir::wlog::error),
            std::vector<std::string>{"[PLUGIN]:plugin file " + (lib / "geo.x.so").string() +
                                     " has the basename of another plugin: geo"});
  EXPECT_EQ(keys(*engine), std::vector<std::string>{"geo"});
  EXPECT_EQ(engine->get_plugin("geo"), plugin);
}

// Plug-in names reach file paths from rule uris and from caller options (document hooks, the
// analyzer's resolver uris). A copy of the library waits outside the plug-in folder and under
// names a path could reach; none of them may be loaded.
TEST_F(PluginLoading, NamesThatCouldLeaveThePluginFolderAreRefused) {
  const fs::path outside = root / "evil.so";
  fs::copy_file(VEXLAN_SAMPLE_PLUGIN, outside);
  Observed sample(outside);
  fs::create_directories(lib / "sub");
  fs::copy_file(VEXLAN_SAMPLE_PLUGIN, lib / "sub" / "evil.so");
  struct Case {
    std::string name;
    std::string logged;  // as the error line shows it
  };
  const std::vector<Case> cases{
      {"../evil", "../evil"},
      {(root / "evil").string(), (root / "evil").string()},
      {"sub/evil", "sub/evil"},
      {".hidden", ".hidden"},
      {"..", ".."},
      {"", ""},
      {"geo evil", "geo evil"},
      {std::string("evil\0x", 6), "evil\\x00x"},
      {"evil\n", "evil\\x0a"},
      {"\xc3\xa9vil", "\\xc3\\xa9vil"},
      {std::string(200, 'a'), std::string(128, 'a') + "..."},
  };
  const auto engine = make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    CapturedLog log;
    EXPECT_FALSE(engine->get_plugin(c.name));
    EXPECT_EQ(log.texts(tir::wlog::error),
              std::vector<std::string>{"[PLUGIN]:invalid plugin name: [" + c.logged + "]"});
    EXPECT_EQ(log.count_prefix("[PLUGIN]:loading"), 0u);
  }
  // The same through a call's uri, whose first piece names the plug-in.
  EXPECT_EQ(tir::plugins::call(engine.get(), "::../evil::m::counts"), "");
  EXPECT_TRUE(keys(*engine).empty());
  EXPECT_EQ(sample.counts(), "initialize=0 release=0 finalize=0");
}

TEST_F(PluginLoading, NamesWithDotsAndDashesAreLoaded) {
  install("geo-2.1.so");
  const auto engine = make();
  EXPECT_TRUE(engine->get_plugin("geo-2.1"));
  EXPECT_EQ(keys(*engine), std::vector<std::string>{"geo-2"}) << "the basename ends at a dot";
}

}  // namespace
