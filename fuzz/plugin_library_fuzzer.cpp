// Plug-in library files as the engine finds them in its plug-in folder, before the system
// loader sees them: the header check must answer every file, truncated, damaged or hostile,
// with an accepted file or a std::system_error, reading only the headers. A file it accepts
// must hold what it promised: an ELF header of this machine and segments inside the file.
//
// Seeds are written by the target: a small shared library made of one header and one segment,
// and the headers of this program's own file (a position-independent executable, which the
// check refuses, with real program headers behind).
#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz/fuzz_support.h"
#include "plugins/plugin_loader.h"

namespace {

void write(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// One ELF header, one loadable segment over the first bytes, and a few bytes of payload.
std::string small_library() {
  ElfW(Ehdr) header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_version = EV_CURRENT;
  header.e_phoff = sizeof header;
  header.e_ehsize = sizeof header;
  header.e_phentsize = sizeof(ElfW(Phdr));
  header.e_phnum = 1;
  ElfW(Phdr) segment{};
  segment.p_type = PT_LOAD;
  segment.p_flags = PF_R;
  segment.p_filesz = sizeof header + sizeof segment + 8;
  segment.p_memsz = segment.p_filesz;
  segment.p_align = 0x1000;
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(&segment), sizeof segment);
  bytes.append(8, '\0');
  return bytes;
}

void write_seeds(const std::filesystem::path& folder) {
  write(folder / "small_library", small_library());
  std::ifstream self("/proc/self/exe", std::ios::binary);
  std::string head(4096, '\0');
  self.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(self.gcount()));
  write(folder / "own_headers", head);
}

// What an accepted file must show, read again here in the plainest way.
void check_accepted(const std::uint8_t* data, std::size_t size) {
  ElfW(Ehdr) header{};
  if (size < sizeof header) std::abort();
  std::memcpy(&header, data, sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_type != ET_DYN) std::abort();
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    const std::uint64_t at = header.e_phoff + i * sizeof(ElfW(Phdr));
    if (at + sizeof(ElfW(Phdr)) > size) std::abort();
    ElfW(Phdr) segment{};
    std::memcpy(&segment, data + at, sizeof segment);
    if (segment.p_filesz == 0) continue;
    if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tir::fuzz::write_seeds_if_asked(write_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tir::fuzz::InputFile file(".so");
  if (!file.write(data, size)) return 0;
  try {
    tir::check_plugin_library(file.path());
  } catch (const std::system_error&) {
    return 0;
  }
  check_accepted(data, size);
  return 0;
}
