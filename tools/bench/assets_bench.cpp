// Serving the document's page from the embedded table: decompression, the security policy and its nonces. Its
// peer is Brotli decompression of the same bytes alone, the floor of any lookup.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <string>

#include "app/config.hpp"
#include "assets/serve.hpp"

namespace {

void IndexLookup(benchmark::State& state) {
    // The table and policy are built once, outside the timed loop, so each iteration measures only
    // the lookup itself.
    const auto table = quor::assets::embedded_assets();
    const auto policy = quor::app::build_config().security_policy;
    for (auto _ : state) {
        auto page = quor::assets::lookup(table, "/index.html", policy, {});
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(IndexLookup);

void IndexRequest(benchmark::State& state) {
    const auto table = quor::assets::embedded_assets();
    const auto policy = quor::app::build_config().security_policy;
    for (auto _ : state) {
        // This takes a full URI rather than a bare path, so comparing it with IndexLookup shows
        // the cost of handling the request on top of the lookup.
        auto response = quor::assets::handle_request(table, "appui://localhost/index.html", policy, {});
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(IndexRequest);

void IndexDecompressOnly(benchmark::State& state) {
    const auto* asset = quor::assets::embedded_assets().find("/index.html");
    if (!asset) {
        state.SkipWithError("no /index.html in the embedded table");
        return;
    }
    std::size_t size = 1 << 20;
    {
        std::string probe(size, '\0');
        BrotliDecoderDecompress(asset->brotli.size(), asset->brotli.data(), &size,
                                reinterpret_cast<uint8_t*>(probe.data()));
    }
    for (auto _ : state) {
        std::string out(size, '\0');
        // This is reset on each pass because the decoder overwrites it with the number of bytes
        // written.
        std::size_t out_size = out.size();
        BrotliDecoderDecompress(asset->brotli.size(), asset->brotli.data(), &out_size,
                                reinterpret_cast<uint8_t*>(out.data()));
        // This keeps the compiler from discarding the decoded string as unused.
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(IndexDecompressOnly);

}  // namespace

BENCHMARK_MAIN();
