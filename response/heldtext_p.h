#pragma once

// Text held outside a docZip (a status field, an attribute, a name, a key) is bounded.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Bytes of UTF-8 held of one such text at most.
inline constexpr qsizetype kMaxHeldText = 64 * 1024;

// A text that arrives in pieces, held up to the bound: what comes beyond it is dropped.
class HeldText
{
public:
    HeldText() = default;
    explicit HeldText(QByteArrayView text) { append(text); }

    void append(QByteArrayView text);
    void clear();
    bool isCut() const { return cut_; }
    // The bytes held, without a mark.
    const QByteArray& bytes() const { return bytes_; }
    // The text, ending with "…" when it was cut.
    QString text() const;

private:
    QByteArray bytes_;
    bool cut_ = false;
};
