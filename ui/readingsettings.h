#pragma once

// What the window remembers between runs about how the document is read: the formatted view
// chosen or not, the zoom, and the folder of trusted certificates that signatures are checked
// against. Kept in the user's configuration folder (QStandardPaths'
// GenericConfigLocation, "verlaxo/verlaxo.conf"); a file that is missing, unreadable, broken or
// read-only gives the defaults or keeps nothing, and never a failure.

#include <QString>

struct ReadingSettings
{
    static constexpr int kMinimumZoom = 50;
    static constexpr int kMaximumZoom = 400;
    static constexpr int kZoomStep = 10;

    bool formatted = false;
    int zoomPercent = 100; // the window's 11-pixel font is 100 %
    // The folder whose certificates the signer's chain is checked against; empty: none chosen,
    // "cadeia não verificada". Kept as chosen: whether it still exists is the checker's concern.
    QString trustedCertificates;
    // How much of the room below the text a response's list takes, in thousandths (the document
    // has the rest): where the splitter between them was left.
    static constexpr int kMinimumListShare = 100;
    static constexpr int kMaximumListShare = 900;
    int listShare = 400;
    // "Salvar todos…" names files by the documents' access keys.
    bool namesByKey = false;
    // "Visualizar": the document's reading shown instead of its XML, where it has one.
    bool visualized = false;

    friend bool operator==(const ReadingSettings&, const ReadingSettings&) = default;
};

// `percent` brought into 50..400 and onto a step of 10.
int boundedZoom(int percent);

// Where the settings live.
QString readingSettingsFile();
// The settings read from `file`, each value that is absent or out of its range as its default.
// QSettings keeps a file it has read in a cache that it checks by size and time: a file changed
// by someone else within the same instant may be read as it was.
ReadingSettings loadReadingSettings(const QString& file = readingSettingsFile());
// Writes the settings to `file`; gives whether they reached it. Never raises.
bool saveReadingSettings(const ReadingSettings& settings,
                         const QString& file = readingSettingsFile());
