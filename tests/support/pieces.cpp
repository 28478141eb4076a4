/*
 * Cuts a byte string into pieces and feeds them to a sink, putting what one take leaves over in
 * front of the next piece; a breach of the sink's promise is recorded without stopping the run.
 */
#include "pieces.h"

#include "conversion/resultstream.h"

QString textInPieces(const CodePage& codePage, const QByteArray& bytes, qsizetype piece, bool& kept)
{
    ResultStream stream(codePage);
    QByteArray carried;
    // An empty input still makes one round, with a last piece of no bytes. `piece` must be above
    // zero, or `at` would never reach the end.
    for (qsizetype at = 0;;) {
        const QByteArray chunk = carried + bytes.mid(at, piece);
        at += piece;
        const bool last = at >= bytes.size();
        const size_t taken = stream.take(chunk.constData(), size_t(chunk.size()), last);
        if (last ? taken != size_t(chunk.size()) : chunk.size() - qsizetype(taken) > 3)
            kept = false;
        carried = chunk.mid(qsizetype(taken));
        if (last)
            break;
    }
    return stream.DataString();
}

bool handInPieces(InflateSink& sink, const QByteArray& bytes, const std::vector<qsizetype>& cuts)
{
    bool kept = true;
    QByteArray carried;
    qsizetype at = 0;
    // One round more than there are cuts: cuts 2 and 5 over 8 bytes give 0-2, 2-5 and 5-8.
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const qsizetype end = i < cuts.size() ? cuts[i] : bytes.size();
        const QByteArray chunk = carried + bytes.mid(at, end - at);
        at = end;
        const bool last = i == cuts.size();
        const size_t taken = sink.take(chunk.constData(), size_t(chunk.size()), last);
        if (last ? taken != size_t(chunk.size()) : chunk.size() - qsizetype(taken) > 3)
            kept = false;
        carried = chunk.mid(qsizetype(taken));
    }
    return kept;
}
