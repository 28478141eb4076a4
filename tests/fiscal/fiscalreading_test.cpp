// The reading of a fiscal document: each kind's sections carry the document's own values, codes
// read in words, and items are offsets whose rows are read on demand, at a bounded cost.

#include "fiscal/fiscalreading.h"
#include "support/memorylimit.h"

#include <gtest/gtest.h>

namespace {

const QString kKey = QStringLiteral("35240312345678000190550010000012341000012348");

ReadingSection sectionOf(const std::vector<ReadingSection>& sections, const QString& title)
{
    for (const ReadingSection& s : sections)
        if (s.title == title)
            return s;
    return {};
}

QString describe(const ReadingSection& s)
{
    QString text = s.title + u'\n';
    for (const ReadingField& f : s.fields)
        text += QStringLiteral("  %1 = %2\n").arg(f.label, f.value);
    for (const ReadingSection& p : s.parts)
        text += QStringLiteral("  [") + describe(p) + u']';
    return text;
}

QString item(int n, const QString& tag = QStringLiteral("det"))
{
    return QStringLiteral("<%2 nItem=\"%1\"><prod><cProd>P%1</cProd><xProd>Peça %1</xProd>"
                          "<NCM>84821010</NCM><CFOP>5102</CFOP><uCom>UN</uCom>"
                          "<qCom>2.0000</qCom><vUnCom>10.5000000000</vUnCom>"
                          "<vProd>21.00</vProd></prod><imposto><vTotTrib>3.15</vTotTrib><ICMS>"
                          "<ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>21.00</vBC>"
                          "<pICMS>18.00</pICMS><vICMS>3.78</vICMS></ICMS00></ICMS><IPI>"
                          "<cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>21.00</vBC><pIPI>5.00</pIPI>"
                          "<vIPI>1.05</vIPI></IPITrib></IPI></imposto></%2>")
        .arg(n)
        .arg(tag);
}

QString nfe(const QString& items)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<nfeProc versao=\"4.00\" "
               "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe versao=\"4.00\" "
               "Id=\"NFe%1\"><ide><cUF>35</cUF><natOp>VENDA</natOp><mod>55</mod><serie>1</serie>"
               "<nNF>1234</nNF><dhEmi>2024-03-05T09:30:00-03:00</dhEmi><dhSaiEnt>2024-03-06T14:"
               "05:00-03:00</dhSaiEnt><tpNF>1</tpNF><tpAmb>2</tpAmb><finNFe>4</finNFe><indPres>7"
               "</indPres></ide><emit><CNPJ>12345678000190</CNPJ><xNome>Metais &amp; Cia Ltda"
               "</xNome><xFant>Metais</xFant><enderEmit><xLgr>Rua A</xLgr><nro>10</nro><xBairro>"
               "Centro</xBairro><xMun>São "
               "Paulo</xMun><UF>SP</UF><CEP>01001000</CEP><fone>1133334444"
               "</fone></enderEmit><IE>111222333444</IE></emit><dest><CPF>12345678909</CPF><xNome>"
               "João</xNome></dest>")
               .arg(kKey) +
           items +
           QStringLiteral(
               "<total><ICMSTot><vBC>63.00</vBC><vICMS>11.34</vICMS><vProd>63.00</vProd>"
               "<vNovo>1</vNovo><vNF>66.15</vNF></ICMSTot></total><transp><modFrete>0</modFrete>"
               "<transporta><CNPJ>12345678000190</CNPJ><xNome>Leva</xNome><xMun>Campinas</xMun>"
               "<UF>SP</UF></transporta><vol><qVol>2</qVol><esp>CAIXA</esp></vol><vol><qVol>1"
               "</qVol><pesoB>12.500</pesoB></vol></transp><cobr><fat><nFat>77</nFat><vOrig>66.15"
               "</vOrig><vLiq>66.15</vLiq></fat><dup><nDup>001</nDup><dVenc>2024-04-05</dVenc>"
               "<vDup>33.00</vDup></dup><dup><nDup>002</nDup><dVenc>2024-05-05</dVenc><vDup>33.15"
               "</vDup></dup></cobr><pag><detPag><tPag>17</tPag><vPag>50.00</vPag></detPag><detPag>"
               "<tPag>88</tPag><vPag>20.00</vPag></detPag><vTroco>3.85</vTroco></pag><infAdic>"
               "<infCpl>Obrigado</infCpl></infAdic></infNFe></NFe><protNFe versao=\"4.00\">"
               "<infProt><chNFe>%1</chNFe><dhRecbto>2024-03-05T10:01:00-03:00</dhRecbto><nProt>"
               "135240000012345</nProt><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e"
               "</xMotivo></infProt></protNFe></nfeProc>")
               .arg(kKey);
}

struct Expected
{
    QString title;
    std::vector<ReadingField> fields;
    std::vector<ReadingSection> parts = {};
};

void expectSections(const std::vector<ReadingSection>& sections,
                    const std::vector<Expected>& expected)
{
    for (const Expected& e : expected) {
        const ReadingSection want{e.title, e.fields, e.parts};
        const ReadingSection got = sectionOf(sections, e.title);
        EXPECT_EQ(got, want) << "got:\n"
                             << describe(got).toStdString() << "wanted:\n"
                             << describe(want).toStdString();
    }
}

TEST(FiscalReading, AnNfeSectionsCarryItsValues)
{
    const QString text = nfe(item(1) + item(2) + item(3));
    const std::optional<FiscalReading> reading = readFiscalReading(text);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->model.kind, FiscalKind::Nfe);
    EXPECT_EQ(reading->heading, QStringLiteral("NF-e nº 1234, série 1"));
    EXPECT_EQ(reading->groupedKey,
              QStringLiteral("3524 0312 3456 7800 0190 5500 1000 0012 3410 0001 2348"));
    using F = ReadingField;
    expectSections(
        reading->sections,
        {
            {QStringLiteral("Identificação"),
             {F{"Modelo", "55"}, F{"Série", "1"}, F{"Número", "1234"},
              F{"Emissão", "05/03/2024 09:30"}, F{"Saída/entrada", "06/03/2024 14:05"},
              F{"Natureza da operação", "VENDA"}, F{"Tipo", "Saída (1)"},
              F{"Finalidade", "Devolução de mercadoria (4)"}, F{"Presença do comprador", "7"},
              F{"Ambiente", "Homologação (2)"}}},
            {QStringLiteral("Emitente"),
             {F{"Nome", "Metais & Cia Ltda"}, F{"Nome fantasia", "Metais"},
              F{"CNPJ", "12.345.678/0001-90"}, F{"Inscrição estadual", "111222333444"},
              F{"Endereço", "Rua A, 10, Centro, São Paulo/SP, CEP 01001-000, Fone 1133334444"}}},
            {QStringLiteral("Destinatário"), {F{"Nome", "João"}, F{"CPF", "123.456.789-09"}}},
            {QStringLiteral("Totais"),
             {F{"Base de cálculo do ICMS", "R$ 63,00"}, F{"Valor do ICMS", "R$ 11,34"},
              F{"Valor dos produtos", "R$ 63,00"}, F{"vNovo", "R$ 1,00"},
              F{"Valor da nota", "R$ 66,15"}}},
            {QStringLiteral("Transporte"),
             {F{"Modalidade do frete", "Por conta do emitente (0)"}, F{"Transportador", "Leva"},
              F{"CNPJ", "12.345.678/0001-90"}, F{"Endereço", "Campinas/SP"}},
             {{"Volume 1", {F{"Quantidade", "2"}, F{"Espécie", "CAIXA"}}, {}},
              {"Volume 2", {F{"Quantidade", "1"}, F{"Peso bruto", "12.500"}}, {}}}},
            {QStringLiteral("Cobrança"),
             {F{"Fatura", "77"}, F{"Valor original", "R$ 66,15"}, F{"Valor líquido", "R$ 66,15"}},
             {{"Duplicata 1",
               {F{"Número", "001"}, F{"Vencimento", "05/04/2024"}, F{"Valor", "R$ 33,00"}},
               {}},
              {"Duplicata 2",
               {F{"Número", "002"}, F{"Vencimento", "05/05/2024"}, F{"Valor", "R$ 33,15"}},
               {}}}},
            {QStringLiteral("Pagamento"),
             {F{"Troco", "R$ 3,85"}},
             {{"Pagamento 1", {F{"Forma", "PIX (17)"}, F{"Valor", "R$ 50,00"}}, {}},
              {"Pagamento 2", {F{"Forma", "88"}, F{"Valor", "R$ 20,00"}}, {}}}},
            {QStringLiteral("Informações adicionais"),
             {F{"Informações complementares", "Obrigado"}}},
            {QStringLiteral("Autorização"),
             {F{"Situação", "100 - Autorizado o uso da NF-e"}, F{"Protocolo", "135240000012345"},
              F{"Recebimento", "05/03/2024 10:01"}}},
        });
}

TEST(FiscalReading, AnNfeWithoutItsProcessIsReadByItsOwnPaths)
{
    QString text = nfe(item(1));
    text = text.mid(text.indexOf(QStringLiteral("<NFe>")));
    text = text.left(text.indexOf(QStringLiteral("<protNFe")))
               .replace(QStringLiteral("<NFe>"),
                        QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"));
    const std::optional<FiscalReading> reading = readFiscalReading(text);
    ASSERT_TRUE(reading);
    EXPECT_EQ(sectionOf(reading->sections, QStringLiteral("Identificação")).fields.at(5),
              (ReadingField{QStringLiteral("Natureza da operação"), QStringLiteral("VENDA")}));
    EXPECT_TRUE(sectionOf(reading->sections, QStringLiteral("Autorização")).title.isEmpty());
    ASSERT_EQ(reading->items.offsets.size(), 1u);
}

TEST(FiscalReading, ItemOffsetsPointAtEachStartTagAndRowsAreReadFromThem)
{
    const struct
    {
        const char* what;
        QString text;
    } cases[] = {
        {"plain", nfe(item(1) + item(2) + item(3))},
        {"after a byte order mark", QChar(0xFEFF) + nfe(item(1) + item(2) + item(3))},
        {"spread over lines, with a character outside the BMP",
         nfe(item(1) + QStringLiteral("\r\n<!-- \U0001F600 <det> -->\n") + item(2) + item(3))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FiscalReading> reading = readFiscalReading(c.text);
        ASSERT_TRUE(reading);
        ASSERT_EQ(reading->items.offsets.size(), 3u);
        EXPECT_EQ(reading->items.columns.size(), 12);
        for (int i = 0; i < 3; ++i) {
            const qsizetype offset = reading->items.offsets[i];
            EXPECT_EQ(c.text.mid(offset, 13),
                      QStringLiteral("<det nItem=\"%1\"").arg(i + 1).left(13));
            EXPECT_EQ(readingItemRow(c.text, offset),
                      QStringList({QString::number(i + 1), QStringLiteral("P%1").arg(i + 1),
                                   QStringLiteral("Peça %1").arg(i + 1), "84821010", "5102", "UN",
                                   "2.0000", "10.5000000000", "R$ 21,00", "R$ 21,00", "R$ 3,78",
                                   "R$ 1,05"}));
        }
    }
}

TEST(FiscalReading, AnItemWithAPrefixIsReadAloneAndItsTaxesByGroup)
{
    const QString text = nfe(QString())
                             .replace(QStringLiteral("<nfeProc versao=\"4.00\" xmlns="),
                                      QStringLiteral("<n:nfeProc versao=\"4.00\" xmlns:n="))
                             .replace(QStringLiteral("</nfeProc>"), QStringLiteral("</n:nfeProc>"));
    // Only the root carries the prefix here: the rest stays in no namespace, which is enough to
    // give the items a prefix their slice does not declare.
    QString withItem = text;
    withItem.insert(withItem.indexOf(QStringLiteral("<total>")),
                    item(7, QStringLiteral("n:det"))
                        .replace(QStringLiteral("<prod>"), QStringLiteral("<n:prod>"))
                        .replace(QStringLiteral("</prod>"), QStringLiteral("</n:prod>")));
    const std::optional<FiscalReading> reading = readFiscalReading(withItem);
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->items.offsets.size(), 1u);
    const qsizetype offset = reading->items.offsets[0];
    EXPECT_EQ(withItem.mid(offset, 6), QStringLiteral("<n:det"));
    EXPECT_EQ(readingItemRow(withItem, offset).mid(0, 3), QStringList({"7", "P7", "Peça 7"}));
    using F = ReadingField;
    const std::vector<ReadingSection> taxes = readingItemTaxes(withItem, offset);
    const std::vector<ReadingSection> expected = {
        {"ICMS",
         {F{"Origem", "0"}, F{"CST", "00"}, F{"Modalidade da base de cálculo", "3"},
          F{"Base de cálculo", "R$ 21,00"}, F{"Alíquota (%)", "18.00"},
          F{"Valor do ICMS", "R$ 3,78"}},
         {}},
        {"IPI",
         {F{"Código de enquadramento", "999"}, F{"CST", "50"}, F{"Base de cálculo", "R$ 21,00"},
          F{"Alíquota (%)", "5.00"}, F{"Valor do IPI", "R$ 1,05"}},
         {}},
        {"Tributos", {F{"Valor aproximado dos tributos", "R$ 3,15"}}, {}},
    };
    EXPECT_EQ(taxes, expected);
    // An offset that is not an item's start reads nothing.
    for (const qsizetype wrong : {qsizetype(-1), offset + 1, qsizetype(0), withItem.size()}) {
        EXPECT_TRUE(readingItemRow(withItem, wrong).isEmpty()) << wrong;
        EXPECT_TRUE(readingItemTaxes(withItem, wrong).empty()) << wrong;
    }
}

TEST(FiscalReading, ItemsCostAnOffsetEach)
{
    QString items;
    for (int i = 1; i <= 100000; ++i)
        items += item(i);
    const QString text = nfe(items);
    std::optional<FiscalReading> reading;
    {
        // Far less than the text itself (over 70 MB): a copy of it, or a row held per item,
        // would not fit.
        AddressSpaceLimit limit(rlim_t(48) << 20);
        ASSERT_TRUE(limit.isSet());
        reading = readFiscalReading(text);
    }
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->items.offsets.size(), 100000u);
    EXPECT_EQ(readingItemRow(text, reading->items.offsets.back()).value(0), "100000");
    EXPECT_EQ(sectionOf(reading->sections, "Totais").fields.back(),
              (ReadingField{"Valor da nota", "R$ 66,15"}));
}

TEST(FiscalReading, ADtdOrAFaultKeepsWhatCameBefore)
{
    const QString whole = nfe(item(1) + item(2));
    const QString cut = whole.left(whole.indexOf(QStringLiteral("<det nItem=\"2\""))) +
                        QStringLiteral("<det nItem=\"2\"><prod></det>");
    const std::optional<FiscalReading> faulty = readFiscalReading(cut);
    ASSERT_TRUE(faulty);
    // The broken item's start tag was read before the fault: it still counts.
    EXPECT_EQ(faulty->items.offsets.size(), 2u);
    EXPECT_EQ(sectionOf(faulty->sections, "Identificação").fields.at(2),
              (ReadingField{"Número", "1234"}));
    EXPECT_TRUE(sectionOf(faulty->sections, "Totais").fields.empty());

    const QString dtd = QStringLiteral("<!DOCTYPE nfeProc [<!ENTITY a \"x\">]>") +
                        whole.mid(whole.indexOf(QStringLiteral("<nfeProc")));
    EXPECT_FALSE(readFiscalReading(dtd));
    EXPECT_FALSE(readFiscalReading(QStringLiteral("<html><body/></html>")));
    EXPECT_FALSE(readFiscalReading(QStringLiteral("não é XML")));
}

TEST(FiscalReading, ItsModelIsTheDocumentsOwn)
{
    const QString whole = nfe(item(1) + item(2) + item(3));
    QString bare = whole.mid(whole.indexOf(QStringLiteral("<NFe>")));
    bare = bare.left(bare.indexOf(QStringLiteral("<protNFe")))
               .replace(QStringLiteral("<NFe>"),
                        QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"));
    QString twice = whole;
    twice.replace(QStringLiteral("</infNFe>"), QStringLiteral("</infNFe><infNFe Id=\"NFe0\"/>"));
    const QString texts[] = {
        whole,
        bare,
        twice,
        // Ids the model must not take: one in another namespace, one inside an item.
        QString(whole).replace(QStringLiteral("<infNFe versao"),
                               QStringLiteral("<infNFe xmlns:x=\"urn:x\" x:Id=\"NFe0\" versao")),
        QString(whole).replace(QStringLiteral("<prod>"), QStringLiteral("<prod Id=\"NFe0\">")),
        whole.left(whole.indexOf(QStringLiteral("<det nItem=\"2\""))) +
            QStringLiteral("<det nItem=\"2\"><prod></det>"),
        QStringLiteral("<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><chNFe>%1</chNFe>"
                       "<vNF>1.00</vNF></resNFe>")
            .arg(kKey),
    };
    for (const QString& text : texts) {
        const std::optional<FiscalDocument> model = readFiscalDocument(text);
        const std::optional<FiscalReading> reading = readFiscalReading(text);
        ASSERT_TRUE(model && reading) << text.toStdString();
        EXPECT_EQ(reading->model, *model) << text.toStdString();
    }
}

TEST(FiscalReading, CodesReadInWords)
{
    const struct
    {
        QString (*name)(QStringView);
        const char* code;
        const char* words;
    } cases[] = {
        {paymentKindName, "01", "Dinheiro"},
        {paymentKindName, "17", "PIX"},
        {paymentKindName, "99", "Outros"},
        {paymentKindName, "1", "1"},
        {freightModeName, "9", "Sem ocorrência de transporte"},
        {freightModeName, "5", "5"},
        {purposeName, "1", "NF-e normal"},
        {presenceName, "4", "NFC-e em operação com entrega a domicílio"},
        {operationTypeName, "0", "Entrada"},
        {environmentName, "2", "Homologação"},
        {takerRoleName, "4", "Outros"},
        {takerRoleName, "5", "5"},
        {modalName, "01", "Rodoviário"},
        {modalName, "1", "Rodoviário"},
        {modalName, "06", "Multimodal"},
        {modalName, "7", "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name(QString::fromUtf8(c.code)), QString::fromUtf8(c.words)) << c.code;
    EXPECT_EQ(eventKindName(u"110112"), "Cancelamento por substituição");
    EXPECT_EQ(eventKindName(u"110112", FiscalKind::MdfeEvent), "Encerramento");
    EXPECT_EQ(eventKindName(u"110113", FiscalKind::CteEvent), "EPEC");
    EXPECT_EQ(eventKindName(u"999999"), "999999");
    EXPECT_EQ(withCode(paymentKindName(u"01"), u"01"), "Dinheiro (01)");
    EXPECT_EQ(withCode(paymentKindName(u"42"), u"42"), "42");
}

TEST(FiscalReading, ACancellationEventAndASummary)
{
    const QString event =
        QStringLiteral(
            "<procEventoNFe versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento "
            "versao=\"1.00\"><infEvento Id=\"ID110111%1\"><cOrgao>35</cOrgao><tpAmb>1</tpAmb><CNPJ>"
            "12345678000190</CNPJ><chNFe>%1</chNFe><dhEvento>2024-03-06T08:00:00-03:00</dhEvento>"
            "<tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento>"
            "<detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>135240000012345"
            "</nProt><xJust>Pedido cancelado pelo cliente</xJust></detEvento></infEvento></evento>"
            "<retEvento versao=\"1.00\"><infEvento><cStat>135</cStat><xMotivo>Evento registrado"
            "</xMotivo><chNFe>%1</chNFe><nProt>135240000099999</"
            "nProt><dhRegEvento>2024-03-06T08:00:05"
            "-03:00</dhRegEvento></infEvento></retEvento></procEventoNFe>")
            .arg(kKey);
    const std::optional<FiscalReading> reading = readFiscalReading(event);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->heading, "Cancelamento de NF-e");
    using F = ReadingField;
    const QString grouped =
        QStringLiteral("3524 0312 3456 7800 0190 5500 1000 0012 3410 0001 2348");
    expectSections(
        reading->sections,
        {{"Evento",
          {F{"Tipo", "Cancelamento (110111)"}, F{"Sequência", "1"}, F{"Data", "06/03/2024 08:00"},
           F{"Chave", grouped}, F{"Autor", "CNPJ 12.345.678/0001-90"},
           F{"Ambiente", "Produção (1)"}, F{"Descrição", "Cancelamento"},
           F{"Protocolo da autorização", "135240000012345"},
           F{"Justificativa", "Pedido cancelado pelo cliente"}}},
         {"Registro",
          {F{"Situação", "135 - Evento registrado"}, F{"Protocolo", "135240000099999"},
           F{"Registro", "06/03/2024 08:00"}}}});
    EXPECT_TRUE(reading->items.offsets.empty());

    const QString summary =
        QStringLiteral(
            "<resNFe versao=\"1.01\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><chNFe>%1</chNFe>"
            "<CNPJ>12345678000190</CNPJ><xNome>Metais</xNome><IE>111</IE><dhEmi>2024-03-05T09:30:00"
            "-03:00</dhEmi><tpNF>1</tpNF><vNF>66.15</vNF><digVal>abc=</digVal><dhRecbto>2024-03-05T"
            "10:01:00-03:00</dhRecbto><nProt>135240000012345</nProt><cSitNFe>1</cSitNFe></resNFe>")
            .arg(kKey);
    const std::optional<FiscalReading> res = readFiscalReading(summary);
    ASSERT_TRUE(res);
    expectSections(
        res->sections,
        {{"Resumo",
          {F{"Chave", grouped}, F{"Emitente", "Metais"}, F{"CNPJ/CPF", "CNPJ 12.345.678/0001-90"},
           F{"Inscrição estadual", "111"}, F{"Emissão", "05/03/2024 09:30"}, F{"Tipo", "Saída (1)"},
           F{"Valor", "R$ 66,15"}, F{"Situação", "Autorizada (1)"},
           F{"Protocolo", "135240000012345"}, F{"Recebimento", "05/03/2024 10:01"},
           F{"Observação", "Este é um resumo: o documento completo deve ser pedido ao "
                           "serviço de distribuição pela chave."}}}});
}

TEST(FiscalReading, ACteSaysWhoPays)
{
    const QString text =
        QStringLiteral(
            "<cteProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/cte\"><CTe><infCte "
            "versao=\"4.00\" Id=\"CTe35240312345678000190570010000000011000000010\"><ide><CFOP>5353"
            "</CFOP><natOp>FRETE</natOp><mod>57</mod><serie>1</serie><nCT>1</nCT><dhEmi>2024-03-05T"
            "09:30:00-03:00</dhEmi><modal>01</modal><tpServ>0</tpServ><toma3><toma>3</toma></toma3>"
            "</ide><rem><CNPJ>12345678000190</CNPJ><xNome>Remetente SA</xNome></rem><dest><CPF>"
            "12345678909</CPF><xNome>Maria</xNome></dest><vPrest><vTPrest>150.00</vTPrest><vRec>"
            "150.00</vRec><Comp><xNome>FRETE PESO</xNome><vComp>120.00</vComp></Comp></vPrest>"
            "<infCTeNorm><infCarga><vCarga>5000.00</vCarga><proPred>PEÇAS</proPred><infQ><cUnid>01"
            "</cUnid><tpMed>PESO BRUTO</tpMed><qCarga>320.0000</qCarga></infQ></infCarga><infDoc>"
            "<infNFe><chave>%1</chave></infNFe></infDoc></infCTeNorm></infCte></CTe></cteProc>")
            .arg(kKey);
    const std::optional<FiscalReading> reading = readFiscalReading(text);
    ASSERT_TRUE(reading);
    using F = ReadingField;
    expectSections(
        reading->sections,
        {{"Tomador do serviço",
          {F{"Tomador", "Destinatário (3)"}, F{"Quem paga", "Maria, CPF 123.456.789-09"}}},
         {"Valores da prestação",
          {F{"Valor total da prestação", "R$ 150,00"}, F{"Valor a receber", "R$ 150,00"},
           F{"FRETE PESO", "R$ 120,00"}}},
         {"Carga",
          {F{"Valor da carga", "R$ 5.000,00"}, F{"Produto predominante", "PEÇAS"},
           F{"PESO BRUTO", "320.0000 KG"}}},
         {"Documentos transportados",
          {F{"NF-e", "3524 0312 3456 7800 0190 5500 1000 0012 3410 0001 2348"}}}});
    EXPECT_EQ(sectionOf(reading->sections, "Identificação").fields.at(6),
              (F{"Modal", "Rodoviário (01)"}));
    EXPECT_TRUE(reading->items.offsets.empty());
}

} // namespace
