#include "core-afst/network_reader.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <streambuf>
#include <vector>

#include "core-afst/afst.h"

namespace tir::afst {

namespace {

// Magic numbers of OpenFst's binary forms, private to its library.
constexpr std::int32_t kFstMagicNumber = 2125659606;
constexpr std::int32_t kSymbolTableMagicNumber = 2125658996;
// VectorFstImpl::kMinFileVersion: OpenFst refuses anything older.
constexpr std::int32_t kMinVectorVersion = 2;

// Walks OpenFst's binary form of a vector network without building anything: every length and
// count is compared with the bytes that are left before it is used, so the caller knows that
// OpenFst's reader will reserve no more than the data can fill.
class NetworkLayout {
 public:
  NetworkLayout(const char* data, std::size_t size) : data_(data), size_(size) {}

  NetworkFault check() {
    std::int32_t magic = 0;
    if (!read(&magic)) return NetworkFault::truncated;
    if (magic != kFstMagicNumber) return NetworkFault::not_a_network;
    std::string fst_type;
    std::string arc_type;
    if (!read_string(&fst_type) || !read_string(&arc_type)) return NetworkFault::truncated;
    if (fst_type != "vector" || arc_type != fst::StdArc::Type()) return NetworkFault::foreign_type;
    std::int32_t version = 0;
    std::int32_t flags = 0;
    std::uint64_t properties = 0;
    std::int64_t start = 0;
    std::int64_t state_count = 0;
    std::int64_t arc_count = 0;  // unused by vector networks
    if (!read(&version) || !read(&flags) || !read(&properties) || !read(&start) ||
        !read(&state_count) || !read(&arc_count)) {
      return NetworkFault::truncated;
    }
    if (version < kMinVectorVersion) return NetworkFault::old_version;
    // OpenFst can never clear this bit again; every algorithm would then fail on the network.
    if (properties & fst::kError) return NetworkFault::error_network;
    for (const int table_flag : {fst::FstHeader::HAS_ISYMBOLS, fst::FstHeader::HAS_OSYMBOLS}) {
      if (flags & table_flag) {
        const NetworkFault fault = skip_symbol_table();
        if (fault != NetworkFault::none) return fault;
      }
    }
    // kNoStateId: the writer did not know the count, and the states run to the end of the data.
    if (state_count < fst::kNoStateId ||
        state_count > std::numeric_limits<fst::StdArc::StateId>::max() ||
        state_count > static_cast<std::int64_t>(left() / kStateBytes)) {
      return NetworkFault::state_count;
    }
    std::int64_t states = 0;
    std::int64_t highest_target = -1;
    while (state_count == fst::kNoStateId ? left() > 0 : states < state_count) {
      if (states == std::numeric_limits<fst::StdArc::StateId>::max()) {
        return NetworkFault::state_count;
      }
      float final_weight = 0;
      std::int64_t arcs = 0;
      if (!read(&final_weight) || !read(&arcs)) return NetworkFault::truncated;
      if (arcs < 0 || static_cast<std::uint64_t>(arcs) > left() / kArcBytes) {
        return NetworkFault::arc_count;
      }
      for (std::int64_t a = 0; a < arcs; ++a) {
        // ilabel, olabel and weight are not constrained by the layout.
        position_ += kArcBytes - sizeof(std::int32_t);
        std::int32_t target = 0;
        read(&target);
        if (target < 0) return NetworkFault::arc_target;
        if (target > highest_target) highest_target = target;
      }
      ++states;
    }
    if (left() > 0) return NetworkFault::trailing_bytes;
    if (highest_target >= states) return NetworkFault::arc_target;
    if (start != fst::kNoStateId && (start < 0 || start >= states)) {
      return NetworkFault::start_state;
    }
    return NetworkFault::none;
  }

 private:
  static constexpr std::size_t kStateBytes = sizeof(float) + sizeof(std::int64_t);
  static constexpr std::size_t kArcBytes = 3 * sizeof(std::int32_t) + sizeof(float);
  static constexpr std::size_t kSymbolBytes = sizeof(std::int32_t) + sizeof(std::int64_t);

  std::size_t left() const { return size_ - position_; }

  bool read_bytes(void* out, std::size_t size) {
    if (left() < size) return false;
    std::memcpy(out, data_ + position_, size);
    position_ += size;
    return true;
  }
  template <typename V>
  bool read(V* value) {
    return read_bytes(value, sizeof(V));
  }
  bool read_string(std::string* text = nullptr) {
    std::int32_t size = 0;
    if (!read(&size) || size < 0 || static_cast<std::size_t>(size) > left()) return false;
    if (text != nullptr) text->assign(data_ + position_, static_cast<std::size_t>(size));
    position_ += static_cast<std::size_t>(size);
    return true;
  }

  NetworkFault skip_symbol_table() {
    std::int32_t magic = 0;
    if (!read(&magic)) return NetworkFault::truncated;
    if (magic != kSymbolTableMagicNumber) return NetworkFault::symbol_table;
    std::int64_t available_key = 0;
    std::int64_t size = 0;
    if (!read_string() || !read(&available_key) || !read(&size)) return NetworkFault::truncated;
    if (size < 0 || static_cast<std::uint64_t>(size) > left() / kSymbolBytes) {
      return NetworkFault::symbol_table;
    }
    // Arc labels are 32-bit, so a key outside their range names nothing an arc can carry; OpenFst
    // would also compute key + 1 in 64 bits and overflow on the largest one.
    constexpr std::int64_t kLargestKey = std::numeric_limits<std::int32_t>::max();
    if (available_key < 0 || available_key > kLargestKey + 1) return NetworkFault::symbol_table;
    for (std::int64_t i = 0; i < size; ++i) {
      std::int64_t key = 0;
      if (!read_string() || !read(&key)) return NetworkFault::truncated;
      if (key < fst::kNoSymbol || key > kLargestKey) return NetworkFault::symbol_table;
    }
    return NetworkFault::none;
  }

  const char* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Lets OpenFst's stream reader take the bytes where they are, without a copy.
class ByteSource : public std::streambuf {
 public:
  ByteSource(const char* data, std::size_t size) {
    // The get area is only ever read.
    char* begin = const_cast<char*>(data);
    setg(begin, begin, begin + size);
  }

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                   std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    off_type base = 0;
    if (direction == std::ios_base::cur) base = gptr() - eback();
    if (direction == std::ios_base::end) base = egptr() - eback();
    const off_type target = base + offset;
    if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    return seekoff(off_type(position), std::ios_base::beg, which);
  }
};

// Which keys of the table below its symbol count carry a symbol: the texts that AFst
// precomputes, and so the labels a walk can name.
std::vector<bool> known_keys(const fst::SymbolTable& table) {
  const auto count = static_cast<std::int64_t>(table.NumSymbols());
  std::vector<bool> known(static_cast<std::size_t>(count), false);
  for (const auto& item : table) {
    const std::int64_t key = item.Label();
    if (key >= 0 && key < count) known[static_cast<std::size_t>(key)] = true;
  }
  return known;
}

bool known(const std::vector<bool>& keys, fst::StdArc::Label label) {
  return label >= 0 && static_cast<std::size_t>(label) < keys.size() &&
         keys[static_cast<std::size_t>(label)];
}

NetworkFault check_labels(const StdNetwork& network) {
  if (network.InputSymbols() == nullptr || network.OutputSymbols() == nullptr) {
    return NetworkFault::missing_table;
  }
  const std::vector<bool> inputs = known_keys(*network.InputSymbols());
  const std::vector<bool> outputs = known_keys(*network.OutputSymbols());
  for (fst::StateIterator<StdNetwork> states(network); !states.Done(); states.Next()) {
    for (fst::ArcIterator<StdNetwork> arcs(network, states.Value()); !arcs.Done(); arcs.Next()) {
      const fst::StdArc& arc = arcs.Value();
      if (!known(inputs, arc.ilabel)) return NetworkFault::input_label;
      if (!known(outputs, arc.olabel)) return NetworkFault::output_label;
    }
  }
  return NetworkFault::none;
}

std::shared_ptr<StdNetwork> refuse(NetworkFault reason, NetworkFault* fault) {
  if (fault != nullptr) *fault = reason;
  return nullptr;
}

}  // namespace

const char* describe(NetworkFault fault) {
  switch (fault) {
    case NetworkFault::none:
      return "no fault";
    case NetworkFault::unreadable_file:
      return "not a readable file";
    case NetworkFault::truncated:
      return "truncated";
    case NetworkFault::not_a_network:
      return "not a network";
    case NetworkFault::foreign_type:
      return "not a vector network over standard arcs";
    case NetworkFault::old_version:
      return "obsolete network version";
    case NetworkFault::error_network:
      return "network marked as erroneous";
    case NetworkFault::symbol_table:
      return "corrupt symbol table";
    case NetworkFault::state_count:
      return "state count out of range";
    case NetworkFault::arc_count:
      return "arc count out of range";
    case NetworkFault::trailing_bytes:
      return "bytes after the last state";
    case NetworkFault::arc_target:
      return "arc target out of range";
    case NetworkFault::start_state:
      return "start state out of range";
    case NetworkFault::missing_table:
      return "symbol table missing";
    case NetworkFault::input_label:
      return "input label not in the input symbol table";
    case NetworkFault::output_label:
      return "output label not in the output symbol table";
    case NetworkFault::rejected:
      return "rejected by OpenFst";
  }
  return "unknown fault";
}

NetworkFault check_network_layout(const char* data, std::size_t size) {
  if (data == nullptr) return NetworkFault::truncated;
  return NetworkLayout(data, size).check();
}

std::shared_ptr<StdNetwork> read_network(const char* data, std::size_t size, LabelRule rule,
                                         NetworkFault* fault) {
  const NetworkFault layout = check_network_layout(data, size);
  if (layout != NetworkFault::none) return refuse(layout, fault);
  init_fst_flags();
  ByteSource source(data, size);
  std::istream stream(&source);
  const fst::FstReadOptions options("string input", nullptr, nullptr, nullptr);
  std::shared_ptr<StdNetwork> network;
  try {
    network.reset(StdNetwork::Read(stream, options));
  } catch (const AFSTException&) {
    // Whatever OpenFst still rejects after the checks is a corrupt network all the same.
  }
  if (!network) return refuse(NetworkFault::rejected, fault);
  // The header's property bits are claims that OpenFst's algorithms trust when they choose a
  // path (sorted arcs, acyclic, top-sorted, deterministic); a false claim would lead them
  // astray. Proving them all on every read would cost more than the read itself, so they are
  // forgotten, and an algorithm that needs one computes it from the states and arcs.
  network->SetProperties(0, fst::kTrinaryProperties);
  if (rule == LabelRule::in_tables) {
    const NetworkFault labels = check_labels(*network);
    if (labels != NetworkFault::none) return refuse(labels, fault);
  }
  if (fault != nullptr) *fault = NetworkFault::none;
  return network;
}

std::shared_ptr<StdNetwork> read_network_file(const std::string& path, LabelRule rule,
                                              NetworkFault* fault) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return refuse(NetworkFault::unreadable_file, fault);
  }
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > std::numeric_limits<std::streamsize>::max()) {
    return refuse(NetworkFault::unreadable_file, fault);
  }
  std::ifstream file(path, std::ios_base::in | std::ios_base::binary);
  if (!file) return refuse(NetworkFault::unreadable_file, fault);
  // The file's own size bounds the buffer; a file that shrinks meanwhile reads as truncated.
  std::unique_ptr<char[]> bytes(new char[size == 0 ? 1 : size]);
  file.read(bytes.get(), static_cast<std::streamsize>(size));
  const auto got = static_cast<std::size_t>(file.gcount());
  if (file.bad()) return refuse(NetworkFault::unreadable_file, fault);
  return read_network(bytes.get(), got, rule, fault);
}

}  // namespace tir::afst
