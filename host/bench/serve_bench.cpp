// Cost of answering one request for a 200 KB script from the asset table.
#include <benchmark/benchmark.h>

#include "assets/asset_server.h"

namespace {

using namespace talmeris::assets;
constexpr const char* kScript = "/assets/big-BENCH000.js";

// Times the whole answer in each iteration: resolving, decompressing and finding the type.
void ServeScript(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    Served served = serve(embedded_files(), kScript);
    bytes = served.body.size();
    benchmark::DoNotOptimize(served.body.data());
  }
  // Throughput counts decompressed bytes, not the compressed input.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["script_bytes"] = static_cast<double>(bytes);
  // Were the script absent, resolve would give the index entry and both sizes would describe that.
  state.counters["compressed_bytes"] =
      static_cast<double>(resolve(embedded_files(), kScript)->brotli.size());
}
BENCHMARK(ServeScript);

// The query is cut off, then the first candidate matches if the script is in the table.
void ResolveOnly(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(resolve(embedded_files(), "/assets/big-BENCH000.js?v=1"));
}
BENCHMARK(ResolveOnly);

// With no matching entry, all three candidates miss before the index is returned.
void ResolveFallBack(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(resolve(embedded_files(), "/oauth-callback?ticket=x"));
}
BENCHMARK(ResolveFallBack);

}  // namespace
