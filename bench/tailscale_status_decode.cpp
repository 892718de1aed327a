// Decoding `tailscale status --json` against the floor set by the parser itself: a bare On-Demand pass
// over the same bytes that visits every key and every value at every level and converts nothing. The
// decoder checks all of the document as JSON, so this is the least it could do.

#include "support/tailscale_status_generator.h"
#include "tailscale/tailscale_status_document.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <stdexcept>

namespace {

using namespace kelvane;

// The document is generated once, before the timed loop, so only decoding is measured; range(0)
// supplies the peer count.
std::string documentWithPeers(int peers) {
    testing::GeneratedTailnet tailnet;
    tailnet.peers = peers;
    return testing::generateStatusDocument(tailnet);
}

// The number of values below and including `element`; zero when the parser reports an error.
std::size_t touchEveryValue(simdjson::ondemand::value element) {
    simdjson::ondemand::json_type type;
    // On a parse error the function returns zero, which lowers the total the caller checks against
    // the peer count.
    if (element.type().get(type)) {
        return 0;
    }
    // This value counts itself, so a scalar yields 1 and an object holding two scalars yields 3.
    std::size_t values = 1;
    if (type == simdjson::ondemand::json_type::object) {
        simdjson::ondemand::object members;
        if (element.get_object().get(members)) {
            return 0;
        }
        for (auto member : members) {
            simdjson::ondemand::field field;
            if (std::move(member).get(field)) {
                return 0;
            }
            // Passing the key to DoNotOptimize keeps its read from being dropped, so every key
            // really is visited.
            benchmark::DoNotOptimize(field.key());
            values += touchEveryValue(field.value());
        }
    } else if (type == simdjson::ondemand::json_type::array) {
        simdjson::ondemand::array elements;
        if (element.get_array().get(elements)) {
            return 0;
        }
        for (auto item : elements) {
            simdjson::ondemand::value value;
            if (std::move(item).get(value)) {
                return 0;
            }
            values += touchEveryValue(value);
        }
    } else {
        // The raw token is the scalar's unparsed text, so no number or string conversion enters
        // the baseline.
        benchmark::DoNotOptimize(element.raw_json_token());
    }
    return values;
}

void bareOnDemandPass(benchmark::State& state) {
    const std::string text = documentWithPeers(int(state.range(0)));
    // The padded copy gives simdjson the trailing padding it requires; the parser is reused across
    // iterations so its buffers are allocated once.
    const simdjson::padded_string json(text);
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        simdjson::ondemand::document document;
        simdjson::ondemand::object root;
        if (parser.iterate(json).get(document) || document.get_object().get(root)) {
            throw std::runtime_error("the generated document is not an object");
        }
        std::size_t values = 0;
        for (auto member : root) {
            simdjson::ondemand::field field;
            if (std::move(member).get(field)) {
                throw std::runtime_error("the generated document is damaged");
            }
            benchmark::DoNotOptimize(field.key());
            values += touchEveryValue(field.value());
        }
        // With N peers the document should hold at least N values, so a smaller count means the
        // pass stopped early.
        if (values < std::size_t(state.range(0))) {
            throw std::runtime_error("the pass missed values of the generated document");
        }
        benchmark::DoNotOptimize(values);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["document_bytes"] = double(text.size());
}

void decodeStatusDocument(benchmark::State& state) {
    const std::string text = documentWithPeers(int(state.range(0)));
    QByteArray json(text.data(), qsizetype(text.size()));
    // Reserving the padding lets the decoder read this buffer in place rather than copying it.
    reserveParserPadding(json);
    for (auto _ : state) {
        // The namespace is spelled out because this benchmark function shares the decoder's name
        // and would otherwise be found first.
        auto document = kelvane::decodeStatusDocument(json);
        if (!document || !document->users) {
            throw std::runtime_error("the generated document did not decode");
        }
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["document_bytes"] = double(text.size());
}

// Each Arg becomes range(0), so both passes run on documents with 100, 1000 and 10000 peers.
BENCHMARK(bareOnDemandPass)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(decodeStatusDocument)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
