#pragma once

#include <QStringView>

#include <algorithm>

// A text is blank when every character in it is U+0020 or below (spaces and control
// characters); U+00A0 and everything else above U+0020 is not blank. The empty text is blank.
inline bool isBlank(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0x20; });
}
