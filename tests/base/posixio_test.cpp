// The one place of POSIX calls: whole reads and writes through interruptions and short
// transfers, the descriptor released on every path, and errno mapped to EInOutError.

#include "base/posixio.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

// A signal whose handler does nothing, installed without SA_RESTART: a read or write that it
// interrupts comes back early, with EINTR when it had moved nothing, else with what it had moved.
class Interruptions
{
public:
    Interruptions()
    {
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &previous_);
    }
    ~Interruptions() { ::sigaction(SIGUSR1, &previous_, nullptr); }

    // Runs `work` on a thread of its own that is interrupted again and again until it ends,
    // while this thread runs `counterpart`.
    static void run(const std::function<void()>& work, const std::function<void()>& counterpart)
    {
        const Interruptions installed;
        std::atomic<bool> done = false;
        std::thread worker([&] {
            work();
            done = true;
        });
        // Ends before the worker is joined: a thread may be signalled only until then.
        std::thread pester([&done, thread = worker.native_handle()] {
            while (!done) {
                ::pthread_kill(thread, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
        counterpart();
        pester.join();
        worker.join();
    }

private:
    struct sigaction previous_ = {};
};

void pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Pipe
{
    Pipe()
    {
        int fds[2] = {-1, -1};
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        readEnd = std::make_unique<FileDescriptor>(fds[0]);
        writeEnd = std::make_unique<FileDescriptor>(fds[1]);
    }
    std::unique_ptr<FileDescriptor> readEnd;
    std::unique_ptr<FileDescriptor> writeEnd;
};

// The writer meets a full pipe again and again (EINTR) and is cut off mid-write (short writes).
TEST(PosixIo, WriteAllGoesOnThroughInterruptions)
{
    const QByteArray sent = pattern(qsizetype(2) << 20);
    Pipe pipe;
    int error = -1;
    QByteArray received;
    Interruptions::run(
        [&] {
            error = writeAll(pipe.writeEnd->get(), sent.constData(), size_t(sent.size()));
            pipe.writeEnd->close();
        },
        [&] {
            char piece[4096];
            for (int pieces = 0;; ++pieces) {
                if (pieces % 16 == 0)
                    pause();
                const ssize_t got = ::read(pipe.readEnd->get(), piece, sizeof piece);
                if (got <= 0)
                    break;
                received.append(piece, got);
            }
        });
    EXPECT_EQ(error, 0);
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

// The reader meets an empty pipe again and again (EINTR) until the writer closes it; whole or
// a piece at a time, it gets every byte.
TEST(PosixIo, ReadsGoOnThroughInterruptions)
{
    const QByteArray sent = pattern(qsizetype(2) << 20);
    const struct
    {
        const char* what;
        std::function<int(int fd, QByteArray& received)> read;
    } readers[] = {
        {"readAll",
         [](int fd, QByteArray& received) {
             ByteBuffer buffer;
             const int error = readAll(fd, buffer);
             received = QByteArray(buffer.data(), qsizetype(buffer.size()));
             return error;
         }},
        {"readInPieces",
         [](int fd, QByteArray& received) {
             return readInPieces(fd, 1000, [&](const char* bytes, size_t size) {
                 EXPECT_GT(size, 0u);
                 EXPECT_LE(size, 1000u);
                 received.append(bytes, qsizetype(size));
                 return true;
             });
         }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.what);
        Pipe pipe;
        // A reader that gave up early must fail the test, not leave the writer blocked for good.
        ::fcntl(pipe.writeEnd->get(), F_SETFL, O_NONBLOCK);
        int error = -1;
        QByteArray received;
        Interruptions::run([&] { error = reader.read(pipe.readEnd->get(), received); },
                           [&] {
                               for (qsizetype at = 0; at < sent.size();) {
                                   pause();
                                   pollfd writable{pipe.writeEnd->get(), POLLOUT, 0};
                                   if (::poll(&writable, 1, 5000) != 1)
                                       break;
                                   const ssize_t written = ::write(
                                       pipe.writeEnd->get(), sent.constData() + at,
                                       size_t(std::min<qsizetype>(65536, sent.size() - at)));
                                   if (written > 0)
                                       at += written;
                               }
                               pipe.writeEnd->close();
                           });
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(received == sent);
    }
}

TEST(PosixIo, ReadsARegularFileWholeAndAppends)
{
    QTemporaryDir dir;
    const QByteArray bytes = pattern(3 << 20);
    const QByteArray name = QFile::encodeName(dir.filePath(QStringLiteral("f")));
    {
        FileDescriptor out(::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(out.isOpen());
        ASSERT_EQ(writeAll(out.get(), bytes.constData(), size_t(bytes.size())), 0);
        ASSERT_EQ(out.close(), 0);
    }
    FileDescriptor in(::open(name.constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(in.isOpen());
    ByteBuffer into;
    into.resize(2);
    into.data()[0] = 'a';
    into.data()[1] = 'b';
    EXPECT_EQ(readAll(in.get(), into), 0);
    EXPECT_TRUE(QByteArrayView(into.data(), qsizetype(into.size())) == "ab" + bytes);
}

TEST(PosixIo, RefusalsGiveTheirErrno)
{
    QTemporaryDir dir;
    FileDescriptor directory(
        ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(directory.isOpen());
    ByteBuffer into;
    EXPECT_EQ(readAll(directory.get(), into), EISDIR);
    EXPECT_EQ(readInPieces(directory.get(), 10, [](const char*, size_t) { return true; }), EISDIR);
    EXPECT_EQ(writeAll(directory.get(), "x", 1), EBADF);

    Pipe pipe;
    EXPECT_EQ(pipe.readEnd->close(), 0);
    EXPECT_FALSE(pipe.readEnd->isOpen());
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(writeAll(pipe.writeEnd->get(), "x", 1), EPIPE);
    std::signal(SIGPIPE, previous);
}

TEST(InOutErrors, ErrnoMapsToCodeAndMessage)
{
    const struct
    {
        int err;
        int code;
        const char* message;
    } cases[] = {
        {ENOENT, 2, "File not found"},
        {ENOTDIR, 3, "Invalid filename"},
        {EMFILE, 4, "Too many open files"},
        {ENFILE, 4, "Too many open files"},
        {EACCES, 5, "File access denied"},
        {EPERM, 5, "File access denied"},
        {EISDIR, 5, "File access denied"},
        {EROFS, 5, "File access denied"},
        {ENOSPC, 28, "I/O error 28"},
        {EDQUOT, EDQUOT, "I/O error 122"},
        {EIO, 5, "I/O error 5"},
        {ENAMETOOLONG, 36, "I/O error 36"},
    };
    for (const auto& c : cases) {
        const EInOutError e = inOutErrorForErrno(c.err);
        EXPECT_EQ(e.ErrorCode, c.code) << c.err;
        EXPECT_EQ(e.message(), QString::fromLatin1(c.message)) << c.err;
    }
    EXPECT_EQ(EInOutError(100).message(), QStringLiteral("Read beyond end of file"));
    EXPECT_EQ(EInOutError(101).message(), QStringLiteral("Disk full"));
    EXPECT_EQ(EInOutError(106).message(), QStringLiteral("Invalid numeric input"));
    EXPECT_EQ(EInOutError(112).message(), QStringLiteral("I/O error 112"));
}

} // namespace
