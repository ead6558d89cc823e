/*
 * Queues the sources of a compilation as providers and hands them out in the order they were
 * added. Each add builds its provider first and takes the lock just to append it to `pending`;
 * `get` wraps the front one in a record that the caller and `taken` then share. Text providers
 * answer from their own copy, while file providers go to the disk at every call for data or size,
 * so the two answers can differ if the file changes in between.
 */
#include "foundation/input_pool.h"

#include <fstream>
#include <functional>
#include <mutex>

#include "foundation/environment.h"

namespace tir {

namespace {
// One lock for every pool of the process: pools live for one build and see little contention.
std::mutex& pool_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string derived_id(const std::string& data) {
  // std::hash promises equal results for equal texts within one run of the program only, so this
  // identifier must not be kept for comparison in a later run.
  const auto hash = static_cast<std::uint64_t>(std::hash<std::string>{}(data));
  return "stream_" + std::to_string(hash);
}
}  // namespace

IInputProvider::~IInputProvider() = default;

const std::string StringProvider::object_type = "si";
const std::string FileProvider::object_type = "fi";

StringProvider::StringProvider(const std::string& id, const std::string& data)
    : id(id), data(data) {}

// The `data` passed to derived_id is the parameter; the member of that name is initialised after
// `id`.
StringProvider::StringProvider(const std::string& data) : id(derived_id(data)), data(data) {}

const std::string& StringProvider::type() const { return object_type; }
const std::string& StringProvider::get_id() const { return id; }
std::string StringProvider::get_data() const { return data; }
std::int64_t StringProvider::size() const { return static_cast<std::int64_t>(data.size()); }

FileProvider::FileProvider(const std::string& path) : path(path) {}

const std::string& FileProvider::type() const { return object_type; }
const std::string& FileProvider::get_id() const { return path; }
std::string FileProvider::get_data() const { return tir::file::load(path.c_str()); }

std::int64_t FileProvider::size() const {
  std::ifstream in(get_id(), std::ios::in | std::ios::binary);
  in.seekg(0, std::ios::end);
  // A stream that failed to open reports position -1, which is the documented answer.
  return static_cast<std::int64_t>(in.tellg());
}

void InputPool::add_data(const std::string& id, const std::string& data) {
  auto provider = std::make_shared<StringProvider>(id, data);
  std::lock_guard<std::mutex> lock(pool_mutex());
  pending.push_back(std::move(provider));
}

void InputPool::add_data(const std::string& data) {
  auto provider = std::make_shared<StringProvider>(data);
  std::lock_guard<std::mutex> lock(pool_mutex());
  pending.push_back(std::move(provider));
}

void InputPool::add_file(const std::string& path) {
  auto provider = std::make_shared<FileProvider>(path);
  std::lock_guard<std::mutex> lock(pool_mutex());
  pending.push_back(std::move(provider));
}

std::shared_ptr<InputPool::Record> InputPool::get() {
  std::lock_guard<std::mutex> lock(pool_mutex());
  if (pending.empty()) return nullptr;
  // Copies the shared pointer, so the provider stays queued until pop_front.
  auto record = std::make_shared<Record>(std::string(), pending.front(), false);
  // Recorded before it leaves `pending`, so a failed allocation loses no provider.
  taken.push_back(record);
  pending.pop_front();
  return record;
}

}  // namespace tir
