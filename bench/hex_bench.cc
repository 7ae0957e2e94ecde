// Record text: HexEncode and HexDecode of a record against memcpy of the same digits.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "entry/hex_codec.h"
#include "entry/marshal.h"
#include "figures.h"
#include "table.h"

namespace korva::bench {
namespace {

// The buffers that the runs of one record size share. The inputs, record and digits, stay as
// MakeData left them; decoded and copy are scratch outputs the runs overwrite, so the order of the
// runs does not change what they read.
struct HexData {
  std::vector<uint8_t> record;
  std::vector<char> digits;
  std::vector<uint8_t> decoded;
  std::vector<char> copy;
};

// Seeds the generator with the size, so a given size yields the same bytes each time the program
// runs. The buffers get their final length here, which keeps resizing out of the timed loops.
HexData MakeData(int32_t bytes) {
  HexData d;
  std::mt19937 random(static_cast<uint32_t>(bytes));
  d.record.resize(static_cast<size_t>(bytes));
  for (uint8_t& b : d.record) b = static_cast<uint8_t>(random());
  d.digits.resize(2 * d.record.size());
  // HexEncode takes the capacity by address. It has to cover two digits a byte, 2048 for a
  // 1024-byte record.
  int32_t capacity = static_cast<int32_t>(d.digits.size());
  HexEncode(d.digits.data(), &capacity, d.record.data(), bytes);
  d.decoded.resize(d.record.size());
  d.copy.resize(d.digits.size());
  return d;
}

// 102398 -> "102,398".
std::string Thousands(int64_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: for 2048 at i = 1,
    // giving 2,048. The test on i keeps 102398 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

void RegisterSize(int32_t bytes, const std::string& label) {
  const std::string n = std::to_string(bytes);
  const std::string digits = Thousands(2 * bytes);
  // The runs execute after this function has returned, so each lambda holds a shared pointer that
  // keeps the buffers alive.
  auto data = std::make_shared<HexData>(MakeData(bytes));
  AddRun("hex/memcpy/" + n, [data](benchmark::State& state) {
    for (auto _ : state) {
      std::memcpy(data->copy.data(), data->digits.data(), data->digits.size());
      // Without these two calls the compiler could drop the copy, since nothing reads its result.
      benchmark::DoNotOptimize(data->copy.data());
      benchmark::ClobberMemory();
    }
  })->Repetitions(5);
  AddRun("hex/encode/" + n, [data](benchmark::State& state) {
    for (auto _ : state) {
      int32_t capacity = static_cast<int32_t>(data->copy.size());
      HexEncode(data->copy.data(), &capacity, data->record.data(),
                static_cast<int32_t>(data->record.size()));
      benchmark::DoNotOptimize(data->copy.data());
      benchmark::ClobberMemory();
    }
  })->Repetitions(5);
  AddRun("hex/decode/" + n, [data](benchmark::State& state) {
    for (auto _ : state) {
      int32_t capacity = static_cast<int32_t>(data->decoded.size());
      HexDecode(data->decoded.data(), &capacity, data->digits.data(),
                static_cast<int32_t>(data->digits.size()));
      benchmark::DoNotOptimize(data->decoded.data());
      benchmark::ClobberMemory();
    }
  })->Repetitions(5);
  const std::string active = ActiveHexKernels().name;
  const std::string reference = "memcpy of " + digits + " digits";
  // The run names must match those given to AddRun, as they tie the row to its timings. Decoding
  // is also set against copying 2 * bytes digits, though it writes half as much.
  AddFigure({"HexEncode (" + active + "), " + label, reference, "hex/encode/" + n,
             "hex/memcpy/" + n, Goal::kTimeAtMost, 2.0, "", ""});
  AddFigure({"HexDecode (" + active + "), " + label, reference, "hex/decode/" + n,
             "hex/memcpy/" + n, Goal::kTimeAtMost, 3.0, "", ""});

  // The other kernels: the portable one (the plain loop the codec started as) and the narrower
  // sets, for processors without the active one (the Windows baseline is SSE2).
  for (const HexKernels& kernels : RunnableHexKernels()) {
    // Compared by address: the active kernel is already measured through HexEncode and HexDecode.
    if (&kernels == &ActiveHexKernels()) continue;
    const std::string name = kernels.name;
    // The lambdas copy this pointer, so the kernel entry has to outlive the registration.
    const HexKernels* k = &kernels;
    AddRun("hex/encode/" + name + "/" + n, [data, k](benchmark::State& state) {
      for (auto _ : state) {
        k->encode(data->copy.data(), data->record.data(), data->record.size());
        benchmark::DoNotOptimize(data->copy.data());
        benchmark::ClobberMemory();
      }
    })->Repetitions(5);
    AddRun("hex/decode/" + name + "/" + n, [data, k](benchmark::State& state) {
      for (auto _ : state) {
        // The count here is in record bytes, half the digits read, whereas HexDecode is given the
        // number of digits.
        k->decode(data->decoded.data(), data->digits.data(), data->decoded.size());
        benchmark::DoNotOptimize(data->decoded.data());
        benchmark::ClobberMemory();
      }
    })->Repetitions(5);
    AddFigure({"  encode kernel " + name + ", " + label, reference, "hex/encode/" + name + "/" + n,
               "hex/memcpy/" + n, Goal::kTimeInfo, 2.0, "", ""});
    AddFigure({"  decode kernel " + name + ", " + label, reference, "hex/decode/" + name + "/" + n,
               "hex/memcpy/" + n, Goal::kTimeInfo, 3.0, "", ""});
  }
}

}  // namespace

void RegisterHexFigures() {
  // The label is fixed text, to be kept in step with the constant.
  RegisterSize(kRecordTextMaxWholeBytes, "51,199-byte record");
  RegisterSize(1024, "1 KiB record");
}

}  // namespace korva::bench
