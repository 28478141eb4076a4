#include "filereplacement.h"

#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The named scratch files in progress, for the signal handler: plain scratchSlots that it can read
// without locks or allocation.
constexpr int kSlots = 4096;
struct Slot
{
    std::atomic<int> folder{-1};
    char name[NAME_MAX + 1];
};
Slot scratchSlots[kSlots];

int registerScratch(int folder, const QByteArray& name)
{
    for (int i = 0; i < kSlots; ++i) {
        int expected = -1;
        // -2 holds the slot while its name is written.
        if (scratchSlots[i].folder.compare_exchange_strong(expected, -2)) {
            std::memcpy(scratchSlots[i].name, name.constData(), size_t(name.size()) + 1);
            scratchSlots[i].folder.store(folder);
            return i;
        }
    }
    return -1;
}

void unregisterScratch(int slot)
{
    if (slot >= 0)
        scratchSlots[slot].folder.store(-1);
}

extern "C" void removeScratchAndEnd(int signalNumber)
{
    for (Slot& slot : scratchSlots) {
        const int folder = slot.folder.load();
        if (folder >= 0)
            ::unlinkat(folder, slot.name, 0);
    }
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// Signals blocked for as long as it lives: a rename is never left half done by them.
class SignalsBlocked
{
public:
    SignalsBlocked()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGINT);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGHUP);
        ::sigprocmask(SIG_BLOCK, &blocked, &old_);
    }
    ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t old_;
};

bool testHook(const char* name)
{
#ifdef VERLAXO_TEST_HOOKS
    return std::getenv(name) != nullptr;
#else
    (void)name;
    return false;
#endif
}

// In test builds only: waits where the name is about to be replaced, so that a test can send a
// signal at that moment. The marker file named by the variable is made, and the wait lasts until
// the test removes it.
void pauseBeforeRename()
{
#ifdef VERLAXO_TEST_HOOKS
    const char* marker = std::getenv("VERLAXO_TEST_PAUSE_BEFORE_RENAME");
    if (!marker)
        return;
    const int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    for (int i = 0; i < 3000 && ::access(marker, F_OK) == 0; ++i)
        ::usleep(10000);
#endif
}

// A hidden name for the scratch file of `name`: ".NAME.XXXXXX" for NAME, the name's last part,
// cut so that the whole stays within the file system's limit; beside the name when `beside`,
// else in the folder that `name` is taken from.
QByteArray hiddenName(const QByteArray& name, bool beside)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const qsizetype slash = name.lastIndexOf('/');
    QByteArray hidden = (beside ? name.left(slash + 1) : QByteArray()) + '.' +
                        name.mid(slash + 1).left(NAME_MAX - 8) + '.';
    for (int i = 0; i < 6; ++i)
        hidden += kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters) - 1)];
    return hidden;
}

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a device");
}

// What bears `name` in `folder`, unfollowed: false when nothing does. Raises as
// refuseUnlessRegular for anything but a regular file.
bool existingRegularFile(int folder, const QByteArray& name, const QString& shown, struct stat& st)
{
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A folder of the name that is missing, or is no folder, is for the folders' rules, a
        // name too long for the name rules.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
            return false;
        throw inOutErrorForErrno(errno);
    }
    refuseUnlessRegular(st.st_mode, shown);
    return true;
}

} // namespace

void refuseUnlessRegular(unsigned mode, const QString& shownName)
{
    // A folder gets the answer that the system gives for writing into one, as it always had.
    if (S_ISDIR(mode))
        throw EInOutError(5);
    if (!S_ISREG(mode))
        throw ENotRegularFile(QStringLiteral("'%1' is %2, not a regular file; it was left as it is")
                                  .arg(shownName, kindOf(mode)));
}

FileReplacement::FileReplacement(int folder, QByteArray name, QString shownName)
    : folder_(folder)
    , name_(std::move(name))
    , shownName_(std::move(shownName))
    , file_(-1)
{
    struct stat st;
    (void)existingRegularFile(folder_, name_, shownName_, st);
    if (!testHook("VERLAXO_TEST_NO_UNNAMED_SCRATCH")) {
        file_ = FileDescriptor(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (file_.isOpen())
            return;
        // Only a file system without unnamed files gets a named one; any other refusal is the
        // folder's answer.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            throw inOutErrorForErrno(errno);
    }
    createNamed();
}

void FileReplacement::createNamed()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray hidden = hiddenName(name_, false);
        // Made and registered with the signals held, so that none comes in between.
        const SignalsBlocked blocked;
        const int fd = ::openat(folder_, hidden.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            throw inOutErrorForErrno(errno);
        file_ = FileDescriptor(fd);
        scratchName_ = hidden;
        slot_ = registerScratch(folder_, hidden);
        return;
    }
    throw inOutErrorForErrno(EEXIST);
}

FileReplacement::~FileReplacement()
{
    if (!committed_ && !scratchName_.isEmpty()) {
        const SignalsBlocked blocked;
        ::unlinkat(folder_, scratchName_.constData(), 0);
        forget();
    }
}

void FileReplacement::forget()
{
    unregisterScratch(slot_);
    slot_ = -1;
    scratchName_.clear();
}

void FileReplacement::write(const char* bytes, size_t size)
{
    if (const int error = writeAll(file_.get(), bytes, size))
        throw inOutErrorForErrno(error);
    size_ += size;
}

void FileReplacement::startWriteback()
{
    // Only a hint that saves waiting later: a refusal shows in the flush that must come.
    (void)::sync_file_range(file_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void FileReplacement::flush()
{
    if (::fdatasync(file_.get()) != 0)
        throw inOutErrorForErrno(errno);
}

void FileReplacement::commit()
{
    struct stat old;
    const bool existing = existingRegularFile(folder_, name_, shownName_, old);
    if (existing) {
        if (::fchmod(file_.get(), old.st_mode & 07777) != 0)
            throw inOutErrorForErrno(errno);
        // The owner passes where the system lets it; elsewhere the file is the writer's.
        if (::fchown(file_.get(), old.st_uid, old.st_gid) != 0 && errno != EPERM)
            throw inOutErrorForErrno(errno);
    }
    const SignalsBlocked blocked;
    if (scratchName_.isEmpty() && !existing && !testHook("VERLAXO_TEST_PAUSE_BEFORE_RENAME")) {
        // A new name is given by the link alone, which never replaces anything: a name made
        // meanwhile by someone else makes it fail, and the rename below replaces that one.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(file_.get());
        if (::linkat(AT_FDCWD, self.constData(), folder_, name_.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
            committed_ = true;
            if (const int closeError = file_.close())
                throw inOutErrorForErrno(closeError);
            return;
        }
        if (errno != EEXIST)
            throw inOutErrorForErrno(errno);
    }
    if (scratchName_.isEmpty()) {
        // An unnamed file is given a hidden name first: linkat cannot replace a name.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(file_.get());
        for (int attempt = 0;; ++attempt) {
            const QByteArray hidden = hiddenName(name_, true);
            if (::linkat(AT_FDCWD, self.constData(), folder_, hidden.constData(),
                         AT_SYMLINK_FOLLOW) == 0) {
                scratchName_ = hidden;
                break;
            }
            if (errno != EEXIST || attempt == 100)
                throw inOutErrorForErrno(errno);
        }
    }
    pauseBeforeRename();
    if (::renameat(folder_, scratchName_.constData(), folder_, name_.constData()) != 0) {
        const int error = errno;
        ::unlinkat(folder_, scratchName_.constData(), 0);
        forget();
        throw inOutErrorForErrno(error);
    }
    committed_ = true;
    forget();
    // The data was made durable before; a refused close is the last news of the writes.
    if (const int closeError = file_.close())
        throw inOutErrorForErrno(closeError);
}

void flushFolder(int folder)
{
    if (::fsync(folder) != 0)
        throw inOutErrorForErrno(errno);
}

void flushFileSystem(int folder)
{
    if (::syncfs(folder) != 0)
        throw inOutErrorForErrno(errno);
}

void removeScratchFilesOnSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = removeScratchAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        // A signal ignored by the parent (nohup) stays ignored.
        if (::sigaction(signalNumber, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

FileDescriptor openFolder(const QByteArray& path)
{
    FileDescriptor folder(
        ::open(path.isEmpty() ? "." : path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        throw inOutErrorForErrno(errno);
    return folder;
}
