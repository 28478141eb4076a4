#include "inputs.h"

#include "support/fixtures.h"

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
