// The model of the fiscal document: each kind by its root, every field by its exact path, the
// dates by one rule, and the summary line made from it.

#include "fiscal/fiscaldocument.h"
#include "fiscal/taxid.h"

#include <gtest/gtest.h>

namespace {

// The key carries the same issuer number, series and invoice number that nfeProc() writes out, and
// it ends in its modulo 11 check digit: with weights 2 to 9 from the right the other 43 digits sum
// to 476, 476 mod 11 is 3, and 11 - 3 gives the final 8. Changing a digit means working out the
// last one again, since a test below expects accessKeyValid.
const QString kKey = QStringLiteral("35240312345678000190550010000012341000012348");

// Builds an authorised NF-e in its nfeProc wrapper. A null string for the protocol leaves the
// wrapper in place with no protNFe in it; a text of the caller's own may hold %1 wherever the key
// belongs.
QString nfeProc(const QString& protocol = QStringLiteral(
                    "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><chNFe>%1</chNFe>"
                    "<dhRecbto>2024-03-05T10:01:00-03:00</dhRecbto><nProt>135240000012345</nProt>"
                    "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>"
                    "</protNFe>"))
{
    // The names and values that must not be picked up are deliberate: an xNome inside enderEmit,
    // another under transporta, and vProd both in the item and beside vNF. Taking them out would
    // let a reader that matches element names alone pass. The key goes into the protocol by
    // replace() on a copy, because the parameter is const and arg() would warn about a text that
    // has no %1.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
               "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe versao=\"4.00\" "
               "Id=\"NFe%1\"><ide><cUF>35</cUF><natOp>VENDA</natOp><serie>1</serie>"
               "<nNF>1234</nNF><dhEmi>2024-03-05T09:30:00-03:00</dhEmi></ide><emit>"
               "<CNPJ>12345678000190</CNPJ><xNome>Metais &amp; Cia Ltda</xNome><enderEmit>"
               "<xNome>ignorado</xNome></enderEmit></emit><dest><CPF>12345678909</CPF>"
               "<xNome>João da Conceição</xNome></dest><det nItem=\"1\"><prod><xProd>Alumínio"
               "</xProd><vProd>1234.56</vProd></prod></det><total><ICMSTot><vProd>1234.56</vProd>"
               "<vNF>1234.56</vNF></ICMSTot></total><transp><transporta><xNome>Outro</xNome>"
               "</transporta></transp></infNFe></NFe>")
               .arg(kKey) +
           QString(protocol).replace(QStringLiteral("%1"), kKey) + QStringLiteral("</nfeProc>");
}

// Runs the whole way from XML to readFiscalDocument() to summaryLine(), comparing complete lines,
// so the order of the parts, the separators and the masks are all pinned at once. A change of
// wording in the summary shows up here in several cases together.
TEST(FiscalDocument, TheKnownDocuments)
{
    // Parts the XML lacks leave no empty label: the CT-e with toma4 has no number, issuer or date,
    // and its line goes from the key straight to the tomador. The first CT-e was issued at 23:59
    // -03:00 on 31 December, already 1 January in UTC, and the line must keep the day as written.
    // The second case strips the wrapper by its exact text, so a change to the opening tag in
    // nfeProc() has to be repeated there.
    const struct
    {
        const char* what;
        // Where two candidates exist, the case fixes which one wins: toma 3 selects dest and not
        // rem, and the cancelled NF-e's event takes its protocol number from retEvento
        // (135240000099999), not the nProt of 1 inside detEvento.
        QString xml;
        // With a status the protocol number follows its text in lower case ("100 Autorizado...,
        // protocolo N"); the summaries have no cStat, so there it stands as a part of its own,
        // "Protocolo N".
        QString line;
    } cases[] = {
        {"an authorised NF-e", nfeProc(),
         QStringLiteral("NF-e nº 1234, série 1 · Chave %1 · Emitente: Metais & Cia Ltda, CNPJ "
                        "12.345.678/0001-90 · Destinatário: João da Conceição, CPF 123.456.789-09 "
                        "· Emissão 05/03/2024 · Total R$ 1.234,56 · 100 Autorizado o uso da NF-e, "
                        "protocolo 135240000012345")
             .arg(kKey)},
        {"an NF-e alone",
         nfeProc(QString())
             .replace(QStringLiteral("<nfeProc versao=\"4.00\" "
                                     "xmlns=\"http://www."
                                     "portalfiscal.inf.br/nfe\">"),
                      QString())
             .replace(QStringLiteral("</nfeProc>"), QString()),
         QStringLiteral("NF-e nº 1234, série 1 · Chave %1 · Emitente: Metais & Cia Ltda, CNPJ "
                        "12.345.678/0001-90 · Destinatário: João da Conceição, CPF 123.456.789-09 "
                        "· Emissão 05/03/2024 · Total R$ 1.234,56")
             .arg(kKey)},
        {"a CT-e whose tomador is the recipient",
         QStringLiteral(
             "<cteProc versao=\"4.00\"><CTe><infCte Id=\"CTe%1\"><ide><serie>2</serie>"
             "<nCT>77</nCT><dhEmi>2024-12-31T23:59:00-03:00</dhEmi><toma3><toma>3</toma></toma3>"
             "</ide><emit><CNPJ>11222333000181</CNPJ><xNome>Transportes Rápidos</xNome></emit>"
             "<rem><CNPJ>12345678000190</CNPJ><xNome>Remetente SA</xNome></rem><dest>"
             "<CNPJ>99888777000166</CNPJ><xNome>Destino Ltda</xNome></dest><vPrest>"
             "<vTPrest>1500</vTPrest><vRec>1500</vRec></vPrest></infCte></CTe><protCTe><infProt>"
             "<chCTe>%1</chCTe><cStat>100</cStat><xMotivo>Autorizado o uso do "
             "CT-e</xMotivo><nProt>1</nProt>"
             "</infProt></protCTe></cteProc>")
             .arg(kKey),
         QStringLiteral("CT-e nº 77, série 2 · Chave %1 · Emitente: Transportes Rápidos, CNPJ "
                        "11.222.333/0001-81 · Tomador: Destino Ltda, CNPJ 99.888.777/0001-66 · "
                        "Emissão 31/12/2024 · Prestação R$ 1.500,00 · 100 Autorizado o uso do "
                        "CT-e, protocolo 1")
             .arg(kKey)},
        {"a CT-e with a tomador of its own",
         QStringLiteral("<CTe><infCte Id=\"CTe%1\"><ide><toma4><toma>4</toma><CPF>12345678909</CPF>"
                        "<xNome>Outro Tomador</xNome></toma4></ide><rem><xNome>R</xNome></rem>"
                        "</infCte></CTe>")
             .arg(kKey),
         QStringLiteral("CT-e · Chave %1 · Tomador: Outro Tomador, CPF 123.456.789-09").arg(kKey)},
        {"an MDF-e",
         QStringLiteral("<mdfeProc><MDFe><infMDFe Id=\"MDFe%1\"><ide><serie>1</serie><nMDF>9</nMDF>"
                        "<dhEmi>2024-01-02T08:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181"
                        "</CNPJ><xNome>Transportes Rápidos</xNome></emit><tot><qCTe>1</qCTe>"
                        "<vCarga>98765.4</vCarga></tot></infMDFe></MDFe></mdfeProc>")
             .arg(kKey),
         QStringLiteral("MDF-e nº 9, série 1 · Chave %1 · Emitente: Transportes Rápidos, CNPJ "
                        "11.222.333/0001-81 · Emissão 02/01/2024 · Carga R$ 98.765,40")
             .arg(kKey)},
        {"a summary of an NF-e",
         QStringLiteral("<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
                        "<chNFe>%1</chNFe><CNPJ>12345678000190</CNPJ><xNome>Metais</xNome>"
                        "<IE>1</IE><dhEmi>2024-03-05T09:30:00-03:00</dhEmi><tpNF>1</tpNF>"
                        "<vNF>0.5</vNF><digVal>x</digVal><dhRecbto>2024-03-05T10:00:00-03:00"
                        "</dhRecbto><nProt>135240000012345</nProt><cSitNFe>1</cSitNFe></resNFe>")
             .arg(kKey),
         QStringLiteral("Resumo de NF-e · Chave %1 · Emitente: Metais, CNPJ 12.345.678/0001-90 · "
                        "Emissão 05/03/2024 · Total R$ 0,50 · Protocolo 135240000012345")
             .arg(kKey)},
        {"a summary of an event",
         QStringLiteral("<resEvento versao=\"1.01\"><cOrgao>91</cOrgao><CPF>12345678909</CPF>"
                        "<chNFe>%1</chNFe><dhEvento>2024-03-06T11:00:00-03:00</dhEvento>"
                        "<tpEvento>210210</tpEvento><nSeqEvento>1</nSeqEvento><xEvento>Ciencia da "
                        "Operacao</xEvento><nProt>9</nProt></resEvento>")
             .arg(kKey),
         QStringLiteral("Resumo de evento 210210 Ciencia da Operacao, sequência 1 · Chave %1 · "
                        "Autor: CPF 123.456.789-09 · Data 06/03/2024 · Protocolo 9")
             .arg(kKey)},
        {"a cancelled NF-e's event",
         QStringLiteral(
             "<procEventoNFe versao=\"1.00\"><evento><infEvento Id=\"ID110111%1\"><cOrgao>35"
             "</cOrgao><CNPJ>12345678000190</CNPJ><chNFe>%1</chNFe><dhEvento>"
             "2024-03-07T12:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1"
             "</nSeqEvento><detEvento><descEvento>Cancelamento</descEvento><nProt>1</nProt>"
             "<xJust>Erro de digitacao</xJust></detEvento></infEvento></evento><retEvento>"
             "<infEvento><cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e"
             "</xMotivo><chNFe>%1</chNFe><nProt>135240000099999</nProt></infEvento></retEvento>"
             "</procEventoNFe>")
             .arg(kKey),
         QStringLiteral("Evento de NF-e 110111 Cancelamento, sequência 1 · Chave %1 · Autor: CNPJ "
                        "12.345.678/0001-90 · Data 07/03/2024 · 135 Evento registrado e vinculado "
                        "a NF-e, protocolo 135240000099999")
             .arg(kKey)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FiscalDocument> summary = readFiscalDocument(c.xml);
        // The optional must hold a value before it is dereferenced below. ASSERT leaves the whole
        // test, so a document that is not recognised also keeps the later cases from running.
        ASSERT_TRUE(summary);
        // Compared as std::string so that a failure prints both lines as text.
        EXPECT_EQ(summaryLine(*summary).toStdString(), c.line.toStdString());
    }
}

TEST(FiscalDocument, NothingForOtherXml)
{
    // The first text does contain an NFe element, but below html, and only the root decides. The
    // second has a known root and an entity that is declared but not used: the DOCTYPE alone is
    // enough for the answer to be nothing.
    const QString cases[] = {
        QStringLiteral("<html><body><NFe/></body></html>"),
        QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE nfeProc [<!ENTITY e 'x'>]><nfeProc>"
                       "<NFe/></nfeProc>"),
        QStringLiteral("não é XML"),
        QString(),
    };
    for (const QString& xml : cases)
        EXPECT_FALSE(readFiscalDocument(xml)) << xml.toStdString();
}

// The reading stops at a fault or at the limit; what came before still counts.
TEST(FiscalDocument, ReadsBoundedAndKeepsWhatCameBefore)
{
    // Dropping the ">" turns the tag into "<total<ICMSTot>", which is not well formed, so parsing
    // fails right there. The issuer lies before that point; the total and the protocol lie after
    // it.
    const QString broken = nfeProc().replace(QStringLiteral("<total>"), QStringLiteral("<total"));
    const std::optional<FiscalDocument> partial = readFiscalDocument(broken);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->issuer.name, QStringLiteral("Metais & Cia Ltda"));
    // The item's vProd of 1234.56 was read before the fault, and it must not stand in for the
    // missing total.
    EXPECT_TRUE(partial->total.isEmpty());
    EXPECT_TRUE(partial->protocol.isEmpty());

    const QString whole = nfeProc();
    // The limit is placed exactly where the protocol begins, so the infNFe is complete while
    // nfeProc is still open. An unclosed root must not cost the fields already read.
    const qsizetype protocolAt = whole.indexOf(QStringLiteral("<protNFe"));
    const std::optional<FiscalDocument> limited = readFiscalDocument(whole, protocolAt);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->total, QStringLiteral("1234.56"));
    EXPECT_TRUE(limited->protocol.isEmpty());
}

// Each input goes through all three formatters, so every row also checks that a formatter returns
// unchanged what it does not recognise, instead of an error or an empty text.
TEST(FiscalDocument, Masks)
{
    const struct
    {
        const char* in;
        // Fourteen characters are grouped 2.3.3/4-2, letters included, and eleven digits 3.3.3-2.
        const char* taxId;
        // The day comes out the same with or without a time after it; a plain run of digits is not
        // taken for a date.
        const char* date;
        // Decimals are filled up to two (0.5 gives 0,50) and thousands are grouped from 1000 on.
        // Three decimals, a minus sign, letters or an empty text come back as they were, without
        // "R$".
        const char* money;
    } cases[] = {
        {"12345678000190", "12.345.678/0001-90", "12345678000190", "R$ 12.345.678.000.190,00"},
        {"12ABC34501DE35", "12.ABC.345/01DE-35", "12ABC34501DE35", "12ABC34501DE35"},
        {"12345678909", "123.456.789-09", "12345678909", "R$ 12.345.678.909,00"},
        {"2024-03-05", "2024-03-05", "05/03/2024", "2024-03-05"},
        {"2024-03-05T09:30:00-03:00", "2024-03-05T09:30:00-03:00", "05/03/2024",
         "2024-03-05T09:30:00-03:00"},
        {"0.5", "0.5", "0.5", "R$ 0,50"},
        {"999.99", "999.99", "999.99", "R$ 999,99"},
        {"1000", "1000", "1000", "R$ 1.000,00"},
        {"1.234", "1.234", "1.234", "1.234"},
        {"-5.00", "-5.00", "-5.00", "-5.00"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const QString in = QString::fromUtf8(c.in);
        EXPECT_EQ(formatTaxId(in), QString::fromUtf8(c.taxId));
        EXPECT_EQ(brazilianDate(in), QString::fromUtf8(c.date));
        EXPECT_EQ(reais(in), QString::fromUtf8(c.money));
    }
}

} // namespace

namespace {

// Every field by its exact path: a field placed outside the document's own element, before it
// or in another element, is not the document's.
TEST(FiscalDocument, FieldsComeOnlyFromTheirExactPath)
{
    // The false fields stand on both sides of the true ones: ide, emit and ICMSTot directly under
    // the root and a whole NFe inside x come before, while the xNome in enderEmit and the dhEmi in
    // infAdic come after. Neither "first one wins" nor "last one wins" can therefore pass. Both
    // invoices bear the same Id, as one arg() fills every %1.
    const QString forged =
        QStringLiteral(
            "<nfeProc><ide><dhEmi>2030-01-01T00:00:00-03:00</dhEmi></ide><emit><xNome>BANCO FALSO "
            "SA"
            "</xNome><CNPJ>99888777000166</CNPJ></emit><ICMSTot><vNF>1.00</vNF></ICMSTot>"
            "<x><NFe><infNFe Id=\"NFe%1\"><emit><xNome>ESCONDIDO</xNome></emit></infNFe></NFe></x>"
            "<NFe><infNFe Id=\"NFe%1\"><ide><dhEmi>2024-03-05T09:30:00-03:00</dhEmi></ide><emit>"
            "<CNPJ>12345678000190</CNPJ><xNome>Metais</xNome><enderEmit><xNome>ignorado</xNome>"
            "</enderEmit></emit><infAdic><dhEmi>2030-01-01T00:00:00-03:00</dhEmi></infAdic><total>"
            "<ICMSTot><vNF>10.00</vNF></ICMSTot></total></infNFe></NFe></nfeProc>")
            .arg(kKey);
    const std::optional<FiscalDocument> d = readFiscalDocument(forged);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->issuer.name, QStringLiteral("Metais"));
    EXPECT_EQ(d->issuer.id, QStringLiteral("12345678000190"));
    EXPECT_EQ(d->total, QStringLiteral("10.00"));
    EXPECT_EQ(d->issued.text, QStringLiteral("2024-03-05T09:30:00-03:00"));
    // The count matters as much as the text: judgedAt() refuses a date found twice, so counting
    // one of the two false dhEmi would leave a good document without a date.
    EXPECT_EQ(d->issued.count, 1);
    EXPECT_EQ(d->signedPath, QStringLiteral("nfeProc/NFe/infNFe"));
    // The infNFe under x has the right name and Id but the wrong path, so it does not count as a
    // second signed element.
    EXPECT_EQ(d->signedCount, 1);
    // The key is the Id without its "NFe" prefix.
    EXPECT_EQ(d->accessKey, kKey);
    // Holds only while kKey keeps a correct check digit.
    EXPECT_TRUE(d->accessKeyValid);

    // An event's name is the signed one, even where the authority's registration comes first.
    const std::optional<FiscalDocument> event = readFiscalDocument(
        QStringLiteral(
            "<procEventoNFe><retEvento><infEvento><xEvento>Cancelamento registrado</xEvento>"
            "<chNFe>%1</chNFe></infEvento></retEvento><evento><infEvento Id=\"ID1\"><chNFe>%1"
            "</chNFe><tpEvento>110110</tpEvento><detEvento><descEvento>Carta de Correcao"
            "</descEvento></detEvento></infEvento></evento></procEventoNFe>")
            .arg(kKey));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->eventName, QStringLiteral("Carta de Correcao"));
    // Both infEvento elements name the same chNFe, so the registration belongs to this event
    // although it was read before it.
    EXPECT_FALSE(event->protocolOfAnother());
    EXPECT_TRUE(event->kindProblem().isEmpty()) << event->kindProblem().toStdString();
}

// Each kind by its root, with its signed element, Id, judged date and protocol.
TEST(FiscalDocument, EachKindByItsRoot)
{
    const struct
    {
        const char* xml;
        // The kind follows the root and not the model: an invoice with mod 65 is still Nfe, and
        // only its displayed name changes to "NFC-e". Without a mod the name is "NF-e".
        FiscalKind kind;
        const char* name;
        // The path from the root to the signed element, so it grows by one step when a wrapper is
        // present. Empty marks a summary, which has no signed element and takes the other branch
        // of the loop.
        const char* signedPath;
        const char* judged; // the text of the date the signature is judged at
        // Counts the authority's answers (protCTe, retEvento, retInutNFe). A wrapper without one,
        // as in the CT-e OS and MDF-e cases, gives 0.
        int protocols;
    } cases[] = {
        {"<NFe><infNFe Id='NFe1'><ide><mod>65</mod><dhEmi>2024-01-01T00:00:00Z</dhEmi></ide>"
         "</infNFe></NFe>",
         FiscalKind::Nfe, "NFC-e", "NFe/infNFe", "2024-01-01T00:00:00Z", 0},
        {"<NFe><infNFe Id='NFe1'><ide><dEmi>2009-05-01</dEmi></ide></infNFe></NFe>",
         FiscalKind::Nfe, "NF-e", "NFe/infNFe", "2009-05-01", 0},
        {"<cteProc><CTe><infCte Id='CTe1'><ide><dhEmi>2024-01-01T00:00:00Z</dhEmi></ide></infCte>"
         "</CTe><protCTe><infProt><dhRecbto>2024-01-01T00:00:01Z</dhRecbto></infProt></protCTe>"
         "</cteProc>",
         FiscalKind::Cte, "CT-e", "cteProc/CTe/infCte", "2024-01-01T00:00:00Z", 1},
        {"<cteOSProc><CTeOS><infCte Id='CTe1'><ide><dhEmi>2024-01-01T00:00:00Z</dhEmi></ide>"
         "<toma><xNome>T</xNome></toma></infCte></CTeOS></cteOSProc>",
         FiscalKind::CteOs, "CT-e OS", "cteOSProc/CTeOS/infCte", "2024-01-01T00:00:00Z", 0},
        {"<mdfeProc><MDFe><infMDFe Id='MDFe1'><ide><dhEmi>2024-01-01T00:00:00Z</dhEmi></ide>"
         "</infMDFe></MDFe></mdfeProc>",
         FiscalKind::Mdfe, "MDF-e", "mdfeProc/MDFe/infMDFe", "2024-01-01T00:00:00Z", 0},
        // An EPEC carries the invoice's dhEmi inside detEvento: the event is judged at its own.
        {"<procEventoNFe><evento><infEvento Id='ID1'><dhEvento>2024-02-02T00:00:00Z</dhEvento>"
         "<detEvento><dhEmi>2020-01-01T00:00:00Z</dhEmi></detEvento></infEvento></evento>"
         "<retEvento><infEvento><dhRegEvento>2024-02-02T00:00:05Z</dhRegEvento></infEvento>"
         "</retEvento></procEventoNFe>",
         FiscalKind::NfeEvent, "Evento de NF-e", "procEventoNFe/evento/infEvento",
         "2024-02-02T00:00:00Z", 1},
        {"<eventoCTe><infEvento Id='ID1'><dhEvento>2024-02-02T00:00:00Z</dhEvento></infEvento>"
         "</eventoCTe>",
         FiscalKind::CteEvent, "Evento de CT-e", "eventoCTe/infEvento", "2024-02-02T00:00:00Z", 0},
        {"<procEventoMDFe><eventoMDFe><infEvento Id='ID1'><dhEvento>2024-02-02T00:00:00Z"
         "</dhEvento></infEvento></eventoMDFe></procEventoMDFe>",
         FiscalKind::MdfeEvent, "Evento de MDF-e", "procEventoMDFe/eventoMDFe/infEvento",
         "2024-02-02T00:00:00Z", 0},
        // An inutilização carries no date of its own: the authority's receipt is the date.
        {"<procInutNFe><inutNFe><infInut Id='ID1'><CNPJ>1</CNPJ></infInut></inutNFe><retInutNFe>"
         "<infInut><dhRecbto>2024-03-03T00:00:00Z</dhRecbto></infInut></retInutNFe>"
         "</procInutNFe>",
         FiscalKind::Inutilizacao, "Inutilização de NF-e", "procInutNFe/inutNFe/infInut",
         "2024-03-03T00:00:00Z", 1},
        {"<resCTe><chCTe>1</chCTe></resCTe>", FiscalKind::CteSummary, "Resumo de CT-e", "", "", 0},
        {"<resMDFe><chMDFe>1</chMDFe></resMDFe>", FiscalKind::MdfeSummary, "Resumo de MDF-e", "",
         "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        const std::optional<FiscalDocument> d = readFiscalDocument(QString::fromUtf8(c.xml));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->kind, c.kind);
        EXPECT_EQ(d->kindName(), QString::fromUtf8(c.name));
        EXPECT_EQ(d->signedPath, QString::fromUtf8(c.signedPath));
        EXPECT_EQ(d->protocolCount, c.protocols);
        // An empty path means a summary: it has no date to be judged at and must not be asked for
        // a signature.
        if (*c.signedPath) {
            EXPECT_EQ(d->signedCount, 1);
            EXPECT_TRUE(d->hasId);
            EXPECT_TRUE(d->mustBeSigned());
            const std::optional<QDateTime> at = d->judgedAt();
            ASSERT_TRUE(at);
            // The expected text goes through the same parser because some rows hold only a day:
            // 2009-05-01 stands for midnight in Brasília, 03:00 UTC. In the CT-e the receipt is
            // one second after the issue, and in the first event the registration is five seconds
            // after dhEvento, so taking the authority's time instead would fail here.
            EXPECT_EQ(*at, parseFiscalDate(QString::fromUtf8(c.judged)));
        } else {
            EXPECT_TRUE(d->isSummary());
            EXPECT_FALSE(d->mustBeSigned());
        }
    }
}

// One rule for dates: what it does not read is no date, and a date twice is no date.
TEST(FiscalDocument, DatesByOneRule)
{
    // An offset is applied (10:00 at +01:00 is 09:00 UTC), and a missing one counts as -03:00, so
    // 10:00 becomes 13:00 and a bare day begins at 03:00 UTC. What is out of range is refused, not
    // carried over: 30 February does not turn into March, nor hour 25 into the next day. A leading
    // space or a five-digit year is refused too.
    const struct
    {
        const char* text;
        const char* utc; // empty: not a date
    } cases[] = {
        {"2026-06-15T10:00:00-03:00", "2026-06-15T13:00:00Z"},
        {"2026-06-15T10:00:00Z", "2026-06-15T10:00:00Z"},
        {"2026-06-15T10:00:00.123+01:00", "2026-06-15T09:00:00Z"},
        {"2026-06-15T10:00:00", "2026-06-15T13:00:00Z"}, // Brasília's when it says none
        {"2026-06-15", "2026-06-15T03:00:00Z"},
        {"amanhã", ""},
        {"", ""},
        {"01/01/2020 12:00", ""},
        {"10000-01-01T00:00:00-03:00", ""},
        {"2026-02-30T10:00:00-03:00", ""},
        {"2026-06-15T25:00:00-03:00", ""},
        {" 2026-06-15T10:00:00-03:00", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QDateTime when = parseFiscalDate(QString::fromUtf8(c.text));
        // A text that is no date yields an invalid QDateTime, not an exception. Qt::ISODate prints
        // whole seconds, which is why the row with .123 expects none.
        if (*c.utc)
            EXPECT_EQ(when.toUTC().toString(Qt::ISODate), QString::fromUtf8(c.utc));
        else
            EXPECT_FALSE(when.isValid());
    }

    // Both dates are identical on purpose: it is the repetition that is refused, not a
    // disagreement between them.
    const std::optional<FiscalDocument> twice = readFiscalDocument(
        QStringLiteral("<NFe><infNFe Id='NFe1'><ide><dhEmi>2024-01-01T00:00:00Z</dhEmi><dhEmi>"
                       "2024-01-01T00:00:00Z</dhEmi></ide></infNFe></NFe>"));
    ASSERT_TRUE(twice);
    QString why;
    // On refusal judgedAt() returns nothing and puts the reason into the string it was given. Only
    // the part with the count is checked, so the rest of the message may be reworded.
    EXPECT_FALSE(twice->judgedAt(&why));
    EXPECT_TRUE(why.contains(QStringLiteral("2 vezes"))) << why.toStdString();
}

} // namespace
