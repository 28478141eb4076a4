#pragma once

// A plain rendering of the lenient Base64 rule, to hold the fast decoder against: the symbols of
// the standard alphabet in order, every other unit skipped, groups of four giving three bytes, a
// last group of two or three giving one or two, a lone last symbol nothing.

#include <QByteArray>
#include <QStringView>

QByteArray referenceBase64Decode(QStringView text);
