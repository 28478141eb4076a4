// The signature check on any bytes (seeded with signed documents): no crash, and nothing read
// from a file or the network: an entity loader and I/O callbacks, libxml2's and xmlsec's, end
// the run if anything ever calls them.

#include "check.h"

#include "conversion/documentencoding.h"
#include "fiscal/fiscaldocument.h"
#include "signature/signaturetext.h"
#include "signature/verification.h"

#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <xmlsec/io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void reached(const char* what)
{
    std::fprintf(stderr, "fuzz_verify: %s was called\n", what);
    std::abort();
}

xmlParserInputPtr loadEntity(const char*, const char*, xmlParserCtxtPtr)
{
    reached("the external entity loader");
}
int matchEverything(const char*)
{
    return 1;
}
void* openInput(const char*)
{
    reached("an input callback");
}
int readInput(void*, char*, int)
{
    reached("an input callback");
}
int closeInput(void*)
{
    reached("an input callback");
}

bool setUp()
{
    FUZZ_CHECK(initialiseSignatureLibrary());
    xmlSetExternalEntityLoader(loadEntity);
    // Registered last, so they come first for every name.
    FUZZ_CHECK(xmlRegisterInputCallbacks(matchEverything, openInput, readInput, closeInput) >= 0);
    FUZZ_CHECK(xmlSecIORegisterCallbacks(matchEverything, openInput, readInput, closeInput) == 0);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    (void)ready;
    const VerificationResult result =
        verifySignatures(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    // A document is valid only through a valid signature of its own element, and what the
    // window shows of it is read from the text it shows by the same model: the same fields as
    // the element whose digest was verified.
    if (result.state == SignatureState::Valid) {
        FUZZ_CHECK(result.documentSignature() != nullptr);
        FUZZ_CHECK(result.documentSignature()->state == SignatureState::Valid);
        FUZZ_CHECK(result.documentSignature()->coveredId == result.document.id);
        FUZZ_CHECK(result.document.signedCount == 1);
        const std::optional<FiscalDocument> shown = readFiscalDocument(
            documentText(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)),
                         CodePage("UTF-8")));
        FUZZ_CHECK(shown && *shown == result.document);
    }
    for (const SignatureCheck& check : result.signatures)
        FUZZ_CHECK(check.state == SignatureState::Valid || !check.reason.isEmpty());
    FUZZ_CHECK(!signatureLine(result).isEmpty());
    return 0;
}
