// The reading units on one-line documents: formatting all of it, the first screen's step, the
// colouring checkpoints' pass and the summary, in MB/s of document (UTF-16 text of its bytes).
//   build/bench/reading_bench --benchmark_counters_tabular=true

#include "inputs.h"

#include "fiscal/fiscaldocument.h"
#include "reading/xmlformatter.h"
#include "reading/xmllexer.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <map>

namespace {

// Each size is generated on its first request and kept until the program ends. Map nodes don't
// move when another size is added, so a reference handed out earlier stays valid.
const QString& document(int megabytes)
{
    static std::map<int, QString> cache;
    auto it = cache.find(megabytes);
    if (it == cache.end())
        it =
            cache.emplace(megabytes, QString::fromUtf8(benchXml(qsizetype(megabytes) << 20, false)))
                .first;
    return it->second;
}

// Call it after the timed loop, when the iteration count is complete. It counts one byte per
// UTF-16 unit, so an accented letter that takes two bytes in UTF-8 counts once.
void setRate(benchmark::State& state, qsizetype characters)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * characters);
}

void formatAll(benchmark::State& state)
{
    const QString& text = document(int(state.range(0)));
    for (auto _ : state) {
        XmlFormatter formatter(text);
        // A true result means work remains, so the empty loop drives the formatter to the end in
        // slices of 1,048,576.
        while (formatter.step(1 << 20)) {
        }
        benchmark::DoNotOptimize(formatter.text().size());
    }
    setRate(state, text.size());
}

void firstScreen(benchmark::State& state)
{
    const QString& text = document(int(state.range(0)));
    for (auto _ : state) {
        // A new formatter each time: a reused one would carry on from where its last step stopped.
        // Only one step runs, so no rate over the whole text is reported.
        XmlFormatter formatter(text);
        formatter.step(64 * 1024);
        benchmark::DoNotOptimize(formatter.text().size());
    }
}

void checkpoints(benchmark::State& state)
{
    const QString& text = document(int(state.range(0)));
    for (auto _ : state) {
        XmlCheckpoints pass;
        while (pass.step(text, 1 << 20)) {
        }
        benchmark::DoNotOptimize(pass.recordedUpTo());
    }
    setRate(state, text.size());
}

void summary(benchmark::State& state)
{
    const QString& text = document(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(readFiscalDocument(text));
}

} // namespace

// With 16 and 64, a cost linear in the size shows as about four times the time.
BENCHMARK(formatAll)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(firstScreen)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(checkpoints)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(summary)->Arg(64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
