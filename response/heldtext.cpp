#include "heldtext_p.h"

void HeldText::append(QByteArrayView text)
{
    if (cut_)
        return;
    const qsizetype room = kMaxHeldText - bytes_.size();
    if (text.size() <= room) {
        bytes_ += text;
        return;
    }
    qsizetype take = room;
    // Never half a character: continuation bytes go with the character they belong to.
    while (take > 0 && (uchar(text[take]) & 0xc0) == 0x80)
        --take;
    bytes_ += text.first(take);
    cut_ = true;
}

void HeldText::clear()
{
    bytes_.clear();
    cut_ = false;
}

QString HeldText::text() const
{
    QString text = QString::fromUtf8(bytes_);
    if (cut_)
        text += QChar(0x2026);
    return text;
}
