// Verifying the signature of a 10 KB NF-e (SHA-256, RSA 2048), beside parsing the same bytes
// with libxml2 alone: what the signature check adds over reading the document.

#include "signature/verification.h"
#include "support/signing.h"

#include <benchmark/benchmark.h>

#include <libxml/parser.h>

namespace {

// The first call signs both variants, whichever is asked for. Callers take the reference before
// their timed loop, so signing never counts in the figures.
const QByteArray& signedNfe(bool sha1)
{
    static const QByteArray sha256 =
        signDocument(sampleNfe(QStringLiteral("2026-06-15T10:00:00-03:00"), 10 * 1024),
                     TestPki::shared().company);
    static const QByteArray sha1Doc =
        signDocument(sampleNfe(QStringLiteral("2026-06-15T10:00:00-03:00"), 10 * 1024),
                     TestPki::shared().company, SignOptions().withSha1());
    return sha1 ? sha1Doc : sha256;
}

void VerifyNfe(benchmark::State& state)
{
    const QByteArray& doc = signedNfe(state.range(0));
    // Checked once before timing: after SkipWithError the loop below runs no iterations, so a
    // sample that fails gives an error instead of a time.
    if (verifySignatures(doc).state != SignatureState::Valid)
        state.SkipWithError("the sample does not verify");
    for (auto _ : state)
        benchmark::DoNotOptimize(verifySignatures(doc).state);
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
    state.SetLabel(state.range(0) ? "SHA-1" : "SHA-256");
}
BENCHMARK(VerifyNfe)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void ParseNfeOnly(benchmark::State& state)
{
    // The same bytes as VerifyNfe with argument 0, so the two times can be compared directly.
    const QByteArray& doc = signedNfe(false);
    for (auto _ : state) {
        // The tree is built and freed in every iteration, so the time includes both.
        // XML_PARSE_NONET keeps network access out of it.
        xmlDoc* parsed =
            xmlReadMemory(doc.constData(), int(doc.size()), nullptr, nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(parsed);
        xmlFreeDoc(parsed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}
BENCHMARK(ParseNfeOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
