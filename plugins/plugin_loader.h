// Finding plug-in library files, and the process-wide mutex under which plug-ins are looked up
// and loaded. Lock order: this mutex first, then an engine mutex; never ask for a plug-in while
// holding an engine mutex.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

extern __attribute__((visibility("default"))) std::mutex global_plugin_mutex;

namespace tir {

// Plug-in names come from rule uris and from caller options, and become part of a file name:
// only ASCII letters, digits, '_', '.' and '-' are accepted, the first byte is not '.', and a
// name has 1 to max_plugin_name_length bytes. No accepted name can leave the plug-in folder.
constexpr std::size_t max_plugin_name_length = 128;
bool is_valid_plugin_name(const std::string& name);

// The library file that serves plug-in `name` in `folder`: <stem>.so when it exists (the stem
// of "python" is "_vexlan"), otherwise a regular file directly in the folder named
// <stem>_plugin*.so, the last one the listing yields. Empty when there is none, and for a name
// that is_valid_plugin_name refuses. Throws std::filesystem::filesystem_error when the folder
// cannot be listed.
std::string generate_plugin_filename(const std::string& folder, const std::string& name);

// Refuses, before the system loader sees it, a plug-in file that the loader would wait on for
// ever (a FIFO or any other file that is not a regular one; symbolic links are followed) or
// that would kill the process when touched (an ELF file whose headers or segments reach past
// its end, as a truncated copy has). Also refuses what is no ELF shared library of this
// machine's word size and byte order. Throws std::system_error (executable_format_error, or
// the system's error when the file cannot be opened); reads only the headers.
void check_plugin_library(const std::string& file);

namespace plugins {
// Does nothing. Plug-ins look the document accessors up by name when they are loaded, and a
// program that links the engine statically keeps only the objects it refers to: the loader
// calls this so that whoever can load a plug-in also has its accessors.
void retain_accessors() noexcept;
}  // namespace plugins

}  // namespace tir
