#include "plugins/plugin_loader.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/string_utils.h"

std::mutex global_plugin_mutex;

namespace tir {

bool is_valid_plugin_name(const std::string& name) {
  if (name.empty() || name.size() > max_plugin_name_length || name.front() == '.') return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_' && c != '.' && c != '-') return false;
  }
  return true;
}

std::string generate_plugin_filename(const std::string& folder, const std::string& name) {
  if (!is_valid_plugin_name(name)) return std::string();
  const std::string stem = name == "python" ? "_vexlan" : name;
  const std::filesystem::path candidate = std::filesystem::path(folder) / (stem + ".so");
  std::error_code error;
  if (std::filesystem::exists(candidate, error)) return candidate.string();

  const std::string prefix = stem + "_plugin";
  std::string match;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file(error)) continue;
    const std::filesystem::path& path = entry.path();
    if (path.extension() != ".so") continue;
    if (!string::starts_with(path.filename().string(), prefix)) continue;
    match = path.string();
  }
  return match;
}

namespace {

[[noreturn]] void refuse(const std::string& file, const char* reason) {
  throw std::system_error(std::make_error_code(std::errc::executable_format_error),
                          "plugin file " + file + " " + reason);
}

// Closes the descriptor however the check ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Exactly `size` bytes from `offset`; false when the file ends first.
bool read_at(int fd, void* target, std::size_t size, std::uint64_t offset) {
  auto* out = static_cast<char*>(target);
  while (size != 0) {
    const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool within(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

using FileHeader = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);

constexpr unsigned char native_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char native_data = ELFDATA2LSB;
#else
constexpr unsigned char native_data = ELFDATA2MSB;
#endif

}  // namespace

void check_plugin_library(const std::string& file) {
  // Decided on the path first, so that no device or FIFO is ever opened; then again on the
  // open file, which may have been replaced in between. O_NONBLOCK keeps that open from
  // waiting for a writer should it be a FIFO after all.
  struct stat status {};
  if (::stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    refuse(file, "is not a regular file");
  }
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot open plugin file " + file);
  }
  if (::fstat(fd.get(), &status) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot read plugin file " + file);
  }
  if (!S_ISREG(status.st_mode)) refuse(file, "is not a regular file");
  const auto size = static_cast<std::uint64_t>(status.st_size);

  FileHeader header{};
  if (!read_at(fd.get(), &header, sizeof header, 0) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    refuse(file, "is not an ELF file");
  }
  if (header.e_ident[EI_CLASS] != native_class || header.e_ident[EI_DATA] != native_data ||
      header.e_type != ET_DYN) {
    refuse(file, "is not a shared library for this machine");
  }
  if (header.e_phnum == 0 || header.e_phentsize != sizeof(ProgramHeader)) {
    refuse(file, "has no program headers");
  }
  // Counts are 16-bit, so the tables read below stay small whatever the file claims.
  if (!within(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ProgramHeader), size)) {
    refuse(file, "is truncated: its program headers end past the end of the file");
  }
  std::vector<ProgramHeader> segments(header.e_phnum);
  if (!read_at(fd.get(), segments.data(), segments.size() * sizeof(ProgramHeader),
               header.e_phoff)) {
    refuse(file, "is truncated: its program headers end past the end of the file");
  }
  // The loader maps segments by their file ranges; a page of a range past the end of the file
  // raises SIGBUS when touched instead of failing the load. An empty range touches nothing.
  for (const ProgramHeader& segment : segments) {
    if (segment.p_filesz != 0 && !within(segment.p_offset, segment.p_filesz, size)) {
      refuse(file, "is truncated: a segment ends past the end of the file");
    }
  }
  // The section headers are the last part of a linked library: a cut anywhere after the
  // segments shows there. With zero entries and an offset, the count lives in the first entry.
  if (header.e_shoff != 0) {
    const std::uint64_t entries = header.e_shnum != 0 ? header.e_shnum : 1;
    if (!within(header.e_shoff, entries * header.e_shentsize, size)) {
      refuse(file, "is truncated: its section headers end past the end of the file");
    }
  }
}

}  // namespace tir
