// The decoding road against zlib's inflate alone on the same stream, in MB/s of output.

#include "inputs.h"

#include "conversion/base64.h"
#include "conversion/codepage.h"
#include "conversion/decoding.h"
#include "conversion/documentstream.h"
#include "conversion/gzipinflate.h"
#include "conversion/resultstream.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <map>
#include <vector>
#include <zlib.h>

namespace {

struct Input
{
    QByteArray xml;
    QByteArray gzip;
    QString base64; // as the window holds it
};

const Input& input(int megabytes, bool lines)
{
    static std::map<std::pair<int, bool>, Input> cache;
    auto [it, fresh] = cache.try_emplace({megabytes, lines});
    if (fresh) {
        it->second.xml = benchXml(qsizetype(megabytes) << 20, lines);
        it->second.gzip = gzip6(it->second.xml);
        it->second.base64 = QString::fromLatin1(it->second.gzip.toBase64());
    }
    return it->second;
}

void label(benchmark::State& state, const Input& in)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * in.xml.size());
    state.SetLabel(state.range(1) ? "lines" : "single");
}

// Base64 text in, result text out through `Stream`, whose `text` gives the result.
template <typename Stream>
void road(benchmark::State& state, QString (Stream::*text)())
{
    const Input& in = input(int(state.range(0)), state.range(1));
    const CodePage utf8("UTF-8");
    for (auto _ : state) {
        Stream stream(utf8);
        benchmark::DoNotOptimize(decodeBase64Gzip(QStringView(in.base64), stream));
        const QString result = (stream.*text)();
        benchmark::DoNotOptimize(result.constData());
    }
    label(state, in);
}

// What "Converter" did before showing the text: read in one code page.
void Road(benchmark::State& state)
{
    road(state, &ResultStream::DataString);
}

// What it does now: read in the character set the document declares, as it inflates.
void DocumentRoad(benchmark::State& state)
{
    road(state, &DocumentStream::takeText);
}

// zlib's inflate alone, into a buffer made once: the floor for a zlib road.
void ZlibInflate(benchmark::State& state)
{
    const Input& in = input(int(state.range(0)), state.range(1));
    std::vector<unsigned char> out(size_t(in.xml.size()));
    for (auto _ : state) {
        z_stream zs{};
        inflateInit2(&zs, 31);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.gzip.constData()));
        zs.avail_in = uInt(in.gzip.size());
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        if (inflate(&zs, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("inflate failed");
        inflateEnd(&zs);
        benchmark::DoNotOptimize(out.data());
    }
    label(state, in);
}

// The steps of the road on their own.
void Base64Decode(benchmark::State& state)
{
    const Input& in = input(int(state.range(0)), state.range(1));
    std::vector<char> out(decodedSizeBound(size_t(in.base64.size())));
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeLenientBase64(QStringView(in.base64), out.data()));
    label(state, in);
}

void InflateFirstMember(benchmark::State& state)
{
    const Input& in = input(int(state.range(0)), state.range(1));
    for (auto _ : state) {
        const Inflated out = inflateFirstMember(in.gzip.constData(), size_t(in.gzip.size()));
        benchmark::DoNotOptimize(out.document.data());
    }
    label(state, in);
}

void CodePageDecode(benchmark::State& state)
{
    const Input& in = input(int(state.range(0)), state.range(1));
    const CodePage utf8("UTF-8");
    for (auto _ : state) {
        const QString text = utf8.decode(in.xml.constData(), size_t(in.xml.size()));
        benchmark::DoNotOptimize(text.constData());
    }
    label(state, in);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int lines : {0, 1})
        for (int megabytes : {1, 4, 16, 64})
            b->Args({megabytes, lines});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(Road)->Apply(sizes);
BENCHMARK(DocumentRoad)->Apply(sizes);
BENCHMARK(ZlibInflate)->Apply(sizes);
BENCHMARK(Base64Decode)->Apply(sizes);
BENCHMARK(InflateFirstMember)->Apply(sizes);
BENCHMARK(CodePageDecode)->Apply(sizes);

BENCHMARK_MAIN();
