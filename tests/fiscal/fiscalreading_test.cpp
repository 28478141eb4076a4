// The reading of a fiscal document: each kind's sections carry the document's own values, codes
// read in words, and items are offsets whose rows are read on demand, at a bounded cost.

#include "fiscal/fiscalreading.h"
#include "support/memorylimit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The access key that most fixtures here build on: 44 digits that repeat values the NF-e text also
// writes on its own, with 55 for the model, 001 for the series and 000001234 for the number. The
// last digit is the modulo 11 check digit: the weighted sum of the first 43 digits is 476, which
// leaves 3, and 11 - 3 = 8. Changing a digit means working out the last one again and changing the
// grouped form that two tests spell out.
const QString kKey = QStringLiteral("35240312345678000190550010000012341000012348");

// Looks a section up by its title and returns a copy of the first match. Titles need not be unique
// in the list, so a second section with the same title is out of reach through this helper.
ReadingSection sectionOf(const std::vector<ReadingSection>& sections, const QString& title)
{
    for (const ReadingSection& s : sections)
        if (s.title == title)
            return s;
    // An absent title gives an empty section, not a failure. Tests rely on this to assert absence,
    // by checking that the title, the fields or the parts of the result are empty.
    return {};
}

// Builds the text shown when a comparison fails, with one line per field. Parts are written by
// calling this function again inside square brackets, so nesting of any depth stays readable.
QString describe(const ReadingSection& s)
{
    QString text = s.title + u'\n';
    for (const ReadingField& f : s.fields)
        text += QStringLiteral("  %1 = %2\n").arg(f.label, f.value);
    for (const ReadingSection& p : s.parts)
        text += QStringLiteral("  [") + describe(p) + u']';
    return text;
}

// Writes one invoice item whose number, code and description derive from n, so a row read from the
// wrong item shows at once. The amounts agree with each other: 2 x 10.50 = 21.00, 18% of it is
// 3.78 and 5% of it is 1.05. The tag is a parameter so that a test can give the element a
// namespace prefix.
QString item(int n, const QString& tag = QStringLiteral("det"))
{
    // The first arg call fills the lowest marker, %1, in all its places with the number; the
    // second then fills %2 in both the start and the end tag, which keeps the element well formed
    // whatever tag is passed.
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

// Wraps the given items in a complete authorised NF-e. Several tests cut or replace exact
// substrings of this text, such as "<NFe>", "<protNFe", "</infNFe>" and "<total>", so rewording
// those tags would make their edits miss.
QString nfe(const QString& items)
{
    // The totals are fixed and fit three items, whatever is passed in: ICMS 3 x 3.78 = 11.34, and
    // the invoice value 63.00 + 3 x 1.05 = 66.15. The instalments, 33.00 + 33.15, and the
    // payments, 50.00 + 20.00 less 3.85 change, reach the same 66.15. The tag vNovo, the payment
    // code 88 and the presence code 7 are there to be met without a label or words for them.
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

// One section as a test wants it. It mirrors ReadingSection so that the long tables below can be
// written as nested braces.
struct Expected
{
    QString title;
    std::vector<ReadingField> fields;
    // The default lets a table entry stop after its fields, as sections without nested parts do.
    std::vector<ReadingSection> parts = {};
};

// Compares the listed sections with those of the reading, found by title. Sections that a test
// does not list go unchecked, and so does the order between sections; within a section the order
// of fields and parts counts, because whole vectors are compared.
void expectSections(const std::vector<ReadingSection>& sections,
                    const std::vector<Expected>& expected)
{
    for (const Expected& e : expected) {
        const ReadingSection want{e.title, e.fields, e.parts};
        const ReadingSection got = sectionOf(sections, e.title);
        // A missing section arrives here as an empty one and so fails against the wanted title.
        // EXPECT rather than ASSERT lets the loop go on, so one run reports every section that
        // differs.
        EXPECT_EQ(got, want) << "got:\n"
                             << describe(got).toStdString() << "wanted:\n"
                             << describe(want).toStdString();
    }
}

TEST(FiscalReading, AnNfeSectionsCarryItsValues)
{
    // Three items, to fit the fixed totals in nfe().
    const QString text = nfe(item(1) + item(2) + item(3));
    const std::optional<FiscalReading> reading = readFiscalReading(text);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->model.kind, FiscalKind::Nfe);
    EXPECT_EQ(reading->heading, QStringLiteral("NF-e nº 1234, série 1"));
    EXPECT_EQ(reading->groupedKey,
              QStringLiteral("3524 0312 3456 7800 0190 5500 1000 0012 3410 0001 2348"));
    // The items come after the parties, as on paper.
    ASSERT_EQ(reading->items.before, 3u);
    // The value 3 in items.before counts the sections shown ahead of the items: identification,
    // issuer and recipient. Index 2 is therefore the last one before them, and the totals follow
    // after.
    EXPECT_EQ(reading->sections[2].title, QStringLiteral("Destinatário"));
    using F = ReadingField;
    // Known codes are shown as words with the code in brackets, as in "PIX (17)", while the
    // presence 7 and the payment 88 stay bare. The total vNovo, for which there is no label, keeps
    // its tag name and is still formatted as money. Dates drop the seconds and the offset, so
    // 2024-03-05T09:30:00-03:00 becomes 05/03/2024 09:30. Weights such as 12.500 stay as written.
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
    // Dropping the wrapper makes NFe the root, so the paths to the same values are one level
    // shorter than in the full document.
    text = text.mid(text.indexOf(QStringLiteral("<NFe>")));
    // The authorisation is cut off together with the closing tags of the wrapper. The namespace
    // was declared on the wrapper, so it has to be put back on NFe, or the elements would end up
    // in no namespace.
    text = text.left(text.indexOf(QStringLiteral("<protNFe")))
               .replace(QStringLiteral("<NFe>"),
                        QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"));
    const std::optional<FiscalReading> reading = readFiscalReading(text);
    ASSERT_TRUE(reading);
    // Index 5 follows from the order of the identification fields: model, series, number, issue,
    // exit and then the nature of the operation.
    EXPECT_EQ(sectionOf(reading->sections, QStringLiteral("Identificação")).fields.at(5),
              (ReadingField{QStringLiteral("Natureza da operação"), QStringLiteral("VENDA")}));
    // Without protNFe there is no authorisation to show, and the section is left out instead of
    // being present with blank fields.
    EXPECT_TRUE(sectionOf(reading->sections, QStringLiteral("Autorização")).title.isEmpty());
    ASSERT_EQ(reading->items.offsets.size(), 1u);
}

TEST(FiscalReading, ItemOffsetsPointAtEachStartTagAndRowsAreReadFromThem)
{
    // Three ways in which a position counted by a parser can drift from the position in the
    // QString. The byte order mark moves everything by one unit. The emoji takes two UTF-16 units
    // though it is one character, and a carriage return with a line feed is one line end in XML
    // but two units here. The comment also holds a "<det>" that must not count as an item.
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
        // The number of column headings must equal the number of cells in a row; the list expected
        // below has twelve as well.
        EXPECT_EQ(reading->items.columns.size(), 12);
        for (int i = 0; i < 3; ++i) {
            const qsizetype offset = reading->items.offsets[i];
            // Thirteen units reach just past the first digit of the number: "<det" is 4, the space
            // 1, "nItem" 5, the equals sign and the quote 2, and the digit 1. The expected text is
            // cut to the same length, which drops its closing quote. This works while the item
            // numbers have one digit.
            EXPECT_EQ(c.text.mid(offset, 13),
                      QStringLiteral("<det nItem=\"%1\"").arg(i + 1).left(13));
            // The row is read from the text and the offset alone, without the reading object, so
            // the caller must keep the same text it was read from. The quantity 2.0000 becomes
            // "2", while the unit value 10.5000000000 keeps two decimals as "R$ 10,50".
            EXPECT_EQ(readingItemRow(c.text, offset),
                      QStringList({QString::number(i + 1), QStringLiteral("P%1").arg(i + 1),
                                   QStringLiteral("Peça %1").arg(i + 1), "84821010", "5102", "UN",
                                   "2", "R$ 10,50", "R$ 21,00", "R$ 21,00", "R$ 3,78", "R$ 1,05"}));
        }
    }
    // Quantities and unit values in the Brazilian way, exact: only trailing zeros go.
    const struct
    {
        // Raw texts as they will stand in the XML, followed by what the row should show for them.
        // A quantity may lose all its decimals, so 1000000.0000 becomes 1.000.000, whereas a unit
        // value keeps at least two, so 7 becomes R$ 7,00 and 0.1234500000 becomes R$ 0,12345.
        // Leading zeros and surrounding blanks go. Text that is not a plain number with a point is
        // returned untouched, without the currency sign.
        const char* quantity;
        const char* unitValue;
        const char* shownQuantity;
        const char* shownUnitValue;
    } numbers[] = {
        {"1234.5670", "0.1234500000", "1.234,567", "R$ 0,12345"},
        {"1000000.0000", "1234567.0000000000", "1.000.000", "R$ 1.234.567,00"},
        {"3", "7", "3", "R$ 7,00"},
        {"0001234.5", "007.10", "1.234,5", "R$ 7,10"},
        {"\n 1.500 \n", "5.", "1,5", "R$ 5,00"},
        {"1,5", "abc", "1,5", "abc"}, // not as the layouts write: as it is
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.quantity);
        // A new document for each pair, since the replacements below look for the amounts that
        // item() writes and would find nothing in a text already changed.
        QString text = nfe(item(1));
        text.replace(QStringLiteral("<qCom>2.0000</qCom>"),
                     QStringLiteral("<qCom>%1</qCom>").arg(n.quantity));
        text.replace(QStringLiteral("<vUnCom>10.5000000000</vUnCom>"),
                     QStringLiteral("<vUnCom>%1</vUnCom>").arg(n.unitValue));
        const std::optional<FiscalReading> reading = readFiscalReading(text);
        ASSERT_TRUE(reading);
        const QStringList row = readingItemRow(text, reading->items.offsets.at(0));
        // Columns 6 and 7 are the quantity and the unit value. Using value() instead of an index
        // gives an empty string when the row is too short, so a failed read ends in a failed
        // comparison and not in an access beyond the list.
        EXPECT_EQ(row.value(6), QString::fromUtf8(n.shownQuantity));
        EXPECT_EQ(row.value(7), QString::fromUtf8(n.shownUnitValue));
    }
}

TEST(FiscalReading, AnItemWithAPrefixIsReadAloneAndItsTaxesByGroup)
{
    // Starts from an invoice without items and turns the default namespace declaration into one
    // for the prefix n. The end tag must be renamed as well, or the document would no longer be
    // well formed.
    const QString text = nfe(QString())
                             .replace(QStringLiteral("<nfeProc versao=\"4.00\" xmlns="),
                                      QStringLiteral("<n:nfeProc versao=\"4.00\" xmlns:n="))
                             .replace(QStringLiteral("</nfeProc>"), QStringLiteral("</n:nfeProc>"));
    // Only the root carries the prefix here: the rest stays in no namespace, which is enough to
    // give the items a prefix their slice does not declare.
    QString withItem = text;
    // Puts item 7 where items belong, just before the totals. The item and its prod carry the
    // prefix while their inner elements do not, so reading this row means finding elements by
    // local name, with or without a prefix.
    withItem.insert(withItem.indexOf(QStringLiteral("<total>")),
                    item(7, QStringLiteral("n:det"))
                        .replace(QStringLiteral("<prod>"), QStringLiteral("<n:prod>"))
                        .replace(QStringLiteral("</prod>"), QStringLiteral("</n:prod>")));
    const std::optional<FiscalReading> reading = readFiscalReading(withItem);
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->items.offsets.size(), 1u);
    const qsizetype offset = reading->items.offsets[0];
    EXPECT_EQ(withItem.mid(offset, 6), QStringLiteral("<n:det"));
    // The slice that starts at the item uses a prefix declared far above, on the root. Reading the
    // row on its own must cope with that, since going back to the root would cost a new pass over
    // the document for each row.
    EXPECT_EQ(readingItemRow(withItem, offset).mid(0, 3), QStringList({"7", "P7", "Peça 7"}));
    using F = ReadingField;
    const std::vector<ReadingSection> taxes = readingItemTaxes(withItem, offset);
    // The group inside a tax, ICMS00 or IPITrib, does not become a level of its own: its fields
    // are listed directly under ICMS or IPI, and the cEnq that stands beside IPITrib joins them.
    // The approximate total of taxes comes first in the XML but is listed last, in its own
    // section. Rates stay as written, 18.00, while amounts become money.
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
        // The offsets tried are one before the text, one unit past the item's opening bracket, the
        // root element at 0 and the very end of the text. Each must give an empty result, so a
        // caller can treat emptiness as meaning that no item starts there.
        EXPECT_TRUE(readingItemRow(withItem, wrong).isEmpty()) << wrong;
        EXPECT_TRUE(readingItemTaxes(withItem, wrong).empty()) << wrong;
    }
}

TEST(FiscalReading, ItemsCostAnOffsetEach)
{
    QString items;
    // The whole text is built before memory is limited, so its own size, which the limit could not
    // hold, does not count against the reading.
    for (int i = 1; i <= 100000; ++i)
        items += item(i);
    const QString text = nfe(items);
    // Declared outside the limited block so that the result outlives it and the checks on it run
    // with normal memory again.
    std::optional<FiscalReading> reading;
    {
        // Far less than the text itself (over 70 MB): a copy of it, or a row held per item,
        // would not fit.
        AddressSpaceLimit limit(rlim_t(48) << 20);
        // Without this check the test would still pass on a system where the limit could not be
        // set, and would then prove nothing about the cost. As a measure of scale, 100,000 offsets
        // of eight bytes take about 800 KB, far below the 48 MiB allowed.
        ASSERT_TRUE(limit.isSet());
        reading = readFiscalReading(text);
    }
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->items.offsets.size(), 100000u);
    // Reading the last row shows that offsets stay exact after some 100,000 items; a drift of a
    // single unit would give an empty row here.
    EXPECT_EQ(readingItemRow(text, reading->items.offsets.back()).value(0), "100000");
    // The totals come after the items in the text, so finding them proves that the limited reading
    // went on to the end of the document instead of stopping early.
    EXPECT_EQ(sectionOf(reading->sections, "Totais").fields.back(),
              (ReadingField{"Valor da nota", "R$ 66,15"}));
}

TEST(FiscalReading, ADtdOrAFaultKeepsWhatCameBefore)
{
    const QString whole = nfe(item(1) + item(2));
    // The second item opens prod and then closes det, which is not well formed. The parser stops
    // at that end tag, so everything after the first item's end, totals and authorisation
    // included, is lost to the reading.
    const QString cut = whole.left(whole.indexOf(QStringLiteral("<det nItem=\"2\""))) +
                        QStringLiteral("<det nItem=\"2\"><prod></det>");
    const std::optional<FiscalReading> faulty = readFiscalReading(cut);
    ASSERT_TRUE(faulty);
    // The broken item's start tag was read before the fault: it still counts.
    EXPECT_EQ(faulty->items.offsets.size(), 2u);
    // Sections completed before the error keep their values. Index 2 is the number, after the
    // model and the series.
    EXPECT_EQ(sectionOf(faulty->sections, "Identificação").fields.at(2),
              (ReadingField{"Número", "1234"}));
    // The cut text has no total element, so the lookup gives an empty section. The reading is
    // still returned, which means that a caller cannot take a present result as proof of a
    // complete document.
    EXPECT_TRUE(sectionOf(faulty->sections, "Totais").fields.empty());

    // Cutting at the root also removes the XML declaration, because a declaration is allowed only
    // at the very start and would be an error after the DOCTYPE.
    const QString dtd = QStringLiteral("<!DOCTYPE nfeProc [<!ENTITY a \"x\">]>") +
                        whole.mid(whole.indexOf(QStringLiteral("<nfeProc")));
    // The type declaration stands before the root, so nothing has been read when it is met and
    // there is no partial result to keep. The next two lines refuse, in the same way, a
    // well-formed document with a root that is not fiscal and a text that is not XML at all.
    EXPECT_FALSE(readFiscalReading(dtd));
    EXPECT_FALSE(readFiscalReading(QStringLiteral("<html><body/></html>")));
    EXPECT_FALSE(readFiscalReading(QStringLiteral("não é XML")));
}

TEST(FiscalReading, ItsModelIsTheDocumentsOwn)
{
    // The test compares two entry points: readFiscalDocument gives just the model, and
    // readFiscalReading gives the same model along with the sections. It fixes no values of its
    // own, so it guards against the two drifting apart, not against both being wrong in the same
    // way.
    const QString whole = nfe(item(1) + item(2) + item(3));
    QString bare = whole.mid(whole.indexOf(QStringLiteral("<NFe>")));
    bare = bare.left(bare.indexOf(QStringLiteral("<protNFe")))
               .replace(QStringLiteral("<NFe>"),
                        QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"));
    QString twice = whole;
    // A second infNFe with another Id tests that both functions settle on the same one when the
    // element is repeated.
    twice.replace(QStringLiteral("</infNFe>"), QStringLiteral("</infNFe><infNFe Id=\"NFe0\"/>"));
    // Besides the whole document, these are the shapes in which the two could disagree: no
    // wrapper, a repeated group, misleading Ids, a text broken in the middle of an item, and a
    // summary in place of an invoice. Since replace() edits in place, the variants work on copies
    // made with QString(whole) and leave the shared text as it was.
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
        // Both must have a value before they are dereferenced below. The document itself is
        // printed on failure because the entries carry no names.
        ASSERT_TRUE(model && reading) << text.toStdString();
        EXPECT_EQ(reading->model, *model) << text.toStdString();
    }
}

TEST(FiscalReading, CodesReadInWords)
{
    const struct
    {
        // The functions that name a code share this signature, so a single table can drive them
        // through a pointer.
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
        {serviceKindName, "6", "Transporte de pessoas"},
        {serviceKindName, "5", "5"},
        {cargoUnitName, "00", "M3"},
        {cargoUnitName, "02", "TON"},
        {cargoUnitName, "2", "2"},
        {summaryStateName, "3", "Cancelada"},
        {summaryStateName, "4", "4"},
        {environmentName, "3", "3"},
    };
    // A code without words comes back as it was given, which is why several rows have the same
    // text twice. Matching is on the exact text: the payment "1" is not "01", and the cargo unit
    // "2" is not "02". The transport mode takes both "01" and "1", because the CT-e fixtures write
    // two digits and the MDF-e one writes a single digit.
    for (const auto& c : cases)
        EXPECT_EQ(c.name(QString::fromUtf8(c.code)), QString::fromUtf8(c.words)) << c.code;
    // One code, one event per family: each family's table, not the NF-e's for all.
    const struct
    {
        const char* code;
        // The family chooses the table in which the code is looked up. So 110112 is a cancellation
        // by substitution for an NF-e, the closing of an MDF-e, and unknown for a CT-e.
        FiscalKind family;
        const char* words;
    } events[] = {
        {"110112", FiscalKind::NfeEvent, "Cancelamento por substituição"},
        {"110112", FiscalKind::MdfeEvent, "Encerramento"},
        {"110112", FiscalKind::CteEvent, "110112"},
        {"110113", FiscalKind::CteEvent, "EPEC"},
        {"110113", FiscalKind::NfeEvent, "110113"},
        {"110140", FiscalKind::NfeEvent, "EPEC"},
        {"110140", FiscalKind::CteEvent, "110140"},
        {"110114", FiscalKind::MdfeEvent, "Inclusão de condutor"},
        {"110110", FiscalKind::MdfeEvent, "110110"},
        {"610110", FiscalKind::CteEvent, "Prestação do serviço em desacordo"},
        {"210210", FiscalKind::NfeEvent, "Ciência da operação"},
        {"999999", FiscalKind::NfeEvent, "999999"},
        {"999999", FiscalKind::CteEvent, "999999"},
        {"999999", FiscalKind::MdfeEvent, "999999"},
    };
    for (const auto& e : events)
        EXPECT_EQ(eventKindName(QString::fromUtf8(e.code), e.family), QString::fromUtf8(e.words))
            << e.code << " in family " << int(e.family);
    // The code is added in brackets after the words. When the naming function has handed the code
    // back unchanged, as for 42, it is shown once and not as "42 (42)".
    EXPECT_EQ(withCode(paymentKindName(u"01"), u"01"), "Dinheiro (01)");
    EXPECT_EQ(withCode(paymentKindName(u"42"), u"42"), "42");
}

TEST(FiscalReading, ACancellationEventAndASummary)
{
    // The event and its registration both hold an infEvento, and both have an nProt. The one in
    // detEvento, ending in 12345, is the protocol under which the invoice was authorised; the one
    // in retEvento, ending in 99999, belongs to the registration of the event. Confusing the two
    // is the mistake this fixture would show.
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
    // The request fills the section "Evento" and the answer fills "Registro", each with its own
    // protocol. The seconds are dropped, so 08:00:05 is shown as 08:00.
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

    // A summary has its values directly under the root. It also carries a digest, digVal, which is
    // absent from the fields wanted below.
    const QString summary =
        QStringLiteral(
            "<resNFe versao=\"1.01\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><chNFe>%1</chNFe>"
            "<CNPJ>12345678000190</CNPJ><xNome>Metais</xNome><IE>111</IE><dhEmi>2024-03-05T09:30:00"
            "-03:00</dhEmi><tpNF>1</tpNF><vNF>66.15</vNF><digVal>abc=</digVal><dhRecbto>2024-03-05T"
            "10:01:00-03:00</dhRecbto><nProt>135240000012345</nProt><cSitNFe>1</cSitNFe></resNFe>")
            .arg(kKey);
    const std::optional<FiscalReading> res = readFiscalReading(summary);
    ASSERT_TRUE(res);
    // The last field, the observation, is not in the XML. The reading adds it to tell the user
    // that a summary does not replace the full document.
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
    // The taker is given by a code, 3, which points to the recipient, so the payer's name and CPF
    // have to be fetched from dest. The price component and the cargo quantity bring their own
    // labels in xNome and tpMed.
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
    // A component becomes a field labelled with its own name, "FRETE PESO". The quantity joins its
    // unit, so cUnid 01 with 320.0000 under the measure PESO BRUTO gives "320.0000 KG", and the
    // number itself is not reformatted.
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
    // Index 6 because the CT-e identification has the CFOP and the nature of the operation after
    // the issue date, and the transport mode next.
    EXPECT_EQ(sectionOf(reading->sections, "Identificação").fields.at(6),
              (F{"Modal", "Rodoviário (01)"}));
    EXPECT_TRUE(reading->items.offsets.empty());
}

// One key per kind of document, told apart by the model digits after the CNPJ: 58 for an MDF-e and
// 57 for a CT-e. The third key has another issuer, so a manifest that is carried cannot be
// mistaken for the manifest being read.
const QString kMdfeKey = QStringLiteral("35240312345678000190580010000000771000000776");
const QString kCteKey = QStringLiteral("35240312345678000190570010000000011000000014");
const QString kOtherMdfeKey = QStringLiteral("35240398765432000198580010000000121000000124");

// Splits a key into blocks of four joined by blanks, so 44 digits give eleven blocks. No blank
// goes before the first block. A length that is not a multiple of four leaves a shorter last
// block, and an empty key gives an empty text.
QString grouped(const QString& key)
{
    QString text;
    for (qsizetype i = 0; i < key.size(); i += 4)
        text += (i > 0 ? QStringLiteral(" ") : QString()) + key.mid(i, 4);
    return text;
}

// A road manifest in which the repeatable parts occur twice: loading towns, states on the way,
// drivers, trailers and unloading towns. A reading that kept just the first or the last of them
// would fail.
QString mdfe()
{
    // The four keys are filled in by one arg call, which replaces the markers in a single pass.
    // Text that has been inserted is not searched for markers again, as it would be with chained
    // calls.
    return QStringLiteral(
               "<mdfeProc versao=\"3.00\" xmlns=\"http://www.portalfiscal.inf.br/mdfe\"><MDFe>"
               "<infMDFe versao=\"3.00\" Id=\"MDFe%1\"><ide><cUF>35</cUF><tpAmb>2</tpAmb><tpEmit>1"
               "</tpEmit><mod>58</mod><serie>1</serie><nMDF>77</nMDF><cMDF>00000077</cMDF><cDV>6"
               "</cDV><modal>1</modal><dhEmi>2024-03-05T07:00:00-03:00</dhEmi><tpEmis>1</tpEmis>"
               "<procEmi>0</procEmi><verProc>1.0</verProc><UFIni>SP</UFIni><UFFim>PE</UFFim>"
               "<infMunCarrega><cMunCarrega>3550308</cMunCarrega><xMunCarrega>São Paulo"
               "</xMunCarrega></infMunCarrega><infMunCarrega><cMunCarrega>3509502</cMunCarrega>"
               "<xMunCarrega>Campinas</xMunCarrega></infMunCarrega><infPercurso><UFPer>MG</UFPer>"
               "</infPercurso><infPercurso><UFPer>BA</UFPer></infPercurso><dhIniViagem>2024-03-05"
               "T08:15:00-03:00</dhIniViagem></ide><emit><CNPJ>12345678000190</CNPJ><IE>"
               "111222333444</IE><xNome>Transportes Rápidos Ltda</xNome><enderEmit><xLgr>Rua B"
               "</xLgr><nro>20</nro><xBairro>Brás</xBairro><cMun>3550308</cMun><xMun>São Paulo"
               "</xMun><CEP>03001000</CEP><UF>SP</UF></enderEmit></emit><infModal versaoModal="
               "\"3.00\"><rodo><infANTT><RNTRC>12345678</RNTRC></infANTT><veicTracao><cInt>1</cInt>"
               "<placa>ABC1D23</placa><RENAVAM>12345678901</RENAVAM><tara>8000</tara><condutor>"
               "<xNome>José da Silva</xNome><CPF>12345678909</CPF></condutor><condutor><xNome>Ana"
               "</xNome><CPF>98765432100</CPF></condutor><tpRod>03</tpRod><tpCar>02</tpCar><UF>SP"
               "</UF></veicTracao><veicReboque><placa>XYZ9A87</placa><RENAVAM>10987654321"
               "</RENAVAM><tara>5000</tara><capKG>30000</capKG><tpCar>02</tpCar></veicReboque>"
               "<veicReboque><placa>QWE4R56</placa><tara>4500</tara><capKG>25000</capKG><tpCar>"
               "02</tpCar></veicReboque></rodo></infModal><infDoc><infMunDescarga><cMunDescarga>"
               "3106200</cMunDescarga><xMunDescarga>Belo Horizonte</xMunDescarga><infCTe><chCTe>"
               "%2</chCTe></infCTe><infNFe><chNFe>%3</chNFe></infNFe></infMunDescarga>"
               "<infMunDescarga><cMunDescarga>2611606</cMunDescarga><xMunDescarga>Recife"
               "</xMunDescarga><infMDFeTransp><chMDFe>%4</chMDFe></infMDFeTransp></infMunDescarga>"
               "</infDoc><tot><qCTe>1</qCTe><qNFe>1</qNFe><qMDFe>1</qMDFe><vCarga>12500.50"
               "</vCarga><cUnid>01</cUnid><qCarga>3200.0000</qCarga></tot></infMDFe></MDFe>"
               "<protMDFe versao=\"3.00\"><infProt><tpAmb>2</tpAmb><verAplic>SVRS1</verAplic>"
               "<chMDFe>%1</chMDFe><dhRecbto>2024-03-05T07:02:00-03:00</dhRecbto><nProt>"
               "935240000001111</nProt><digVal>abc=</digVal><cStat>100</cStat><xMotivo>Autorizado "
               "o uso do MDF-e</xMotivo></infProt></protMDFe></mdfeProc>")
        .arg(kMdfeKey, kCteKey, kKey, kOtherMdfeKey);
}

TEST(FiscalReading, AnMdfeCarriesItsRouteLoadVehiclesAndDrivers)
{
    const std::optional<FiscalReading> reading = readFiscalReading(mdfe());
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->model.kind, FiscalKind::Mdfe);
    EXPECT_EQ(reading->heading, "MDF-e nº 77, série 1");
    EXPECT_EQ(reading->groupedKey, grouped(kMdfeKey));
    using F = ReadingField;
    // The route is given in travel order, SP, MG, BA, PE, although the XML writes the final state
    // before the states on the way. Unloading has no fields of its own, just one part per town
    // with the documents left there. The second trailer has no RENAVAM, so that field is left out
    // and not shown blank; the tare appears for the tractor but not for the trailers.
    expectSections(
        reading->sections,
        {
            {"Identificação",
             {F{"Modelo", "58"}, F{"Série", "1"}, F{"Número", "77"},
              F{"Emissão", "05/03/2024 07:00"}, F{"Modal", "Rodoviário (1)"},
              F{"Início da viagem", "05/03/2024 08:15"}, F{"Ambiente", "Homologação (2)"}}},
            {"Emitente",
             {F{"Nome", "Transportes Rápidos Ltda"}, F{"CNPJ", "12.345.678/0001-90"},
              F{"Inscrição estadual", "111222333444"},
              F{"Endereço", "Rua B, 20, Brás, São Paulo/SP, CEP 03001-000"}}},
            {"Percurso",
             {F{"UF de início", "SP"}, F{"UF de percurso", "MG"}, F{"UF de percurso", "BA"},
              F{"UF de fim", "PE"}}},
            {"Carregamento", {F{"Município", "São Paulo"}, F{"Município", "Campinas"}}},
            {"Descarregamento",
             {},
             {{"Belo Horizonte", {F{"CT-e", grouped(kCteKey)}, F{"NF-e", grouped(kKey)}}, {}},
              {"Recife", {F{"MDF-e", grouped(kOtherMdfeKey)}}, {}}}},
            {"Totais",
             {F{"Quantidade de CT-e", "1"}, F{"Quantidade de NF-e", "1"},
              F{"Quantidade de MDF-e", "1"}, F{"Valor da carga", "R$ 12.500,50"},
              F{"Unidade", "KG (01)"}, F{"Peso da carga", "3200.0000"}}},
            {"Veículos e condutores",
             {F{"RNTRC", "12345678"}},
             {{"Veículo de tração",
               {F{"Placa", "ABC1D23"}, F{"RENAVAM", "12345678901"}, F{"Tara", "8000"}},
               {}},
              {"Condutor", {F{"Nome", "José da Silva"}, F{"CPF", "123.456.789-09"}}, {}},
              {"Condutor", {F{"Nome", "Ana"}, F{"CPF", "987.654.321-00"}}, {}},
              {"Reboque", {F{"Placa", "XYZ9A87"}, F{"RENAVAM", "10987654321"}}, {}},
              {"Reboque", {F{"Placa", "QWE4R56"}}, {}}}},
            {"Autorização",
             {F{"Situação", "100 - Autorizado o uso do MDF-e"}, F{"Protocolo", "935240000001111"},
              F{"Recebimento", "05/03/2024 07:02"}}},
        });
    EXPECT_TRUE(reading->items.offsets.empty());
}

TEST(FiscalReading, AnInutilizacaoGivesItsRangeAndTheAnswer)
{
    // A template with markers for the first and the last number. The request and the answer repeat
    // the year, issuer, model, series and range, so the sections have to take those from one of
    // the two and not list them twice.
    const QString proc = QStringLiteral(
        "<procInutNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><inutNFe "
        "versao=\"4.00\"><infInut Id=\"ID35241234567800019055001000000%1000000%2\"><tpAmb>1"
        "</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>24</ano><CNPJ>12345678000190</CNPJ>"
        "<mod>55</mod><serie>1</serie><nNFIni>%1</nNFIni><nNFFin>%2</nNFFin><xJust>Falha na "
        "sequência do sistema emissor</xJust></infInut></inutNFe><retInutNFe versao=\"4.00\">"
        "<infInut><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009</verAplic><cStat>102</cStat><xMotivo>"
        "Inutilização de número homologado</xMotivo><cUF>35</cUF><ano>24</ano><CNPJ>"
        "12345678000190</CNPJ><mod>55</mod><serie>1</serie><nNFIni>%1</nNFIni><nNFFin>%2"
        "</nNFFin><dhRecbto>2024-03-07T11:00:00-03:00</dhRecbto><nProt>135240000077777</nProt>"
        "</infInut></retInutNFe></procInutNFe>");
    // A real range and a range of one number. When both ends are equal, 205 and 205, the heading
    // names the number once, without "a".
    const struct
    {
        const char* first;
        const char* last;
        const char* heading;
    } cases[] = {
        {"101", "110", "Inutilização de NF-e nº 101 a 110, série 1"},
        {"205", "205", "Inutilização de NF-e nº 205, série 1"},
    };
    using F = ReadingField;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        const std::optional<FiscalReading> reading =
            readFiscalReading(proc.arg(QString::fromUtf8(c.first), QString::fromUtf8(c.last)));
        // The template itself is not altered by arg, which returns a new text, so the loop can
        // fill it again with the second pair of numbers.
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->model.kind, FiscalKind::Inutilizacao);
        EXPECT_EQ(reading->heading, QString::fromUtf8(c.heading));
        // Voiding concerns a range of numbers that were not used for any document, so there is no
        // access key to group.
        EXPECT_TRUE(reading->groupedKey.isEmpty());
        // Both ends of the range are listed as fields even when they are equal; just the heading
        // shortens it. The state stays as the number 35, with no name looked up for it.
        expectSections(
            reading->sections,
            {{"Inutilização",
              {F{"Ambiente", "Produção (1)"}, F{"UF", "35"}, F{"Ano", "24"},
               F{"CNPJ", "12.345.678/0001-90"}, F{"Modelo", "55"}, F{"Série", "1"},
               F{"Número inicial", c.first}, F{"Número final", c.last},
               F{"Justificativa", "Falha na sequência do sistema emissor"}}},
             {"Registro",
              {F{"Situação", "102 - Inutilização de número homologado"},
               F{"Protocolo", "135240000077777"}, F{"Recebimento", "07/03/2024 11:00"}}}});
    }
}

TEST(FiscalReading, ACteOsIsReadWithItsOwnTomador)
{
    const QString key = QStringLiteral("35240312345678000190670020000000451000000450");
    // In this kind the taker is a party written out in full under toma, not a code that points to
    // another party. A reading that looked for toma3 or toma4 here would find no one.
    const QString text =
        QStringLiteral(
            "<cteOSProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/cte\"><CTeOS "
            "versao=\"4.00\"><infCte versao=\"4.00\" Id=\"CTe%1\"><ide><cUF>35</cUF><cCT>00000045"
            "</cCT><CFOP>5357</CFOP><natOp>TRANSPORTE DE PASSAGEIROS</natOp><mod>67</mod><serie>2"
            "</serie><nCT>45</nCT><dhEmi>2024-03-05T06:00:00-03:00</dhEmi><tpImp>1</tpImp><tpEmis>"
            "1</tpEmis><cDV>0</cDV><tpAmb>1</tpAmb><tpCTe>0</tpCTe><procEmi>0</procEmi><verProc>1"
            "</verProc><cMunEnv>3509502</cMunEnv><xMunEnv>Campinas</xMunEnv><UFEnv>SP</UFEnv>"
            "<modal>01</modal><tpServ>6</tpServ><indIEToma>1</indIEToma><cMunIni>3509502"
            "</cMunIni><xMunIni>Campinas</xMunIni><UFIni>SP</UFIni><cMunFim>3548500</cMunFim>"
            "<xMunFim>Santos</xMunFim><UFFim>SP</UFFim></ide><emit><CNPJ>12345678000190</CNPJ>"
            "<IE>111222333444</IE><xNome>Viação Litoral</xNome></emit><toma><CNPJ>98765432000198"
            "</CNPJ><IE>555666777888</IE><xNome>Turismo Sol SA</xNome><xFant>Sol</xFant><fone>"
            "1933334444</fone><enderToma><xLgr>Av C</xLgr><nro>5</nro><xBairro>Centro</xBairro>"
            "<cMun>3509502</cMun><xMun>Campinas</xMun><CEP>13010000</CEP><UF>SP</UF><cPais>1058"
            "</cPais></enderToma><email>sol@example.com</email></toma><vPrest><vTPrest>2400.00"
            "</vTPrest><vRec>2400.00</vRec><Comp><xNome>FRETAMENTO</xNome><vComp>2400.00</vComp>"
            "</Comp></vPrest><infCTeNorm><infServico><xDescServ>Fretamento eventual</xDescServ>"
            "</infServico></infCTeNorm></infCte></CTeOS><protCTe versao=\"4.00\"><infProt><tpAmb>"
            "1</tpAmb><chCTe>%1</chCTe><dhRecbto>2024-03-05T06:01:00-03:00</dhRecbto><nProt>"
            "135240000055555</nProt><cStat>100</cStat><xMotivo>Autorizado o uso do CT-e"
            "</xMotivo></infProt></protCTe></cteOSProc>")
            .arg(key);
    const std::optional<FiscalReading> reading = readFiscalReading(text);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->model.kind, FiscalKind::CteOs);
    EXPECT_EQ(reading->heading, "CT-e OS nº 45, série 2");
    EXPECT_EQ(reading->groupedKey, grouped(key));
    // The model stores the taker as the recipient, so code that works with the model can find the
    // payer in the same member for a CT-e and a CT-e OS.
    EXPECT_EQ(reading->model.recipient.name, "Turismo Sol SA");
    using F = ReadingField;
    // Town and state are joined for both ends of the trip, as in "Campinas/SP". The taker's
    // telephone and e-mail are fields of their own, while the NF-e issuer's telephone is part of
    // the address text.
    expectSections(
        reading->sections,
        {{"Identificação",
          {F{"Modelo", "67"}, F{"Série", "2"}, F{"Número", "45"}, F{"Emissão", "05/03/2024 06:00"},
           F{"CFOP", "5357"}, F{"Natureza da operação", "TRANSPORTE DE PASSAGEIROS"},
           F{"Modal", "Rodoviário (01)"}, F{"Tipo de serviço", "Transporte de pessoas (6)"},
           F{"Início da prestação", "Campinas/SP"}, F{"Fim da prestação", "Santos/SP"},
           F{"Ambiente", "Produção (1)"}}},
         {"Tomador do serviço",
          {F{"Nome", "Turismo Sol SA"}, F{"Nome fantasia", "Sol"}, F{"CNPJ", "98.765.432/0001-98"},
           F{"Inscrição estadual", "555666777888"},
           F{"Endereço", "Av C, 5, Centro, Campinas/SP, CEP 13010-000"}, F{"Fone", "1933334444"},
           F{"E-mail", "sol@example.com"}}},
         {"Serviço", {F{"Descrição", "Fretamento eventual"}}},
         {"Valores da prestação",
          {F{"Valor total da prestação", "R$ 2.400,00"}, F{"Valor a receber", "R$ 2.400,00"},
           F{"FRETAMENTO", "R$ 2.400,00"}}},
         {"Autorização",
          {F{"Situação", "100 - Autorizado o uso do CT-e"}, F{"Protocolo", "135240000055555"},
           F{"Recebimento", "05/03/2024 06:01"}}}});
}

// A CT-e with one party in each role, and `taker` (toma3 or toma4) in its ide.
QString cteWithTaker(const QString& taker)
{
    // The parties have different names and documents, so picking the wrong role shows in both. The
    // elements tpAmb, modal and tpServ must keep this exact spelling, because another test
    // replaces them as text.
    return QStringLiteral(
               "<cteProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/cte\"><CTe><infCte "
               "versao=\"4.00\" Id=\"CTe%1\"><ide><CFOP>5353</CFOP><natOp>FRETE</natOp><mod>57"
               "</mod><serie>1</serie><nCT>1</nCT><dhEmi>2024-03-05T09:30:00-03:00</dhEmi><tpAmb>1"
               "</tpAmb><modal>01</modal><tpServ>0</tpServ>%2</ide><emit><CNPJ>12345678000190"
               "</CNPJ><xNome>Transportes Rápidos Ltda</xNome></emit><rem><CNPJ>11222333000181"
               "</CNPJ><xNome>Remetente SA</xNome></rem><exped><CNPJ>11444777000161</CNPJ><xNome>"
               "Expedidor SA</xNome></exped><receb><CPF>98765432100</CPF><xNome>Recebedor"
               "</xNome></receb><dest><CPF>12345678909</CPF><xNome>Maria</xNome></dest><vPrest>"
               "<vTPrest>150.00</vTPrest><vRec>150.00</vRec></vPrest></infCte></CTe></cteProc>")
        .arg(kCteKey, taker);
}

TEST(FiscalReading, ACteTomadorByRoleOrAnotherParty)
{
    using F = ReadingField;
    // Codes 0 to 3 point to a party elsewhere in the document, and the section then has two
    // fields: the role, and who pays as a name with its CNPJ or CPF. Code 4 comes in toma4 with
    // the party's own data, which are listed field by field instead.
    const struct
    {
        const char* what;
        QString taker;
        const char* payer; // the model's recipient
        std::vector<ReadingField> fields;
    } cases[] = {
        {"the sender",
         "<toma3><toma>0</toma></toma3>",
         "Remetente SA",
         {F{"Tomador", "Remetente (0)"}, F{"Quem paga", "Remetente SA, CNPJ 11.222.333/0001-81"}}},
        {"the dispatcher",
         "<toma3><toma>1</toma></toma3>",
         "Expedidor SA",
         {F{"Tomador", "Expedidor (1)"}, F{"Quem paga", "Expedidor SA, CNPJ 11.444.777/0001-61"}}},
        {"the receiver",
         "<toma3><toma>2</toma></toma3>",
         "Recebedor",
         {F{"Tomador", "Recebedor (2)"}, F{"Quem paga", "Recebedor, CPF 987.654.321-00"}}},
        {"the recipient",
         "<toma3><toma>3</toma></toma3>",
         "Maria",
         {F{"Tomador", "Destinatário (3)"}, F{"Quem paga", "Maria, CPF 123.456.789-09"}}},
        {"another party",
         "<toma4><toma>4</toma><CNPJ>98765432000198</CNPJ><IE>555666777888</IE><xNome>"
         "Comercial Norte Ltda</xNome><xFant>Norte</xFant><fone>8133334444</fone><enderToma>"
         "<xLgr>Rua D</xLgr><nro>9</nro><xBairro>Boa Vista</xBairro><cMun>2611606</cMun><xMun>"
         "Recife</xMun><CEP>50050000</CEP><UF>PE</UF></enderToma><email>norte@example.com"
         "</email></toma4>",
         "Comercial Norte Ltda",
         {F{"Tomador", "Outros (4)"}, F{"Nome", "Comercial Norte Ltda"},
          F{"Nome fantasia", "Norte"}, F{"CNPJ", "98.765.432/0001-98"},
          F{"Inscrição estadual", "555666777888"},
          F{"Endereço", "Rua D, 9, Boa Vista, Recife/PE, CEP 50050-000"}, F{"Fone", "8133334444"},
          F{"E-mail", "norte@example.com"}}},
        // A role no table knows names no party: nobody is said to pay.
        {"a role no table knows", "<toma3><toma>7</toma></toma3>", "", {F{"Tomador", "7"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FiscalReading> reading = readFiscalReading(cteWithTaker(c.taker));
        ASSERT_TRUE(reading);
        // The model is checked along with the section, since both depend on the same choice of
        // party. For the unknown role 7 the name must be empty, not left at some default party
        // such as the recipient.
        EXPECT_EQ(reading->model.recipient.name, QString::fromUtf8(c.payer));
        expectSections(reading->sections, {{"Tomador do serviço", c.fields}});
    }
}

TEST(FiscalReading, CodesNoTableKnowsAreShownAsWritten)
{
    // The role stays a known one here, so that the three codes replaced below are the ones under
    // test.
    QString text = cteWithTaker(QStringLiteral("<toma3><toma>3</toma></toma3>"));
    text.replace(QStringLiteral("<tpAmb>1</tpAmb>"), QStringLiteral("<tpAmb>3</tpAmb>"))
        .replace(QStringLiteral("<modal>01</modal>"), QStringLiteral("<modal>09</modal>"))
        .replace(QStringLiteral("<tpServ>0</tpServ>"), QStringLiteral("<tpServ>5</tpServ>"));
    const std::optional<FiscalReading> reading = readFiscalReading(text);
    ASSERT_TRUE(reading);
    using F = ReadingField;
    // An unknown code is shown bare, "09" and not "09 (09)". The field stays in its usual place,
    // so a value the program cannot name is still visible to the user.
    expectSections(reading->sections, {{"Identificação",
                                        {F{"Modelo", "57"}, F{"Série", "1"}, F{"Número", "1"},
                                         F{"Emissão", "05/03/2024 09:30"}, F{"CFOP", "5353"},
                                         F{"Natureza da operação", "FRETE"}, F{"Modal", "09"},
                                         F{"Tipo de serviço", "5"}, F{"Ambiente", "3"}}}});

    QString load = mdfe();
    // The unit 01 would be shown as "KG (01)"; with 07 there is no name to add. The weight beside
    // it does not depend on the unit being known.
    load.replace(QStringLiteral("<cUnid>01</cUnid>"), QStringLiteral("<cUnid>07</cUnid>"));
    const std::optional<FiscalReading> mdfeReading = readFiscalReading(load);
    ASSERT_TRUE(mdfeReading);
    expectSections(mdfeReading->sections,
                   {{"Totais",
                     {F{"Quantidade de CT-e", "1"}, F{"Quantidade de NF-e", "1"},
                      F{"Quantidade de MDF-e", "1"}, F{"Valor da carga", "R$ 12.500,50"},
                      F{"Unidade", "07"}, F{"Peso da carga", "3200.0000"}}}});
}

// An event of the CT-e or MDF-e family: its detail in its own group, its registration beside it.
QString transportEvent(const QString& family, const QString& keyElement, const QString& key,
                       const QString& type, const QString& detail, const QString& eventName)
{
    // The family, "CTe" or "MDFe", is part of the element names, and in lower case it forms the
    // end of the namespace. It also decides the version, 4.00 or 3.00. The key goes into both the
    // event and its registration, so the two refer to the same document. Eight texts go in with
    // one call, so the XML passed as detail is not searched for markers.
    return QStringLiteral(
               "<procEvento%1 versao=\"%7\" xmlns=\"http://www.portalfiscal.inf.br/%2\"><evento%1 "
               "versao=\"%7\"><infEvento Id=\"ID%5%4001\"><cOrgao>35</cOrgao><tpAmb>1</tpAmb><CNPJ>"
               "12345678000190</CNPJ><%3>%4</%3><dhEvento>2024-03-07T18:00:00-03:00</dhEvento>"
               "<tpEvento>%5</tpEvento><nSeqEvento>1</nSeqEvento><detEvento versaoEvento=\"%7\">%6"
               "</detEvento></infEvento></evento%1><retEvento%1 versao=\"%7\"><infEvento><tpAmb>1"
               "</tpAmb><verAplic>SVRS1</verAplic><cOrgao>35</cOrgao><cStat>135</cStat><xMotivo>"
               "Evento registrado e vinculado</xMotivo><%3>%4</%3><tpEvento>%5</tpEvento><xEvento>"
               "%8</xEvento><nSeqEvento>1</nSeqEvento><dhRegEvento>2024-03-07T18:00:04-03:00"
               "</dhRegEvento><nProt>135240000088888</nProt></infEvento></retEvento%1></procEvento"
               "%1>")
        .arg(family, family.toLower(), keyElement, key, type, detail,
             family == u"CTe" ? QStringLiteral("4.00") : QStringLiteral("3.00"), eventName);
}

TEST(FiscalReading, CteAndMdfeEventsAreReadByTheirFamily)
{
    using F = ReadingField;
    // The answer is the same in every case, because transportEvent() writes it with fixed values.
    // What differs is the event's name, which is added to a copy inside the loop.
    const std::vector<ReadingField> registration = {
        F{"Situação", "135 - Evento registrado e vinculado"}, F{"Protocolo", "135240000088888"},
        F{"Registro", "07/03/2024 18:00"}};
    const std::vector<ReadingField> common = {F{"Sequência", "1"}, F{"Data", "07/03/2024 18:00"}};
    const struct
    {
        const char* what;
        QString text;
        FiscalKind kind;
        const char* heading;
        // By convention the first entry is the type, the second is the key, and the rest is the
        // detail in display order. The loop takes the list apart by these positions, so the first
        // two must be present and in this order.
        std::vector<ReadingField> event;
        const char* eventName;
        const char* justification = ""; // as the model reads it from the event's group
    } cases[] = {
        {"a CT-e's cancellation",
         transportEvent("CTe", "chCTe", kCteKey, "110111",
                        "<evCancCTe><descEvento>Cancelamento</descEvento><nProt>135240000055555"
                        "</nProt><xJust>Frete contratado em duplicidade</xJust></evCancCTe>",
                        "Cancelamento"),
         FiscalKind::CteEvent,
         "Cancelamento de CT-e",
         {F{"Tipo", "Cancelamento (110111)"}, F{"Chave", grouped(kCteKey)},
          F{"Descrição", "Cancelamento"}, F{"Protocolo da autorização", "135240000055555"},
          F{"Justificativa", "Frete contratado em duplicidade"}},
         "Cancelamento",
         "Frete contratado em duplicidade"},
        {"an MDF-e's closing, the code that cancels an NF-e by substitution",
         transportEvent("MDFe", "chMDFe", kMdfeKey, "110112",
                        "<evEncMDFe><descEvento>Encerramento</descEvento><nProt>935240000001111"
                        "</nProt><dtEnc>2024-03-07</dtEnc><cUF>26</cUF><cMun>2611606</cMun>"
                        "</evEncMDFe>",
                        "Encerramento"),
         FiscalKind::MdfeEvent,
         "Encerramento de MDF-e",
         {F{"Tipo", "Encerramento (110112)"}, F{"Chave", grouped(kMdfeKey)},
          F{"Descrição", "Encerramento"}, F{"Protocolo da autorização", "935240000001111"},
          F{"Data do encerramento", "07/03/2024"}},
         "Encerramento"},
        {"a CT-e's correction letter, field by field",
         transportEvent("CTe", "chCTe", kCteKey, "110110",
                        "<evCCeCTe><descEvento>Carta de Correcao</descEvento><infCorrecao>"
                        "<grupoAlterado>ide</grupoAlterado><campoAlterado>xMunFim</campoAlterado>"
                        "<valorAlterado>Santos</valorAlterado></infCorrecao><infCorrecao>"
                        "<grupoAlterado>compl</grupoAlterado><campoAlterado>xObs</campoAlterado>"
                        "<valorAlterado>Entrega agendada</valorAlterado></infCorrecao>"
                        "<xCondUso>A Carta de Correcao e disciplinada...</xCondUso></evCCeCTe>",
                        "Carta de Correcao"),
         FiscalKind::CteEvent,
         "Carta de correção de CT-e",
         {F{"Tipo", "Carta de correção (110110)"}, F{"Chave", grouped(kCteKey)},
          F{"Descrição", "Carta de Correcao"},
          F{"Condições de uso", "A Carta de Correcao e disciplinada..."},
          F{"Correção", "ide/xMunFim = Santos"}, F{"Correção", "compl/xObs = Entrega agendada"}},
         "Carta de Correcao"},
        {"an MDF-e event no table knows",
         transportEvent("MDFe", "chMDFe", kMdfeKey, "199999",
                        "<evNovo><descEvento>Novo</descEvento></evNovo>", "Novo"),
         FiscalKind::MdfeEvent,
         "Evento 199999 de MDF-e",
         {F{"Tipo", "199999"}, F{"Chave", grouped(kMdfeKey)}, F{"Descrição", "Novo"}},
         "Novo"},
    };
    // The correction letter shows how repeated groups are joined: group, field and new value
    // become one field, "ide/xMunFim = Santos". The conditions of use are listed before the
    // corrections although the XML has them after. The unknown code 199999 still gives a heading,
    // with the code in place of a name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FiscalReading> reading = readFiscalReading(c.text);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->model.kind, c.kind);
        EXPECT_EQ(reading->heading, QString::fromUtf8(c.heading));
        // Just the cancellation carries a justification; the other cases leave the default empty
        // text, which asserts that nothing from their detail was taken for one.
        EXPECT_EQ(reading->model.justification, QString::fromUtf8(c.justification));
        // The fields every event has, in the reading's order: type, sequence, date, key, author,
        // environment, then the detail.
        std::vector<ReadingField> event = {c.event.front()};
        // The sequence and the date go between the type and the key, so they cannot simply be
        // added at either end of the case's list.
        event.insert(event.end(), common.begin(), common.end());
        event.push_back(c.event.at(1));
        event.push_back(F{"Autor", "CNPJ 12.345.678/0001-90"});
        event.push_back(F{"Ambiente", "Produção (1)"});
        // Starts at the third entry, since the type and the key have been placed already. The
        // order of insertion is the order wanted on screen, and the comparison depends on it.
        event.insert(event.end(), c.event.begin() + 2, c.event.end());
        std::vector<ReadingField> registered = registration;
        // The name comes from xEvento in the answer, not from the table of codes, so it is the
        // text as the authority wrote it, "Carta de Correcao" without accents.
        registered.push_back(F{"Evento", c.eventName});
        expectSections(reading->sections, {{"Evento", event}, {"Registro", registered}});
    }
}

TEST(FiscalReading, SummariesSayWhatTheyCarryAndThatTheWholeMustBeAskedFor)
{
    using F = ReadingField;
    // The same closing field is expected of both kinds of summary, so it is written once and put
    // at the end of their lists.
    const F note{"Observação", "Este é um resumo: o documento completo deve ser pedido ao "
                               "serviço de distribuição pela chave."};
    // In the event's summary the table's wording and the document's own description stand side by
    // side, one with accents and one without. The code 110112 needs the NF-e table here: with the
    // MDF-e table it would read as a closing. The value for the party names the document type
    // first, "CPF" or "CNPJ", because one label serves both.
    const struct
    {
        const char* what;
        QString text;
        FiscalKind kind;
        const char* heading;
        std::vector<ReadingField> fields;
    } cases[] = {
        {"an event's summary",
         QStringLiteral(
             "<resEvento versao=\"1.01\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><cOrgao>91"
             "</cOrgao><CPF>12345678909</CPF><chNFe>%1</chNFe><dhEvento>2024-03-06T08:00:00-03:00"
             "</dhEvento><tpEvento>110112</tpEvento><nSeqEvento>1</nSeqEvento><xEvento>"
             "Cancelamento por substituicao</xEvento><dhRecbto>2024-03-06T08:00:05-03:00"
             "</dhRecbto><nProt>135240000099999</nProt></resEvento>")
             .arg(kKey),
         FiscalKind::EventSummary,
         "Resumo de evento",
         // An event summary comes from the NF-e's distribution: 110112 is its substitution.
         {F{"Chave", grouped(kKey)}, F{"CNPJ/CPF", "CPF 123.456.789-09"},
          F{"Evento", "Cancelamento por substituição (110112)"},
          F{"Descrição", "Cancelamento por substituicao"}, F{"Sequência", "1"},
          F{"Data do evento", "06/03/2024 08:00"}, F{"Protocolo", "135240000099999"},
          F{"Recebimento", "06/03/2024 08:00"}, note}},
        {"a CT-e's summary",
         QStringLiteral("<resCTe versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/cte\">"
                        "<chCTe>%1</chCTe><CNPJ>12345678000190</CNPJ><xNome>Transportes Rápidos "
                        "Ltda</xNome><dhEmi>2024-03-05T09:30:00-03:00</dhEmi><vTPrest>150.00"
                        "</vTPrest><dhRecbto>2024-03-05T09:31:00-03:00</dhRecbto><nProt>"
                        "135240000055555</nProt></resCTe>")
             .arg(kCteKey),
         FiscalKind::CteSummary,
         "Resumo de CT-e",
         {F{"Chave", grouped(kCteKey)}, F{"Emitente", "Transportes Rápidos Ltda"},
          F{"CNPJ/CPF", "CNPJ 12.345.678/0001-90"}, F{"Emissão", "05/03/2024 09:30"},
          F{"Valor da prestação", "R$ 150,00"}, F{"Protocolo", "135240000055555"},
          F{"Recebimento", "05/03/2024 09:31"}, note}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FiscalReading> reading = readFiscalReading(c.text);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading->model.kind, c.kind);
        EXPECT_EQ(reading->heading, QString::fromUtf8(c.heading));
        // The whole list is compared, not just one title, so this also proves that a summary gives
        // exactly one section and that it has no parts.
        EXPECT_EQ(reading->sections, (std::vector<ReadingSection>{{"Resumo", c.fields, {}}}));
    }
}

} // namespace

namespace {

// Builds an event as if it had been parsed already, because the tests below are about linking
// events to a document and not about reading XML. An empty status stands for an event without an
// answer from the authority.
FiscalDocument eventOn(const QString& key, FiscalKind kind, const QString& type,
                       const QString& status, const QString& sequence = QStringLiteral("1"))
{
    FiscalDocument e;
    e.kind = kind;
    e.accessKey = key;
    // Set by hand, since no parser runs here to check the key's digits.
    e.accessKeyValid = true;
    e.eventType = type;
    e.eventSequence = sequence;
    e.issued.text = QStringLiteral("2024-03-07T10:00:00-03:00");
    e.status = status;
    // The protocol and its date are filled in even when the status is empty. The case that was not
    // registered therefore shows that a protocol number alone does not confirm a cancellation.
    e.protocol = QStringLiteral("135240000000001");
    e.protocolDate.text = QStringLiteral("2024-03-07T10:00:05-03:00");
    // Registered: the registration names this key and this kind of event.
    if (kind != FiscalKind::EventSummary && !status.isEmpty()) {
        // These three say what the registration refers to, apart from what the event claims about
        // itself. They are left at their defaults for a summary or an empty status; the cases
        // below then change one of them at a time to break the match.
        e.protocolCount = 1;
        e.protocolKey = key;
        e.protocolEventType = type;
    }
    return e;
}

// Takes the event by value and returns the changed copy, so one registered event can be the base
// of several cases without one change reaching the next.
FiscalDocument with(FiscalDocument e, const std::function<void(FiscalDocument&)>& change)
{
    change(e);
    return e;
}

} // namespace

// The events that came with a document in the response are shown with it. Only a cancellation
// the authority registered, whose own signature holds, makes it read as cancelled; any other
// cancellation is said not to hold; only events on its own key count.
TEST(FiscalReading, EventsOnTheKeyAreLinkedAndOnlyAConfirmedCancellationCancels)
{
    const QString mdfeKey = QStringLiteral("35240312345678000190580010000000011000000016");
    // The three outcomes that can be told apart from outside. Nothing means no notice. Cancelled
    // means a notice and a longer heading. NotConfirmed means a notice that a cancellation came
    // but does not hold, with the heading left as it was.
    enum Said { Nothing, Cancelled, NotConfirmed };
    // The base case that counts: type 110111 with status 135, on the document's own key and named
    // by its registration. Most rows about doubtful cancellations differ from it in a single
    // respect, which makes clear what caused the result.
    const FiscalDocument registered =
        eventOn(kKey, FiscalKind::NfeEvent, QStringLiteral("110111"), QStringLiteral("135"));
    struct Case
    {
        const char* name;
        FiscalKind documentKind;
        QString documentKey;
        FiscalDocument event;
        // The verdict on the signature is passed apart from its wording. The loop passes the word
        // "válida" in every case, so the outcome has to come from this flag and not from the text.
        bool signatureValid;
        int listed; // parts in "Eventos nesta resposta"
        Said said;
    };
    // Statuses 135 and 155 confirm, while 573 does not. An unconfirmed cancellation is still
    // listed as an event, with a count of 1, and only the conclusion changes. An event on another
    // key is not listed at all, and when the document shown is itself an event or an event's
    // summary, nothing is linked to it even though the keys are equal.
    const Case cases[] = {
        {"registered, its signature valid", FiscalKind::Nfe, kKey, registered, true, 1, Cancelled},
        {"out of time", FiscalKind::Nfe, kKey,
         eventOn(kKey, FiscalKind::NfeEvent, QStringLiteral("110111"), QStringLiteral("155")), true,
         1, Cancelled},
        {"by substitution", FiscalKind::Nfe, kKey,
         eventOn(kKey, FiscalKind::NfeEvent, QStringLiteral("110112"), QStringLiteral("135")), true,
         1, Cancelled},
        {"registered, its signature not valid", FiscalKind::Nfe, kKey, registered, false, 1,
         NotConfirmed},
        {"refused", FiscalKind::Nfe, kKey,
         eventOn(kKey, FiscalKind::NfeEvent, QStringLiteral("110111"), QStringLiteral("573")), true,
         1, NotConfirmed},
        {"never registered", FiscalKind::Nfe, kKey,
         eventOn(kKey, FiscalKind::NfeEvent, QStringLiteral("110111"), QString()), true, 1,
         NotConfirmed},
        {"a registration of another event beside it", FiscalKind::Nfe, kKey,
         with(registered,
              [](FiscalDocument& e) { e.protocolEventType = QStringLiteral("110110"); }),
         true, 1, NotConfirmed},
        {"a registration of another key beside it", FiscalKind::Nfe, kKey,
         with(registered, [&](FiscalDocument& e) { e.protocolKey = mdfeKey; }), true, 1,
         NotConfirmed},
        {"two registrations", FiscalKind::Nfe, kKey,
         with(registered, [](FiscalDocument& e) { e.protocolCount = 2; }), true, 1, NotConfirmed},
        {"a summary of one, which nobody signs", FiscalKind::Nfe, kKey,
         eventOn(kKey, FiscalKind::EventSummary, QStringLiteral("110111"), QString()), false, 1,
         NotConfirmed},
        {"a correction letter", FiscalKind::Nfe, kKey,
         eventOn(kKey, FiscalKind::NfeEvent, QStringLiteral("110110"), QStringLiteral("135")), true,
         1, Nothing},
        {"an MDF-e's closing shares 110112", FiscalKind::Mdfe, mdfeKey,
         eventOn(mdfeKey, FiscalKind::MdfeEvent, QStringLiteral("110112"), QStringLiteral("135")),
         true, 1, Nothing},
        {"a cancellation on another key, same family", FiscalKind::Nfe, kKey,
         eventOn(QStringLiteral("35240312345678000190550010000012351000012357"),
                 FiscalKind::NfeEvent, QStringLiteral("110111"), QStringLiteral("135")),
         true, 0, Nothing},
        {"an event shown", FiscalKind::NfeEvent, kKey, registered, true, 0, Nothing},
        {"an event's summary shown", FiscalKind::EventSummary, kKey, registered, true, 0, Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reading is filled in by hand with just what the linking is given to work on: kind,
        // key and heading. A new one for each case matters, because addLinkedEvents changes it in
        // place.
        FiscalReading reading;
        reading.model.kind = c.documentKind;
        reading.model.accessKey = c.documentKey;
        reading.model.accessKeyValid = true;
        reading.heading = QStringLiteral("NF-e nº 1234, série 1");
        addLinkedEvents(reading, {{c.event, QStringLiteral("válida"), c.signatureValid}});
        const ReadingSection events = sectionOf(reading.sections, "Eventos nesta resposta");
        // With no event to list there is no such section, and the empty one from the lookup has
        // zero parts, so the same line covers both situations.
        EXPECT_EQ(int(events.parts.size()), c.listed) << describe(events).toStdString();
        // Comparing two truth values tests both directions: the suffix must be there for a
        // confirmed cancellation and must be missing in the other cases.
        EXPECT_EQ(reading.heading.endsWith(QStringLiteral(" — cancelamento registrado")),
                  c.said == Cancelled);
        switch (c.said) {
        case Nothing:
            EXPECT_TRUE(reading.notice.isEmpty()) << reading.notice.toStdString();
            break;
        case Cancelled:
            EXPECT_EQ(reading.notice,
                      QStringLiteral("Documento cancelado: cancelamento registrado em 07/03/2024 "
                                     "10:00, protocolo 135240000000001 (assinatura do evento: "
                                     "válida)."));
            break;
        case NotConfirmed:
            // Just the beginning is compared, so that the rest of the notice may differ between
            // the reasons for which a cancellation does not hold.
            EXPECT_TRUE(reading.notice.startsWith(QStringLiteral(
                "Esta resposta traz um cancelamento deste documento que não se confirma")))
                << reading.notice.toStdString();
            break;
        }
    }
}

// Each event as its part, in order of date and sequence, with its registration and signature.
TEST(FiscalReading, LinkedEventsInOrderWithTheirRegistration)
{
    FiscalReading reading;
    reading.model.kind = FiscalKind::Nfe;
    reading.model.accessKey = kKey;
    reading.model.accessKeyValid = true;
    // This letter and the next one share the date set by eventOn(), so just the sequence, 2
    // against 1, can put them in order. The third event has the sequence 1 but a date one day
    // later, which shows that the date is compared first.
    FiscalDocument second =
        eventOn(kKey, FiscalKind::NfeEvent, QStringLiteral("110110"), QStringLiteral("135"), "2");
    second.justification = QStringLiteral("Onde se lê 10, leia-se 12");
    second.reason = QStringLiteral("Evento registrado e vinculado a NF-e");
    FiscalDocument first =
        eventOn(kKey, FiscalKind::NfeEvent, QStringLiteral("110110"), QStringLiteral("135"), "1");
    FiscalDocument unknown =
        eventOn(kKey, FiscalKind::NfeEvent, QStringLiteral("999999"), QStringLiteral("135"), "1");
    unknown.issued.text = QStringLiteral("2024-03-08T10:00:00-03:00");
    // Passed in neither the wanted order nor its reverse, so a function that kept the order or
    // simply turned it round would fail. The signature flag is left out because no cancellation is
    // among these events.
    addLinkedEvents(reading, {{unknown, QString()},
                              {second, QStringLiteral("alterada")},
                              {first, QStringLiteral("válida")}});
    const ReadingSection events = sectionOf(reading.sections, "Eventos nesta resposta");
    ASSERT_EQ(events.parts.size(), 3u) << describe(events).toStdString();
    // The expected order is sequence 1, then sequence 2, then the event of the next day.
    EXPECT_EQ(events.parts[0].fields[1], (ReadingField{"Sequência", "1"}));
    // The title is the name alone, while the type field adds the code. The signature wording, here
    // "alterada", is shown as it was passed in, so a letter whose signature does not hold is still
    // listed along with that verdict.
    const ReadingSection expected{QStringLiteral("Carta de correção"),
                                  {{"Tipo", "Carta de correção (110110)"},
                                   {"Sequência", "2"},
                                   {"Data", "07/03/2024 10:00"},
                                   {"Justificativa ou correção", "Onde se lê 10, leia-se 12"},
                                   {"Registro", "135 Evento registrado e vinculado a NF-e"},
                                   {"Protocolo", "135240000000001"},
                                   {"Data do registro", "07/03/2024 10:00"},
                                   {"Assinatura", "alterada"}},
                                  {}};
    EXPECT_EQ(events.parts[1], expected) << describe(events.parts[1]).toStdString();
    // A code without a name still gets a title of its own, built from the code.
    EXPECT_EQ(events.parts[2].title, QStringLiteral("Evento 999999"));
    // The notice is about cancellations; correction letters and unknown events must not cause one,
    // even with a signature that does not hold.
    EXPECT_TRUE(reading.notice.isEmpty());
}
