#pragma once

// The blank test that both commands of the window and verlaxo-decode make before any work, and
// the notice given instead.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <algorithm>

// A text is blank when every character in it is U+0020 or below (spaces and control
// characters); U+00A0 and everything else above U+0020 is not blank. The empty text is blank.
inline bool isBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0x20; });
}

// The same test on the bytes of a text in UTF-8 (or any ASCII-compatible character set), where
// every character above U+0020 has a byte above 0x20.
inline bool isBlank(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

// What the user is told instead when there is nothing to work on.
inline QString blankNotice()
{
    return QStringLiteral("Informar mensagem para conversão");
}
