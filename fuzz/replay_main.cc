// The replay driver: the same entry function as a libFuzzer target (LLVMFuzzerTestOneInput), run
// without libFuzzer. Builds with any compiler, so that the test suite runs every fuzz target on
// its corpus and on a fixed number of further inputs derived deterministically from it.
//
//   fuzz_NAME [--runs N] [--seed S] [--max-len L] PATH...
//
// Each PATH is a file (one input) or a folder (every regular file in it, in name order). After the
// files, N more inputs (default 2000) are made from them by random mutation (bit flips, byte
// changes, inserts, erasures, copies of a span, cuts, splices of two inputs) or, one time in
// eight, as random bytes; the generator is seeded with S (default 1), so a failing run repeats.
// A fault stops the process (through the sanitizers, or an abort of the target's own checks),
// naming the input and leaving its bytes in replay-failure.bin; the exit status is 0 when every
// input ran. `fuzz_NAME replay-failure.bin --runs 0` repeats just that input.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
// The sanitizers call this back before they end the process (absent without them).
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

namespace {

using Input = std::vector<uint8_t>;

// splitmix64: small, fast and the same everywhere.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A value in 0 ... bound - 1 (0 for a bound of 0).
  size_t Below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(Next() % bound); }
};

bool ReadInput(const std::filesystem::path& path, Input* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Byte values that often sit on a boundary of a length, count or offset.
constexpr uint8_t kInteresting[] = {0x00, 0x01, 0x02, 0x0f, 0x10, 0x11, 0x1f, 0x20, 0x7e,
                                    0x7f, 0x80, 0x81, 0xfe, 0xff, '0',  '9',  'a',  'f',
                                    '"',  '\\', '.',  '[',  ']',  ';',  '$',  '{',  '}',
                                    '(',  ')',  '-',  ',',  '/',  ':'};

void MutateOnce(Random& rng, const std::vector<Input>& pool, size_t max_len, Input* in) {
  switch (rng.Below(9)) {
    case 0:  // flip a bit
      if (!in->empty()) (*in)[rng.Below(in->size())] ^= static_cast<uint8_t>(1u << rng.Below(8));
      break;
    case 1:  // a random byte
      if (!in->empty()) (*in)[rng.Below(in->size())] = static_cast<uint8_t>(rng.Next());
      break;
    case 2:  // an interesting byte
      if (!in->empty()) {
        (*in)[rng.Below(in->size())] = kInteresting[rng.Below(sizeof kInteresting)];
      }
      break;
    case 3: {  // add or subtract a little from a byte (a length field moves by a few)
      if (in->empty()) break;
      uint8_t& b = (*in)[rng.Below(in->size())];
      b = static_cast<uint8_t>(b + static_cast<int>(rng.Below(33)) - 16);
      break;
    }
    case 4: {  // insert random bytes
      size_t n = 1 + rng.Below(8);
      size_t at = rng.Below(in->size() + 1);
      for (size_t i = 0; i < n; ++i) {
        in->insert(in->begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng.Next()));
      }
      break;
    }
    case 5: {  // erase a span
      if (in->empty()) break;
      size_t at = rng.Below(in->size());
      size_t n = 1 + rng.Below(std::min<size_t>(in->size() - at, 16));
      in->erase(in->begin() + static_cast<std::ptrdiff_t>(at),
                in->begin() + static_cast<std::ptrdiff_t>(at + n));
      break;
    }
    case 6: {  // copy a span over another place
      if (in->size() < 2) break;
      size_t from = rng.Below(in->size());
      size_t to = rng.Below(in->size());
      size_t n = 1 + rng.Below(std::min(in->size() - std::max(from, to), size_t{32}));
      std::memmove(in->data() + to, in->data() + from, n);
      break;
    }
    case 7:  // cut the end
      if (!in->empty()) in->resize(rng.Below(in->size()));
      break;
    case 8: {  // splice: this input's start, another's end
      if (pool.empty()) break;
      const Input& other = pool[rng.Below(pool.size())];
      size_t keep = rng.Below(in->size() + 1);
      size_t from = rng.Below(other.size() + 1);
      in->resize(keep);
      in->insert(in->end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
      break;
    }
  }
  if (in->size() > max_len) in->resize(max_len);
}

Input Derive(Random& rng, const std::vector<Input>& pool, size_t max_len) {
  Input in;
  if (pool.empty() || rng.Below(8) == 0) {
    in.resize(rng.Below(std::min<size_t>(max_len, 512) + 1));
    for (uint8_t& b : in) b = static_cast<uint8_t>(rng.Next());
    return in;
  }
  in = pool[rng.Below(pool.size())];
  const size_t steps = 1 + rng.Below(8);
  for (size_t i = 0; i < steps; ++i) MutateOnce(rng, pool, max_len, &in);
  return in;
}

// The input running now, kept so that a failure can say which one it was and leave its bytes in
// replay-failure.bin in the current folder (libFuzzer's own binaries do the same with crash-*).
const Input* g_current = nullptr;
std::string g_current_name;

void SaveCurrent() {
  if (g_current == nullptr) return;
  std::fprintf(stderr, "replay: failed on %s; its bytes are in replay-failure.bin\n",
               g_current_name.c_str());
  if (std::FILE* f = std::fopen("replay-failure.bin", "wb")) {
    if (!g_current->empty()) std::fwrite(g_current->data(), 1, g_current->size(), f);
    std::fclose(f);
  }
  g_current = nullptr;
}

void OnAbort(int) {
  SaveCurrent();
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

// Runs one input from its own heap copy of exactly its size, so that a read past the end is seen.
void Run(const Input& in, std::string name) {
  g_current = &in;
  g_current_name = std::move(name);
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(in.empty() ? 1 : in.size()));
  if (!in.empty()) std::memcpy(copy, in.data(), in.size());
  LLVMFuzzerTestOneInput(copy, in.size());
  std::free(copy);
  g_current = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(SaveCurrent);
  std::signal(SIGABRT, OnAbort);
  long runs = 2000;
  uint64_t seed = 1;
  size_t max_len = 65536;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--runs" || arg == "--seed" || arg == "--max-len") && i + 1 < argc) {
      const unsigned long long v = std::strtoull(argv[++i], nullptr, 10);
      if (arg == "--runs") runs = static_cast<long>(v);
      if (arg == "--seed") seed = v;
      if (arg == "--max-len") max_len = static_cast<size_t>(v);
      continue;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      std::vector<std::filesystem::path> in_folder;
      for (const auto& entry : std::filesystem::directory_iterator(arg, ec)) {
        if (entry.is_regular_file()) in_folder.push_back(entry.path());
      }
      std::sort(in_folder.begin(), in_folder.end());
      files.insert(files.end(), in_folder.begin(), in_folder.end());
    } else if (std::filesystem::is_regular_file(arg, ec)) {
      files.emplace_back(arg);
    } else {
      std::fprintf(stderr, "%s: no such file or folder\n", arg.c_str());
      return 2;
    }
  }

  std::vector<Input> pool;
  for (const auto& path : files) {
    Input in;
    if (!ReadInput(path, &in)) {
      std::fprintf(stderr, "%s: cannot read\n", path.string().c_str());
      return 2;
    }
    Run(in, path.string());
    pool.push_back(std::move(in));
  }
  Random rng{seed};
  for (long i = 0; i < runs; ++i) {
    Run(Derive(rng, pool, max_len),
        "derived input " + std::to_string(i) + " (--seed " + std::to_string(seed) + ")");
  }
  std::fprintf(stderr, "%zu corpus inputs and %ld derived inputs ran\n", pool.size(), runs);
  return 0;
}
