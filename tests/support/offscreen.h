#pragma once

// A screen of a chosen size for Qt's offscreen platform (whose own is 800 x 800).

#include <QFile>
#include <QSize>
#include <QString>

// The QT_QPA_PLATFORM value for an offscreen screen of `size` device pixels, with its
// configuration written into `folder`.
inline QString offscreenPlatform(const QString& folder, QSize size)
{
    const QString path = folder + QStringLiteral("/screen.json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0,
                                    "width": %1, "height": %2}]})")
                       .arg(size.width())
                       .arg(size.height())
                       .toUtf8());
    }
    return QStringLiteral("offscreen:configfile=") + path;
}
