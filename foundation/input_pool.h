// The sources of one compilation: input providers (a file on disk or text in memory) gathered
// in an input pool. Adding and `get` lock one mutex shared by every pool of the process;
// walking `pending` directly takes no lock and must not overlap adding or `get`.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace tir {

// One source: a type code, an identifier (for files, the path) and its text.
class IInputProvider {
 public:
  virtual const std::string& type() const = 0;
  virtual const std::string& get_id() const = 0;
  virtual std::string get_data() const = 0;
  // The text's length in bytes; -1 when it cannot be known.
  virtual std::int64_t size() const = 0;
  virtual ~IInputProvider();
};

// Text held in memory.
class StringProvider : public IInputProvider {
 public:
  static const std::string object_type;  // "si"

  StringProvider(const std::string& id, const std::string& data);
  // Identified as "stream_" followed by the decimal std::hash of the text, so equal texts
  // share an identifier.
  explicit StringProvider(const std::string& data);

  const std::string& type() const override;
  const std::string& get_id() const override;
  std::string get_data() const override;
  std::int64_t size() const override;

 private:
  std::string id;
  std::string data;
};

// A file on disk, identified by its path. Nothing is read or checked until asked for.
class FileProvider : public IInputProvider {
 public:
  static const std::string object_type;  // "fi"

  explicit FileProvider(const std::string& path);

  const std::string& type() const override;
  const std::string& get_id() const override;
  // Throws std::ios_base::failure when the file cannot be read.
  std::string get_data() const override;
  // -1 when the file cannot be opened.
  std::int64_t size() const override;

 private:
  std::string path;
};

class InputPool {
 public:
  // What `get` hands out: (text, provider, flag). The text is empty and the flag false; they
  // are kept for consumers that want to annotate a taken provider.
  using Record = std::tuple<std::string, std::shared_ptr<IInputProvider>, bool>;

  void add_data(const std::string& id, const std::string& data);
  void add_data(const std::string& data);
  void add_file(const std::string& path);

  // The oldest pending provider, removed from `pending` and recorded in `taken`; null when
  // nothing is pending.
  std::shared_ptr<Record> get();

  // Providers not yet taken, in the order they were added. A deque, so that `get` takes
  // from the front in constant time.
  std::deque<std::shared_ptr<IInputProvider>> pending;
  std::vector<std::shared_ptr<Record>> taken;
};

}  // namespace tir
