// Any bytes read as text and written back give the same bytes, in several code pages, whole and
// read in pieces as the result stream reads them.

#include "check.h"

#include "conversion/codepage.h"

#include "support/pieces.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const names[] = {"UTF-8",  "ISO-8859-1", "CP1252",    "ISO-8859-7", "CP1255",
                                        "KOI8-R", "EUC-JP",     "SHIFT_JIS", "GB18030",    "BIG5"};
    static std::unique_ptr<CodePage> pages[std::size(names)];
    if (size < 2)
        return 0;
    const size_t which = data[0] % std::size(names);
    if (!pages[which])
        pages[which] = std::make_unique<CodePage>(names[which]);
    const CodePage& cp = *pages[which];
    const size_t piece = size_t(data[1] % 16) + 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    const QString text = cp.decode(bytes.constData(), size_t(bytes.size()));
    FUZZ_CHECK(cp.encode(text) == bytes);

    bool kept = true;
    FUZZ_CHECK(textInPieces(cp, bytes, qsizetype(piece), kept) == text);
    FUZZ_CHECK(kept);
    return 0;
}
