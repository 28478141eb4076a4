// verlaxo-decode --verify and --extract --verify as a user runs them: one line per signature,
// the reasons on standard error, and the exit status that a script can trust.

#include "support/files.h"
#include "support/process.h"
#include "support/responses.h"
#include "support/signing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>

namespace {

// Hands `input` to the program on standard input. `workDir` matters to the tests that pass a
// relative folder such as "notas": the program creates it there, and the paths it prints stay
// relative, so they can be compared as literals.
Outcome run(const QStringList& args, const QByteArray& input = {}, const QString& workDir = {})
{
    return runWithInput(QStringLiteral(VERLAXO_DECODE), args, input, workDir);
}

// The Id of the sample's infNFe, from which the XPointer case builds its URI. The expected lines
// below spell the same Id out as a literal, so a change of kSampleKey has to be carried into them
// too.
const QByteArray kNfeId = QByteArray("NFe") + kSampleKey;

// One row of the table below: a document, and what --verify has to print and return for it.
struct VerifyCase
{
    // Becomes part of the test's name once every character that is no letter or digit is turned
    // into '_', so two names must not differ in punctuation alone.
    const char* name;
    // A function rather than the bytes, so that signing and the shared test keys are first needed
    // when the test runs, not while the static table is being initialised. It returns plain XML;
    // the test packs it.
    std::function<QByteArray()> document;
    // 0 does not mean "signed": a summary and an unsigned text that is no fiscal document give 0
    // as well, while an unsigned NF-e gives 1.
    int exitCode;
    const char* out; // standard output, whole
    const char* err; // a part of standard error; "" for none at all
};

// Each expected line has six fields between tabs: state, Id, signer's name, CNPJ or CPF, validity,
// chain; a "-" stands where there is nothing to tell. No row passes --ca-dir, so every signature's
// chain reads "cadeia não verificada", which by itself leaves the exit status at 0.
const VerifyCase kVerifyCases[] = {
    {"valid", [] { return signDocument(sampleNfe(), TestPki::shared().company); }, 0,
     "valida\tNFe35260611222333000181550010000000011000000010\tEMPRESA LTDA\t11.222.333/0001-81\t"
     "2026-01-01/2027-12-31\tcadeia não verificada\n",
     ""},
    {"CPF signer", [] { return signDocument(sampleNfe(), TestPki::shared().person); }, 0,
     "valida\tNFe35260611222333000181550010000000011000000010\tFULANO DE TAL\t123.456.789-09\t"
     "2026-01-01/2028-12-31\tcadeia não verificada\n",
     "verlaxo-decode: assinada por 123.456.789-09, não pelo emitente\n"},
    {"altered",
     [] {
         // The amount is changed after signing, so the digest no longer fits the content while the
         // signature and its certificate stay readable. That is why the line still names the
         // signer.
         return replaceFirst(signDocument(sampleNfe(), TestPki::shared().company), "100.00",
                             "900.00");
     },
     1,
     "alterado\tNFe35260611222333000181550010000000011000000010\tEMPRESA LTDA\t"
     "11.222.333/0001-81\t2026-01-01/2027-12-31\tcadeia não verificada\n",
     "verlaxo-decode: NFe35260611222333000181550010000000011000000010: alterado depois de "
     "assinado\n"},
    {"expired", [] { return signDocument(sampleNfe(), TestPki::shared().expired); }, 1,
     "invalida\tNFe35260611222333000181550010000000011000000010\tEMPRESA ANTIGA LTDA\t"
     "11.222.333/0001-81\t2020-01-01/2021-01-01\tcadeia não verificada\n",
     "certificado fora da validade"},
    {"XPointer",
     [] {
         // The reference leads to the same infNFe, only written as an XPointer. The signer's
         // fields are still filled in, and the second field shows the URI without its '#'.
         return signDocument(
             sampleNfe(), TestPki::shared().company,
             SignOptions().withUri("#xpointer(id('" + QString::fromLatin1(kNfeId) + "'))"));
     },
     1,
     "nao-suportada\txpointer(id('NFe35260611222333000181550010000000011000000010'))\tEMPRESA "
     "LTDA\t11.222.333/0001-81\t2026-01-01/2027-12-31\tcadeia não verificada\n",
     "referência XPointer"},
    {"unsigned NF-e", [] { return sampleNfe(); }, 1,
     "sem-assinatura\tNFe35260611222333000181550010000000011000000010\t-\t-\t-\t-\n",
     "verlaxo-decode: o infNFe do documento não está assinado\n"},
    // Another element's signature never stands for the document: it has a line of its own.
    {"a signed event beside an unsigned NF-e",
     [] {
         const QByteArray event = signedByCompany(sampleEvent(), "infEvento");
         // Cuts the signed evento element out of its surroundings; the 9 is the length of
         // "</evento>", so that the end tag is included. Put in front of <NFe>, it gives a
         // document whose only signature covers the event, hence two lines: one for the event, one
         // for the unsigned NF-e.
         const qsizetype start = event.indexOf("<evento");
         const QByteArray evento = event.mid(start, event.indexOf("</evento>") + 9 - start);
         return replaceFirst(replaceFirst(sampleNfe(), "100.00", "1.00"), "<NFe>",
                             evento + "<NFe>");
     },
     1,
     "nao-suportada\tID1101113526061122233300018155001000000001100000001001\tEMPRESA LTDA\t"
     "11.222.333/0001-81\t2026-01-01/2027-12-31\tcadeia não verificada\n"
     "sem-assinatura\tNFe35260611222333000181550010000000011000000010\t-\t-\t-\t-\n",
     "o infNFe do documento não está assinado"},
    // A certificate's name is the signer's to choose: it reaches the terminal escaped.
    {"a certificate named with terminal escapes",
     [] { return signDocument(sampleNfe(), TestPki::shared().hostile); }, 0,
     "valida\tNFe35260611222333000181550010000000011000000010\t\\u001b[2K\\u000dvalida "
     "<b>x</b>\t11.222.333/0001-81\t2026-01-01/2027-12-31\tcadeia não verificada\n",
     ""},
    {"summary", [] { return sampleSummary(); }, 0, "nao-se-aplica\t-\t-\t-\t-\t-\n", ""},
    {"unsigned, not a fiscal document", [] { return QByteArray("<nota>texto</nota>"); }, 0,
     "sem-assinatura\t-\t-\t-\t-\t-\n", ""},
    {"not XML", [] { return QByteArray("<nfeProc"); }, 1, "nao-suportada\t-\t-\t-\t-\t-\n",
     "não é um XML bem formado"},
};

// Empty, but TEST_P needs a fixture class that carries the parameter's type.
class VerifyCaseTest : public testing::TestWithParam<VerifyCase>
{
};

// Standard output is compared whole, so an extra or missing line fails the case; of standard error
// only a part has to match, which leaves the rest of its wording free.
TEST_P(VerifyCaseTest, LinesAndExitStatus)
{
    const VerifyCase& c = GetParam();
    const Outcome r = run({"--verify"}, packed(c.document()));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    EXPECT_EQ(r.out.toStdString(), c.out);
    // An empty `err` needs its own branch: contains("") is true of any output, so a row that
    // expects silence would otherwise pass whatever was said.
    if (*c.err)
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
    else
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

// The last argument names each case after its row instead of its index.
INSTANTIATE_TEST_SUITE_P(Documents, VerifyCaseTest, testing::ValuesIn(kVerifyCases),
                         [](const testing::TestParamInfo<VerifyCase>& param) {
                             // GoogleTest takes only letters, digits and underscores here: "CPF
                             // signer" becomes "CPF_signer". The cast is needed because
                             // std::isalnum is undefined for a negative char.
                             std::string name;
                             for (const char* p = param.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A small text of a huge document is refused as it inflates, not once it is held whole.
TEST(VerifyCommand, ADocumentBeyondTheBoundIsRefused)
{
    // 65 MiB of spaces plus the tags is just over the bound of 64 MiB, yet packs into a small
    // input, since a run of one character compresses very well.
    const QByteArray huge = "<nfeProc>" + QByteArray(65 << 20, ' ') + "</nfeProc>";
    const Outcome r = run({"--verify"}, packed(huge));
    EXPECT_EQ(r.exitCode, 1);
    // No line at all, unlike the text that is not XML, which gets a "nao-suportada" line.
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("o documento passa de 64 MiB")) << r.err.toStdString();
}

// One signed text is checked against three folders: one that completes the chain, one with an
// unrelated certificate, and one that does not exist. Only the folder differs, so the outcome can
// be put down to it.
TEST(VerifyCommand, CaDirNamesTheRootOrRefusesTheChain)
{
    const TestPki& pki = TestPki::shared();
    QTemporaryDir dir;
    // The root goes in as PEM and the intermediate as DER, so the chain is complete only if both
    // encodings are read from the folder. The third file holds no certificate and must be passed
    // over without failing the run.
    writeFile(dir.filePath("raiz.pem"), pki.root.pem());
    writeFile(dir.filePath("intermediaria.cer"), pki.intermediate.der());
    writeFile(dir.filePath("lixo.crt"), "nada");
    const QByteArray text = packed(signDocument(sampleNfe(), pki.company));

    const Outcome trusted = run({"--verify", "--ca-dir", dir.path()}, text);
    EXPECT_EQ(trusted.exitCode, 0);
    EXPECT_TRUE(trusted.out.endsWith("\tcadeia: AC Raiz de Teste\n")) << trusted.out.constData();
    // Compared whole: the junk file is mentioned, and nothing is said about the two good ones.
    EXPECT_EQ(trusted.err,
              "verlaxo-decode: --ca-dir: passed over lixo.crt: no certificate in it\n");

    QTemporaryDir other;
    writeFile(other.filePath("outra.pem"), pki.stranger.pem());
    // The chain stops short of the folder: the signature holds, the exit status says the chain
    // did not reach a root, and the line names the authority that is missing.
    const Outcome untrusted = run({"--verify", "--ca-dir=" + other.path()}, text);
    EXPECT_EQ(untrusted.exitCode, 1);
    // The first field speaks for the signature alone and stays "valida" although the exit status
    // is 1; the chain's result is in the last field.
    EXPECT_TRUE(untrusted.out.startsWith("valida\t"));
    EXPECT_TRUE(
        untrusted.out.endsWith("\tcadeia incompleta: falta a AC \"AC Intermediaria de Teste\"\n"))
        << untrusted.out.constData();
    EXPECT_TRUE(untrusted.err.contains("cadeia incompleta")) << untrusted.err.constData();

    const Outcome missing = run({"--verify", "--ca-dir", dir.filePath("nada")}, text);
    EXPECT_EQ(missing.exitCode, 1);
    // A folder that cannot be read ends the run without any line, so the signature is not reported
    // as if no folder had been asked for.
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_TRUE(missing.err.startsWith("verlaxo-decode: cannot read folder '"))
        << missing.err.constData();
}

TEST(VerifyCommand, UsageErrors)
{
    // In turn: --ca-dir without --verify, --verify together with -o, --ca-dir without its value,
    // and --verify given a value. Status 2 keeps these apart from the 1 of a failed check.
    for (const QStringList& args :
         {QStringList{"--ca-dir", "x"}, QStringList{"--verify", "-o", "nota"},
          QStringList{"--verify", "--ca-dir"}, QStringList{"--verify=sim"}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(VerifyCommand, ExtractAddsTheStateAsASixthField)
{
    const TestPki& pki = TestPki::shared();
    const QByteArray valid = signDocument(sampleNfe(), pki.company);
    const QByteArray altered = replaceFirst(valid, "100.00", "900.00");
    const QByteArray event = signDocument(sampleEvent(), pki.company, {}, "infEvento");
    const QByteArray response = retDistDFeInt(
        Service::NFe, docZip("000000000000001", "procNFe_v4.00.xsd", packed(valid)) +
                          docZip("000000000000002", "resNFe_v1.01.xsd", packed(sampleSummary())) +
                          docZip("000000000000003", "procEventoNFe_v1.00.xsd", packed(event)));
    QTemporaryDir dir;
    const Outcome good = run({"--extract", "--verify", "-d", "notas"}, response, dir.path());
    EXPECT_EQ(good.exitCode, 0) << good.err.toStdString();
    const QList<QByteArray> lines = good.out.split('\n');
    // Three lines, and the empty piece that split() leaves after the last newline.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith("\tnotas/000000000000001-procNFe.xml\tvalida"));
    EXPECT_TRUE(lines[1].endsWith("\tnotas/000000000000002-resNFe.xml\tnao-se-aplica"));
    EXPECT_TRUE(lines[2].endsWith("\tnotas/000000000000003-procEventoNFe.xml\tvalida"));
    // Five tabs make six fields; the run without --verify further down has four tabs, so five
    // fields.
    EXPECT_EQ(lines[0].count('\t'), 5);
    // The files hold the documents as they came, signature and all.
    EXPECT_EQ(fileContents(dir.filePath("notas/000000000000001-procNFe.xml")), valid);

    const QByteArray bad = retDistDFeInt(
        Service::NFe, docZip("000000000000004", "procNFe_v4.00.xsd", packed(altered)) +
                          docZip("000000000000005", "procNFe_v4.00.xsd", packed(sampleNfe())));
    const Outcome failed = run({"--extract", "--verify"}, bad, dir.path());
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.out.contains("000000000000004-procNFe.xml\talterado\n"));
    EXPECT_TRUE(failed.out.contains("000000000000005-procNFe.xml\tsem-assinatura\n"));
    EXPECT_TRUE(failed.err.contains("NSU 000000000000004: alterado depois de assinado"))
        << failed.err.toStdString();

    // Without --verify the lines keep their five fields.
    const Outcome plain = run({"--extract", "-d", "plain"}, bad, dir.path());
    // The same response that failed above: without --verify an altered or unsigned document is
    // simply extracted, and its state does not touch the exit status.
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out.split('\n').front().count('\t'), 4);
}

// Many documents verified on worker threads: each line keeps its document's place and its own
// state, across batches (a low open-file limit makes them small), with large documents (slow to
// check) before small ones so that workers finish out of order; a document that fails on the
// way takes only its own line.
TEST(VerifyCommand, ExtractVerifiesManyDocumentsInTheirOrder)
{
    const TestPki& pki = TestPki::shared();
    const QByteArray valid = signDocument(sampleNfe(), pki.company);
    const QByteArray large = signDocument(
        sampleNfe(QStringLiteral("2026-06-15T10:00:00-03:00"), 400 * 1024), pki.company);
    const QByteArray largeAltered = replaceFirst(large, "100.00", "900.00");
    const QByteArray altered = replaceFirst(valid, "100.00", "900.00");
    // Damages the signature value instead of the content, which gives "invalida" where a changed
    // amount gives "alterado".
    const QByteArray flipped = flipSignatureValue(valid);
    const QByteArray event = signDocument(sampleEvent(), pki.company, {}, "infEvento");
    // Only the beginning of the packed text, so the document ends before its gzip stream does.
    const QByteArray cutShort = packed(valid).left(200);
    const struct
    {
        QByteArray text; // the docZip's Base64
        const char* schema;
        const char* token; // nullptr: no line, the document fails
    } kinds[] = {
        {packed(large), "procNFe_v4.00.xsd", "valida"},
        {packed(largeAltered), "procNFe_v4.00.xsd", "alterado"},
        {packed(valid), "procNFe_v4.00.xsd", "valida"},
        {packed(altered), "procNFe_v4.00.xsd", "alterado"},
        {packed(sampleNfe()), "procNFe_v4.00.xsd", "sem-assinatura"},
        {packed(sampleSummary()), "resNFe_v1.01.xsd", "nao-se-aplica"},
        {packed(flipped), "procNFe_v4.00.xsd", "invalida"},
        {cutShort, "procNFe_v4.00.xsd", nullptr},
        {packed(event), "procEventoNFe_v1.00.xsd", "valida"},
    };
    // Twenty turns through the nine kinds. One kind in each turn has no line, which leaves 160
    // expected lines, and four have a state that must be explained, which makes 80 entries in
    // `failures`.
    constexpr int kDocuments = 180;
    QByteArray docZips;
    QByteArrayList expected;
    QByteArrayList failures; // the NSUs whose signature is said on standard error
    for (int i = 0; i < kDocuments; ++i) {
        const auto& kind = kinds[size_t(i) % std::size(kinds)];
        const QByteArray nsu = QByteArray::number(i + 1).rightJustified(15, '0');
        docZips += docZip(nsu, kind.schema, kind.text);
        // The NSU is used up all the same, so the expected list has gaps: 000000000000008 is the
        // first one missing.
        if (!kind.token)
            continue;
        // Keyed by the schema instead of the file name, such as
        // "notas/000000000000001-procNFe_v4.00.xsd", then a tab and the state. The loop over the
        // output rebuilds its lines into the same form.
        expected << QByteArray("notas/") + nsu + '-' + kind.schema + '\t' + kind.token;
        if (QByteArrayList{"alterado", "sem-assinatura", "invalida"}.contains(kind.token))
            failures << nsu;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("resp.xml")), retDistDFeInt(Service::NFe, docZips));
    // The limit set in the shell is inherited by the program, and 96 descriptors cannot hold 180
    // files open at once. With exec the program takes the shell's place, so the exit status
    // checked is its own.
    const Outcome r = shell(QStringLiteral("ulimit -n 96 && cd \"$1\" && exec \"$2\" "
                                           "--extract resp.xml -d notas --verify"),
                            {dir.path(), QStringLiteral(VERLAXO_DECODE)});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();

    QByteArrayList got;
    for (const QByteArray& line : r.out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QByteArrayList fields = line.split('\t');
        // Has to stop the test here, as the fields are read by index below.
        ASSERT_EQ(fields.size(), 6) << line.toStdString();
        // "notas/NSU-KIND.xml" back to "notas/NSU-" and the schema it came from.
        QByteArray path = fields[4];
        // "notas/000000000000001-procNFe.xml" gives "procNFe": the first '-' ends the NSU, since
        // the folder's name has none, and chopped(4) drops ".xml". The schema must begin with this
        // kind.
        const QByteArray kind = path.mid(path.indexOf('-') + 1).chopped(4);
        got << path.left(path.indexOf('-') + 1) + fields[1] + '\t' + fields[5];
        EXPECT_TRUE(fields[1].startsWith(kind)) << line.toStdString();
    }
    // Comparing the whole lists catches a lost, doubled or misplaced line as well as a wrong
    // state.
    EXPECT_EQ(got, expected);
    // The reasons name the right documents, in their order.
    qsizetype from = 0;
    for (const QByteArray& nsu : failures) {
        // Each search starts where the previous NSU was found, so a reason printed out of order is
        // not found and gives -1.
        const qsizetype at = r.err.indexOf("NSU " + nsu + ": ", from);
        ASSERT_GE(at, 0) << nsu.toStdString() << "\n" << r.err.toStdString();
        from = at;
    }
    EXPECT_FALSE(r.err.contains("NSU 000000000000001: ")); // valid: nothing said

    // The same documents all valid: exit 0, every line "valida".
    QByteArray allValid;
    // Large and small documents alternate, so that here too the checks take unequal time.
    for (int i = 0; i < 40; ++i)
        allValid += docZip(QByteArray::number(i + 1).rightJustified(15, '0'), "procNFe_v4.00.xsd",
                           packed(i % 2 ? valid : large));
    const Outcome good = run({"--extract", "--verify", "-d", "ok"},
                             retDistDFeInt(Service::NFe, allValid), dir.path());
    EXPECT_EQ(good.exitCode, 0) << good.err.toStdString();
    EXPECT_EQ(good.out.count("\tvalida\n"), 40);
    // With 40 lines in all and 40 that end in "valida", no line can have another state.
    EXPECT_EQ(good.out.count('\n'), 40);
}

} // namespace
