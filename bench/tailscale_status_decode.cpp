// Decoding `tailscale status --json` against the floor set by the parser itself: a bare On-Demand pass
// that walks the top-level members of the same bytes and skips every value.

#include "support/tailscale_status_generator.h"
#include "tailscale/tailscale_status_document.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <stdexcept>

namespace {

using namespace kelvane;

std::string documentWithPeers(int peers) {
    testing::GeneratedTailnet tailnet;
    tailnet.peers = peers;
    return testing::generateStatusDocument(tailnet);
}

void bareOnDemandPass(benchmark::State& state) {
    const std::string text = documentWithPeers(int(state.range(0)));
    const simdjson::padded_string json(text);
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        simdjson::ondemand::document document = parser.iterate(json);
        std::size_t members = 0;
        for (auto member : document.get_object()) {
            benchmark::DoNotOptimize(member.key().value());
            ++members;
        }
        if (members == 0) {
            throw std::runtime_error("the generated document has no members");
        }
        benchmark::DoNotOptimize(members);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["document_bytes"] = double(text.size());
}

void decodeStatusDocument(benchmark::State& state) {
    const std::string text = documentWithPeers(int(state.range(0)));
    QByteArray json(text.data(), qsizetype(text.size()));
    reserveParserPadding(json);
    for (auto _ : state) {
        auto document = kelvane::decodeStatusDocument(json);
        if (!document || !document->users) {
            throw std::runtime_error("the generated document did not decode");
        }
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["document_bytes"] = double(text.size());
}

BENCHMARK(bareOnDemandPass)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(decodeStatusDocument)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
