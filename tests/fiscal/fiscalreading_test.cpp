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

} // namespace
