/*
 * Loads and saves the window's reading settings as an INI file through QSettings. Loading starts
 * from the struct's defaults and replaces a value only when the stored one passes its own check,
 * so one bad entry does not spoil the rest. Saving bounds the numbers first, so that loading
 * accepts them again.
 */
#include "readingsettings.h"

#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QString kFormatted = QStringLiteral("reading/formatted");
const QString kZoom = QStringLiteral("reading/zoom");
const QString kTrustedCertificates = QStringLiteral("signature/trustedCertificates");
const QString kListShare = QStringLiteral("response/listShare");
const QString kNamesByKey = QStringLiteral("response/namesByKey");
const QString kVisualized = QStringLiteral("reading/visualized");

} // namespace

// Clamps first, then rounds to the nearest step: 94 gives 90, 95 gives 100, 30 gives 50. Both
// limits are multiples of the step, so rounding cannot leave the range.
int boundedZoom(int percent)
{
    const int bounded =
        std::clamp(percent, ReadingSettings::kMinimumZoom, ReadingSettings::kMaximumZoom);
    const int step = ReadingSettings::kZoomStep;
    return (bounded + step / 2) / step * step;
}

QString readingSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/verlaxo/verlaxo.conf");
}

ReadingSettings loadReadingSettings(const QString& name)
{
    ReadingSettings settings;
    const QSettings file(name, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return settings;
    const QString formatted = file.value(kFormatted).toString();
    if (formatted == u"true" || formatted == u"false")
        settings.formatted = formatted == u"true";
    bool ok = false;
    const int zoom = file.value(kZoom).toInt(&ok);
    // An out-of-range zoom is dropped, not clamped: 500 leaves the default 100, while 96 is taken
    // and rounded to 100.
    if (ok && zoom >= ReadingSettings::kMinimumZoom && zoom <= ReadingSettings::kMaximumZoom)
        settings.zoomPercent = boundedZoom(zoom);
    const QVariant folder = file.value(kTrustedCertificates);
    // QSettings reads an unquoted value with commas as a list, and an absent key as an invalid
    // variant; both leave the folder empty.
    if (folder.typeId() == QMetaType::QString)
        settings.trustedCertificates = folder.toString();
    const int share = file.value(kListShare).toInt(&ok);
    if (ok && share >= ReadingSettings::kMinimumListShare &&
        share <= ReadingSettings::kMaximumListShare)
        settings.listShare = share;
    const QString byKey = file.value(kNamesByKey).toString();
    settings.namesByKey = byKey == u"true";
    settings.visualized = file.value(kVisualized).toString() == u"true";
    return settings;
}

bool saveReadingSettings(const ReadingSettings& settings, const QString& name)
{
    QSettings file(name, QSettings::IniFormat);
    if (file.status() != QSettings::NoError || !file.isWritable())
        return false;
    file.setValue(kFormatted, settings.formatted);
    file.setValue(kZoom, boundedZoom(settings.zoomPercent));
    if (settings.trustedCertificates.isEmpty())
        file.remove(kTrustedCertificates);
    else
        file.setValue(kTrustedCertificates, settings.trustedCertificates);
    file.setValue(kListShare, std::clamp(settings.listShare, ReadingSettings::kMinimumListShare,
                                         ReadingSettings::kMaximumListShare));
    file.setValue(kNamesByKey, settings.namesByKey);
    file.setValue(kVisualized, settings.visualized);
    // setValue only changes memory; sync writes the file, and status tells afterwards whether that
    // worked.
    file.sync();
    return file.status() == QSettings::NoError;
}
