/*
 * Makes the documents that the benchmarks decode: invoice-like XML in UTF-8, built in memory from
 * fixed texts and a small number generator. The generator starts from the same seed in each call,
 * so equal arguments give equal bytes and runs can be compared. benchXml aims at a size in bytes
 * with short items, while benchNfe takes a number of items and writes fuller ones whose amounts
 * add up to the totals at the end. gzip6 then packs such a text as a gzip member.
 */
#include "inputs.h"

#include "support/fixtures.h"

// The size is a target, not a promise: items are added until fewer than about 40 bytes are left,
// so the last one can overshoot. An item takes roughly 200 bytes, which the 512 spare bytes
// reserved cover together with the closing tags. A size smaller than the opening tags gives a
// document without items. Accented letters count as two bytes.
QByteArray benchXml(qsizetype size, bool lineBreaks)
{
    static const char* const products[] = {"Pão francês",     "Café torrado 500 g",
                                           "Açúcar refinado", "Leite integral",
                                           "Feijão carioca",  "Arroz tipo 1"};
    QByteArray xml;
    xml.reserve(size + 512);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe>";
    const char* newline = lineBreaks ? "\n" : "";
    uint32_t seed = 12345;
    for (int item = 1; xml.size() < size - 40; ++item) {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The first step
        // gives 3554416254, so item 1 has code 16254, product 0, quantity 53 and price 9135.35.
        // The cents are 10 to 98, hence two digits without padding.
        seed = seed * 1103515245 + 12345;
        xml += newline;
        xml += "<det nItem=\"" + QByteArray::number(item) + "\"><prod><cProd>" +
               QByteArray::number(seed % 100000) + "</cProd><xProd>" + products[seed % 6] +
               "</xProd><qCom>" + QByteArray::number(seed % 97 + 1) + ".0000</qCom><vUnCom>" +
               QByteArray::number(seed % 9973) + "." + QByteArray::number(10 + seed % 89) +
               "</vUnCom></prod><imposto><ICMS><orig>0</orig><CST>00</CST></ICMS></imposto></det>";
    }
    xml += newline;
    xml += "</infNFe></NFe></nfeProc>";
    return xml;
}

QByteArray gzip6(const QByteArray& data)
{
    return gzipMember(data); // deflate level 6, as gzip -6
}

namespace {

// Cents as the layouts write money: "1234.56".
QByteArray money(qint64 cents)
{
    // 1205 becomes "12.05"; without the padding it would read "12.5". Amounts must be zero or
    // more, since a negative remainder would bring its own sign after the point.
    return QByteArray::number(cents / 100) + '.' +
           QByteArray::number(cents % 100).rightJustified(2, '0');
}

// The key's last digit: modulo 11 of its 43 digits weighted 2 to 9 from the right.
char keyCheckDigit(const QByteArray& digits)
{
    // Weights run 2, 3 ... 9 and start again at 2, beginning with the last digit. For the key in
    // benchNfe the sum is 501, which leaves 6 modulo 11, so the digit is 11 - 6 = 5.
    int sum = 0;
    int weight = 2;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits[i] - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = sum % 11;
    // A rest of 0 or 1 would give 11 or 10, which is no single digit, so both become 0.
    return char('0' + (rest < 2 ? 0 : 11 - rest));
}

} // namespace

// Builds the items first, adding up their amounts on the way, then writes the header, the items
// and the totals into one text. Money is held in whole cents throughout, so no floating-point
// rounding can make the totals differ from the items. With items at 0 the document is still
// complete, with totals of 0.00.
QByteArray benchNfe(int items)
{
    static const char* const products[] = {"Parafuso sextavado zincado M8 x 40 mm",
                                           "Porca sextavada M8 aço carbono",
                                           "Arruela lisa 8 mm inox",
                                           "Rolamento de esferas 6204 ZZ",
                                           "Correia em V perfil A-42",
                                           "Óleo lubrificante ISO VG 68 balde 20 L"};
    static const char* const ncms[] = {"73181500", "73181600", "73182200",
                                       "84821010", "40103100", "27101932"};
    // These 43 digits repeat values written out in the header below: state 35, year and month
    // 2403, the issuer's CNPJ, model 55, series 1, number 12345, emission type 1 and code
    // 00001234. Change them together. The check digit is appended next and also goes into cDV.
    QByteArray key = "3524031234567800019055001000012345100001234";
    key += keyCheckDigit(key);

    QByteArray dets;
    qint64 totalProducts = 0, totalIcms = 0, totalIpi = 0, totalPis = 0, totalCofins = 0;
    uint32_t seed = 12345;
    for (int item = 1; item <= items; ++item) {
        seed = seed * 1103515245 + 12345;
        // Different bits of one seed drive the kind, quantity and price. After the shift the value
        // has at most 24 bits, so the cast to int stays positive and the index stays within 0 to
        // 5, the range of both tables.
        const int kind = int(seed >> 8) % 6;
        const qint64 quantity = (seed >> 4) % 48 + 1;
        const qint64 unitCents = (seed >> 12) % 9973 + 25;
        const qint64 cents = quantity * unitCents;
        // Taxes are cut down to whole cents per item. Item 1 has 8 units at 1.51, so 1208 cents,
        // and gets 217 of ICMS, 60 of IPI, 19 of PIS and 91 of COFINS, which makes vTotTrib 3.87.
        const qint64 icms = cents * 18 / 100, ipi = cents * 5 / 100;
        const qint64 pis = cents * 165 / 10000, cofins = cents * 760 / 10000;
        totalProducts += cents;
        totalIcms += icms;
        totalIpi += ipi;
        totalPis += pis;
        totalCofins += cofins;
        const QByteArray n = QByteArray::number(item);
        const QByteArray value = money(cents);
        // The sum lies between 1000000000 and 1999999998, so it has ten digits and the code 13 in
        // all.
        const QByteArray ean = "789" + QByteArray::number(1000000000 + seed % 999999999);
        dets += "<det nItem=\"" + n + "\"><prod><cProd>" + QByteArray::number(10000 + kind * 137) +
                "</cProd><cEAN>" + ean + "</cEAN><xProd>" + products[kind] + "</xProd><NCM>" +
                ncms[kind] + "</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>" +
                QByteArray::number(quantity) + ".0000</qCom><vUnCom>" + money(unitCents) +
                "00000000</vUnCom><vProd>" + value + "</vProd><cEANTrib>" + ean +
                "</cEANTrib><uTrib>UN</uTrib><qTrib>" + QByteArray::number(quantity) +
                ".0000</qTrib><vUnTrib>" + money(unitCents) +
                "00000000</vUnTrib><indTot>1</indTot></prod><imposto><vTotTrib>" +
                money(icms + ipi + pis + cofins) +
                "</vTotTrib><ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>" +
                value + "</vBC><pICMS>18.00</pICMS><vICMS>" + money(icms) +
                "</vICMS></ICMS00></ICMS><IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>" + value +
                "</vBC><pIPI>5.00</pIPI><vIPI>" + money(ipi) +
                "</vIPI></IPITrib></IPI><PIS><PISAliq><CST>01</CST><vBC>" + value +
                "</vBC><pPIS>1.65</pPIS><vPIS>" + money(pis) +
                "</vPIS></PISAliq></PIS><COFINS><COFINSAliq><CST>01</CST><vBC>" + value +
                "</vBC><pCOFINS>7.60</pCOFINS><vCOFINS>" + money(cofins) +
                "</vCOFINS></COFINSAliq></COFINS></imposto></det>";
    }
    // Only IPI is added on top of the products; the other taxes are listed but leave the total
    // alone.
    const qint64 totalNote = totalProducts + totalIpi;
    // The second instalment is what the first leaves over, so an odd cent is not lost: 1001 splits
    // into 5.00 and 5.01.
    const QByteArray half = money(totalNote / 2), rest = money(totalNote - totalNote / 2);

    QByteArray xml;
    xml.reserve(dets.size() + 4096);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe versao=\"4.00\" Id=\"NFe" +
           key +
           "\"><ide><cUF>35</cUF><cNF>00001234</cNF><natOp>VENDA DE MERCADORIA</natOp>"
           "<mod>55</mod><serie>1</serie><nNF>12345</nNF><dhEmi>2024-03-05T09:30:00-03:00</dhEmi>"
           "<dhSaiEnt>2024-03-05T14:05:00-03:00</dhSaiEnt><tpNF>1</tpNF><idDest>1</idDest>"
           "<cMunFG>3550308</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>" +
           key.right(1) +
           "</cDV><tpAmb>1</tpAmb><finNFe>1</finNFe><indFinal>0</indFinal><indPres>1</indPres>"
           "<procEmi>0</procEmi><verProc>1.0</verProc></ide><emit><CNPJ>12345678000190</CNPJ>"
           "<xNome>Metalúrgica Exemplo Indústria e Comércio Ltda</xNome><xFant>Metalex</xFant>"
           "<enderEmit><xLgr>Avenida das Indústrias</xLgr><nro>1500</nro><xBairro>Distrito "
           "Industrial</xBairro><cMun>3550308</cMun><xMun>São Paulo</xMun><UF>SP</UF><CEP>"
           "04001000</CEP><cPais>1058</cPais><xPais>Brasil</xPais><fone>1133334444</fone>"
           "</enderEmit><IE>111222333444</IE><CRT>3</CRT></emit><dest><CNPJ>98765432000198"
           "</CNPJ><xNome>Comércio de Ferragens São João Ltda</xNome><enderDest><xLgr>Rua "
           "Quinze de Novembro</xLgr><nro>42</nro><xBairro>Centro</xBairro><cMun>3509502</cMun>"
           "<xMun>Campinas</xMun><UF>SP</UF><CEP>13010001</CEP><cPais>1058</cPais><xPais>Brasil"
           "</xPais></enderDest><indIEDest>1</indIEDest><IE>244555666777</IE><email>"
           "compras@ferragenssaojoao.com.br</email></dest>";
    xml += dets;
    // The totals are sums of the item amounts already cut to cents, not rates applied to the grand
    // total, which could differ by some cents. vNF, vOrig, vLiq and vPag all carry totalNote and
    // must stay equal. The volume count is one more for each full 20 items, so 100 items give 6.
    xml += "<total><ICMSTot><vBC>" + money(totalProducts) + "</vBC><vICMS>" + money(totalIcms) +
           "</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP><vBCST>0.00</vBCST><vST>0.00"
           "</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><vProd>" +
           money(totalProducts) +
           "</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII>"
           "<vIPI>" +
           money(totalIpi) + "</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>" + money(totalPis) +
           "</vPIS><vCOFINS>" + money(totalCofins) + "</vCOFINS><vOutro>0.00</vOutro><vNF>" +
           money(totalNote) +
           "</vNF></ICMSTot></total><transp><modFrete>0</modFrete><transporta><CNPJ>"
           "11222333000181</CNPJ><xNome>Transportes Rápidos Ltda</xNome><IE>333444555666</IE>"
           "<xEnder>Rodovia Anhanguera km 20</xEnder><xMun>Osasco</xMun><UF>SP</UF></transporta>"
           "<vol><qVol>" +
           QByteArray::number(items / 20 + 1) +
           "</qVol><esp>CAIXA</esp><marca>METALEX</marca><pesoL>812.400</pesoL><pesoB>845.900"
           "</pesoB></vol></transp><cobr><fat><nFat>12345</nFat><vOrig>" +
           money(totalNote) + "</vOrig><vDesc>0.00</vDesc><vLiq>" + money(totalNote) +
           "</vLiq></fat><dup><nDup>001</nDup><dVenc>2024-04-04</dVenc><vDup>" + half +
           "</vDup></dup><dup><nDup>002</nDup><dVenc>2024-05-04</dVenc><vDup>" + rest +
           "</vDup></dup></cobr><pag><detPag><indPag>1</indPag><tPag>15</tPag><vPag>" +
           money(totalNote) +
           "</vPag></detPag></pag><infAdic><infAdFisco>Documento emitido por ME ou EPP optante "
           "pelo Simples Nacional: não</infAdFisco><infCpl>Pedido de compra 4512; entrega no "
           "horário comercial. Valor aproximado dos tributos conforme a Lei 12.741/2012."
           "</infCpl></infAdic></infNFe></NFe><protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb>"
           "<verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" +
           key +
           "</chNFe><dhRecbto>2024-03-05T09:31:12-03:00</dhRecbto><nProt>135240000123456"
           "</nProt><digVal>q1w2e3r4t5y6u7i8o9p0asdfghj=</digVal><cStat>100</cStat><xMotivo>"
           "Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>";
    return xml;
}
