#include "documentfile.h"

#include "savepath.h"

#include "base/blank.h"
#include "base/posixio.h"
#include "conversion/utf8.h"

#include <cerrno>
#include <memory>
#include <sys/stat.h>

namespace {

// Where the name leads: ".xml" appended, symbolic links followed.
QByteArray targetOf(const QByteArray& fileName)
{
    return withLinksFollowed(withXmlExtension(fileName));
}

// Takes the document into the scratch file, learning on the way whether it is blank.
class ScratchWriter : public InflateSink
{
public:
    explicit ScratchWriter(FileReplacement& file)
        : file_(file)
    {
    }

    bool blank() const { return blank_; }

    size_t take(const char* bytes, size_t size, bool) override
    {
        if (blank_)
            blank_ = isBlank(QByteArrayView(bytes, qsizetype(size)));
        file_.write(bytes, size);
        return size;
    }

private:
    FileReplacement& file_;
    bool blank_ = true;
};

} // namespace

void requireRegularTarget(const QByteArray& fileName)
{
    const QByteArray target = targetOf(fileName);
    struct stat st;
    if (::stat(target.constData(), &st) == 0)
        refuseUnlessRegular(st.st_mode, printable(withXmlExtension(fileName)));
}

bool replaceFile(const QByteArray& fileName, const std::function<bool(FileReplacement&)>& write,
                 QByteArrayView extension)
{
    const QByteArray finalName = withExtension(fileName, extension);
    const QByteArray target = withLinksFollowed(finalName);
    const QByteArray targetFolder = folderPart(target);
    // The scratch file goes into the nearest folder that exists: the missing ones are made only
    // for a content that is kept, and are on its file system.
    // A symbolic link's target is replaced where it is, in a folder that must exist.
    QByteArray top = target == finalName ? nearestExistingFolder(target) : targetFolder;
    if (top.isEmpty()) {
        forceFolders(targetFolder); // raises for a name without a folder
        top = targetFolder;
    }
    FileDescriptor folder = openFolder(top);
    std::unique_ptr<FileReplacement> file;
    try {
        file = std::make_unique<FileReplacement>(folder.get(), target.mid(top.size()),
                                                 printable(finalName));
    } catch (const EInOutError&) {
        // Where the folders are still to be made, their own refusal is the one to tell.
        if (top == targetFolder)
            throw;
        forceFolders(targetFolder);
        folder = openFolder(targetFolder);
        file =
            std::make_unique<FileReplacement>(folder.get(), lastPart(target), printable(finalName));
    }
    if (!write(*file))
        return false;
    forceFolders(folderPart(finalName));
    checkNameLength(finalName);
    file->flush();
    file->commit();
    flushFolder(openFolder(targetFolder).get());
    return true;
}

DocumentSaved SalvarArquivo(const QByteArray& fileName, const InflateDocument& inflate,
                            CutShortDocument cutShort)
{
    DocumentSaved saved = DocumentSaved::Saved;
    replaceFile(fileName, [&](FileReplacement& file) {
        ScratchWriter writer(file);
        const Ending ending = inflate(writer);
        if (ending == Ending::CutShort && cutShort == CutShortDocument::Refused)
            saved = DocumentSaved::CutShort;
        else if (writer.blank())
            saved = DocumentSaved::Blank;
        return saved == DocumentSaved::Saved;
    });
    return saved;
}
