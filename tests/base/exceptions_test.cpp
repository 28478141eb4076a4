// How a failure is told: the full-stop rule of the failure display, and what each kind of thrown
// value reads as for the window, the last-resort box and the command line.

#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

// The rows fit one cut in character order: a text gets a stop when its last character comes after
// '.', so '/', digits, ':', '?', letters and ç take one, while '!', ')', ',', '-', a quote, a
// space and '.' itself do not. Thus "what?" is shown as "what?." and an empty text stays empty.
TEST(FailureText, FullStopRule)
{
    const struct
    {
        QString message;
        QString shown;
    } cases[] = {
        {"data error", "data error."},
        {"Erro na criação do diretório.", "Erro na criação do diretório."},
        {"I/O error 28", "I/O error 28."},
        {"what?", "what?."},
        {"careful!", "careful!"},
        {"(note)", "(note)"},
        {"trailing space ", "trailing space "},
        {"a,", "a,"},
        {"a-", "a-"},
        {"quoted\"", "quoted\""},
        {"a:", "a:."},
        {"a/", "a/."},
        {"\u00e7", "\u00e7."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withFinalStop(c.message), c.shown) << c.message.toStdString();
}

TEST(FailureText, DescribesTheFailureInFlight)
{
    const struct
    {
        std::function<void()> raise;
        const char* className;
        const char* message;
        // The message under the full-stop rule, except for std::bad_alloc and the thrown int,
        // which read as fixed texts.
        const char* shown;
        // True for EAbort alone; its text is still filled in, so "quiet" reads "quiet.".
        bool silent;
        // The four rows of Exception and the E classes carry an address; the standard exceptions
        // and the int have none.
        bool hasAddress;
    } cases[] = {
        {[] { throw EZDecompressionError(-3); }, "EZDecompressionError", "data error",
         "data error.", false, true},
        {[] { throw EInOutError(5); }, "EInOutError", "File access denied", "File access denied.",
         false, true},
        {[] { throw Exception(QStringLiteral("Erro na criação do diretório.")); }, "Exception",
         "Erro na criação do diretório.", "Erro na criação do diretório.", false, true},
        {[] { throw EAbort(QStringLiteral("quiet")); }, "EAbort", "quiet", "quiet.", true, true},
        {[] { throw std::bad_alloc(); }, "std::bad_alloc", "std::bad_alloc", "Out of memory.",
         false, false},
        {[] { throw std::runtime_error("plain failure"); }, "std::runtime_error", "plain failure",
         "plain failure.", false, false},
        {[] { throw 42; }, "Exception", "", "Unknown exception.", false, false},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << "nothing raised";
        } catch (...) {
            // Takes no argument, so it has to run inside the handler, while the exception is still
            // the current one.
            const FailureDescription failure = describeCurrentException();
            EXPECT_EQ(failure.className, QString::fromUtf8(c.className));
            EXPECT_EQ(failure.message, QString::fromUtf8(c.message)) << c.className;
            EXPECT_EQ(failure.shown, QString::fromUtf8(c.shown)) << c.className;
            EXPECT_EQ(failure.silent, c.silent) << c.className;
            // Only the presence of an address is compared, as its value changes with the build.
            EXPECT_EQ(failure.address != nullptr, c.hasAddress) << c.className;
        }
    }
}

} // namespace
