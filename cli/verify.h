#pragma once

// verlaxo-decode --verify: the XML signatures of the decoded document instead of the document.

#include "base/bytebuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class TrustStore;

// The store of --ca-dir DIR, or none without it. Says on standard error which files of the
// folder were passed over, and when it holds no certificate at all. Raises ETrustStoreError when
// the folder cannot be listed.
std::unique_ptr<TrustStore> loadTrustStore(const std::optional<QString>& folder);

// Inflates the gzip bytes `compressed` and prints, on standard output, one tab-separated line per
// signature of the document: state token (valida, alterado, invalida, sem-assinatura,
// nao-suportada, nao-se-aplica), covered Id, signer's name, CNPJ or CPF, validity period
// (YYYY-MM-DD/YYYY-MM-DD) and the chain ("cadeia não verificada" or "cadeia: ROOT"); an empty
// field is "-". A document without signatures gets one line with its state. Why a signature is
// not valid goes to standard error. Gives kExitSuccess when the document's state is valid (or
// needs no signature), else kExitFailure; a text cut short is verified as far as it goes and
// gives kExitFailure. Raises what inflateFirstMember raises, and Exception when the document
// inflates to more than kLargestVerified bytes (the check holds it whole, several times over).
int verifyDocument(const ByteBuffer& compressed, const TrustStore* trust);

// The largest document --verify checks.
inline constexpr size_t kLargestVerified = size_t{64} << 20;

// --extract --verify: the documents verified on worker threads while the main thread goes on
// reading and writing the response; each document's column asked for in document order.
class ExtractionVerifier
{
public:
    // One waiting document, as `column` takes it back.
    struct Job;

    // `workers` threads (at least one) verify against `trust` (may be null: no chain; it must
    // outlive the verifier). The documents handed over and not yet verified hold at most
    // `maxHeldBytes` bytes and `maxHeldDocuments` documents together; a document larger than
    // that still goes, alone.
    explicit ExtractionVerifier(const TrustStore* trust, unsigned workers = defaultWorkers(),
                                uint64_t maxHeldBytes = uint64_t{64} << 20,
                                size_t maxHeldDocuments = 64);
    // Documents not yet verified are dropped; the checks running are waited for.
    ~ExtractionVerifier();
    ExtractionVerifier(const ExtractionVerifier&) = delete;
    ExtractionVerifier& operator=(const ExtractionVerifier&) = delete;

    // Hands `document` to the workers; waits while the bounds are reached.
    std::shared_ptr<Job> submit(QByteArray document);
    // Waits for `job` and gives "\t" and its state token. Sets `failed` and says why on
    // standard error, after `which` ("NSU 000000000016235"), when the document must be signed (or
    // is signed) and its signature is not valid. A failure of the check itself (no memory) is
    // "nao-suportada" with its message.
    QByteArray column(Job& job, const QString& which, bool& failed);

    // One worker per processor the system offers.
    static unsigned defaultWorkers();

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};
