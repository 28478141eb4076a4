// make-signed-sample, which the screenshots and the ThreadSanitizer run take their signed
// documents from: what it writes verifies as those scripts show it, against the root it writes
// in the same run.

#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

Outcome run(const char* program, const QStringList& args)
{
    return ::run(QString::fromLocal8Bit(program), args, QProcessEnvironment::systemEnvironment());
}

// The sixth column of each line of --extract --verify.
QList<QByteArray> stateTokens(const QByteArray& out)
{
    QList<QByteArray> tokens;
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty())
            tokens << line.split('\t').value(5);
    return tokens;
}

TEST(SignedSample, TheSampleIsValidUpToTheRootWrittenBesideItAndTheAlteredOneIsNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Outcome made = run(MAKE_SIGNED_SAMPLE, {dir.path()});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();

    const Outcome valid =
        run(VERLAXO_DECODE, {QStringLiteral("--verify"), QStringLiteral("--ca-dir"), dir.path(),
                             dir.filePath(QStringLiteral("assinado.b64"))});
    EXPECT_EQ(valid.exitCode, 0) << valid.err.constData();
    EXPECT_TRUE(valid.out.startsWith("valida\t")) << valid.out.constData();
    EXPECT_TRUE(valid.out.endsWith("\tcadeia: AC Raiz de Teste\n")) << valid.out.constData();

    const Outcome altered =
        run(VERLAXO_DECODE, {QStringLiteral("--verify"), QStringLiteral("--ca-dir"), dir.path(),
                             dir.filePath(QStringLiteral("alterado.b64"))});
    EXPECT_EQ(altered.exitCode, 1);
    EXPECT_TRUE(altered.out.startsWith("alterado\t")) << altered.out.constData();
    EXPECT_TRUE(altered.err.contains("alterado depois de assinado")) << altered.err.constData();
}

TEST(SignedSample, TheResponseHoldsEveryStateInTurns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Outcome made =
        run(MAKE_SIGNED_SAMPLE, {QStringLiteral("--response"), QStringLiteral("13"), dir.path()});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();

    const Outcome extracted =
        run(VERLAXO_DECODE,
            {QStringLiteral("--extract"), QStringLiteral("--verify"), QStringLiteral("--ca-dir"),
             dir.path(), dir.filePath(QStringLiteral("resposta.xml")), QStringLiteral("-d"),
             dir.filePath(QStringLiteral("docs"))});
    EXPECT_EQ(extracted.exitCode, 1);
    // valid, altered, value changed, another certificate, expired, unsigned, CPF signer without
    // its intermediate (its signature holds; its chain stops short, which fails the exit status),
    // event, summary, larger NF-e; the eleventh is cut short and has no line; then the turn
    // starts again.
    const QList<QByteArray> expected = {"valida",        "alterado",       "invalida", "invalida",
                                        "invalida",      "sem-assinatura", "valida",   "valida",
                                        "nao-se-aplica", "valida",         "valida",   "alterado"};
    EXPECT_EQ(stateTokens(extracted.out), expected) << extracted.out.constData();
    EXPECT_TRUE(extracted.err.contains("NSU 000000000000011: O texto termina antes do fim"))
        << extracted.err.constData();
    EXPECT_TRUE(extracted.err.contains(
        "NSU 000000000000007: cadeia incompleta: falta a AC \"AC Intermediaria de Teste\""))
        << extracted.err.constData();
}

TEST(SignedSample, AWrongCommandLineIsAUsageError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QList<QStringList> wrong = {
        {},
        {dir.path(), dir.path()},
        {QStringLiteral("--response"), dir.path()},
        {QStringLiteral("--response"), QStringLiteral("0"), dir.path()},
        {QStringLiteral("--response"), QStringLiteral("12x"), dir.path()},
    };
    for (const QStringList& args : wrong) {
        const Outcome o = run(MAKE_SIGNED_SAMPLE, args);
        EXPECT_EQ(o.exitCode, 2) << args.join(u' ').toLocal8Bit().constData();
        EXPECT_TRUE(o.err.startsWith("usage: make-signed-sample")) << o.err.constData();
    }
}

} // namespace
