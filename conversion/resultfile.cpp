#include "resultfile.h"

#include "documentfile.h"

#include <QFile>

namespace {

// The text is converted and written a slice at a time, so that no full copy of a large
// document is made in the code page.
constexpr qsizetype kSliceUnits = qsizetype{1} << 20;

} // namespace

void SalvarArquivo(const QString& fileName, const QString& text)
{
    SalvarArquivo(fileName, text, CodePage::system());
}

void SalvarArquivo(const QString& fileName, const QString& text, const CodePage& codePage)
{
    replaceFile(QFile::encodeName(fileName), [&](FileReplacement& file) {
        const QStringView all(text);
        for (qsizetype at = 0; at < all.size();) {
            qsizetype length = std::min(kSliceUnits, all.size() - at);
            // A surrogate pair is never split between two slices.
            if (at + length < all.size() && all[at + length - 1].isHighSurrogate())
                --length;
            const QByteArray bytes = codePage.encode(all.mid(at, length));
            file.write(bytes.constData(), size_t(bytes.size()));
            at += length;
        }
        return true;
    });
}
