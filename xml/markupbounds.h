#pragma once

// A quick look at markup before any reader builds anything from it.

#include <QByteArrayView>
#include <QStringView>

// Attributes one element may carry: XML readers check each attribute against all the others of
// its element, so an element of tens of thousands costs them minutes. A fiscal document's
// elements carry a few.
inline constexpr int kMaxAttributes = 256;
// Where the first start tag with more than `maxAttributes` attributes begins in `text`, or -1.
// A quick scan of the markup (comments, CDATA sections and instructions are passed over whole),
// before any reader builds anything.
qsizetype firstCrowdedTag(QByteArrayView text, int maxAttributes = kMaxAttributes);
qsizetype firstCrowdedTag(QStringView text, int maxAttributes = kMaxAttributes);
