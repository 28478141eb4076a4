// The summary line of the fiscal documents that the tool knows by their root, and nothing for
// any other XML.

#include "reading/documentsummary.h"

#include <gtest/gtest.h>

namespace {

// Goes into the sample documents and into the expected lines alike through %1, so changing it here
// keeps both sides in step. Where an Id carries the key, the document puts letters such as "NFe"
// or "CTe" before these 44 digits, and the expected line shows the digits alone.
const QString kKey = QStringLiteral("35240312345678000190550010000012341000012345");

// The protocol block is a parameter so that a case can leave it out: an empty string yields a
// document that closes straight after the NFe. The default text holds its own %1, which is filled
// separately from the one in the Id.
QString nfeProc(const QString& protocol = QStringLiteral(
                    "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><chNFe>%1</chNFe>"
                    "<dhRecbto>2024-03-05T10:01:00-03:00</dhRecbto><nProt>135240000012345</nProt>"
                    "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>"
                    "</protNFe>"))
{
    // Several elements are there to be passed over: the xNome inside enderEmit and the one inside
    // transporta share their name with the issuer's and the recipient's, yet neither "ignorado"
    // nor "Outro" may reach the summary. The key enters the protocol through replace() on a copy,
    // because arg() would warn when an empty protocol has no %1 to fill.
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

// Whole lines are compared, so the order of the parts, their labels, the separators and the
// absence of a part whose element is missing are all held fixed at once.
TEST(DocumentSummary, TheKnownDocuments)
{
    // Some cases turn on which of several elements is chosen. With toma 3 the tomador is taken
    // from dest, not rem, while toma4 brings a name and CPF of its own. The cancellation has two
    // nProt, and the line shows the one from retEvento, 135240000099999, not the 1 inside
    // detEvento.
    const struct
    {
        const char* what;
        // Documents are cut down to a few elements and some omit the namespace, so recognition
        // cannot depend on either. The NF-e alone is the full sample with its nfeProc wrapper
        // stripped and no protocol, which must give the same line without the closing status part.
        QString xml;
        // Values appear here already masked: 98765.4 becomes R$ 98.765,40, and
        // 2024-12-31T23:59:00-03:00 stays 31/12/2024, although in UTC it is already the next day.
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
             "<cStat>100</cStat><xMotivo>Autorizado o uso do CT-e</xMotivo><nProt>1</nProt>"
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
        const std::optional<DocumentSummary> summary = summarizeDocument(c.xml);
        // ASSERT rather than EXPECT, since the next line dereferences the optional; a failure here
        // ends the test and the later cases do not run.
        ASSERT_TRUE(summary);
        EXPECT_EQ(summaryLine(*summary), c.line);
    }
}

TEST(DocumentSummary, NothingForOtherXml)
{
    // The html case holds an NFe below its root, which must not count. The second has a known root
    // but is refused for its DOCTYPE. The last two are text that is no markup and a null string.
    const QString cases[] = {
        QStringLiteral("<html><body><NFe/></body></html>"),
        QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE nfeProc [<!ENTITY e 'x'>]><nfeProc>"
                       "<NFe/></nfeProc>"),
        QStringLiteral("não é XML"),
        QString(),
    };
    for (const QString& xml : cases)
        EXPECT_FALSE(summarizeDocument(xml)) << xml.toStdString();
}

// The reading stops at a fault or at the limit; what came before still counts.
TEST(DocumentSummary, ReadsBoundedAndKeepsWhatCameBefore)
{
    // Dropping the ">" makes "<total<ICMSTot>", a fault placed after the issuer and the recipient
    // but before vNF and the protocol.
    const QString broken = nfeProc().replace(QStringLiteral("<total>"), QStringLiteral("<total"));
    const std::optional<DocumentSummary> partial = summarizeDocument(broken);
    ASSERT_TRUE(partial);
    // The issuer was read before the fault, with its &amp; already turned into "&".
    EXPECT_EQ(partial->issuerName, QStringLiteral("Metais & Cia Ltda"));
    EXPECT_TRUE(partial->total.isEmpty());
    EXPECT_TRUE(partial->protocol.isEmpty());

    const QString whole = nfeProc();
    // The limit falls exactly where the protocol starts, so the total lies inside it and only the
    // protocol is cut off.
    const qsizetype protocolAt = whole.indexOf(QStringLiteral("<protNFe"));
    const std::optional<DocumentSummary> limited = summarizeDocument(whole, protocolAt);
    ASSERT_TRUE(limited);
    // The summary keeps the amount as the document writes it; the R$ form appears only in the
    // line.
    EXPECT_EQ(limited->total, QStringLiteral("1234.56"));
    EXPECT_TRUE(limited->protocol.isEmpty());
}

// Each input goes through all three masks, because a mask must return text that does not fit its
// form unchanged.
TEST(DocumentSummary, Masks)
{
    const struct
    {
        const char* in;
        // Fourteen characters are grouped 2.3.3/4-2, letters included, and eleven digits 3.3.3-2.
        const char* taxId;
        // Only the leading year, month and day are used and turned round; a time and offset after
        // them are dropped.
        const char* date;
        // Thousands are grouped with dots and decimals padded to two, so 0.5 gives R$ 0,50 and
        // 1000 gives R$ 1.000,00. Three decimals, a minus sign or letters leave the text as it
        // was, with no rounding.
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
        // The three checks are EXPECTs, so one wrong mask does not hide the results of the others
        // for the same input.
        EXPECT_EQ(maskedTaxId(in), QString::fromUtf8(c.taxId));
        EXPECT_EQ(brazilianDate(in), QString::fromUtf8(c.date));
        EXPECT_EQ(reais(in), QString::fromUtf8(c.money));
    }
}

} // namespace
