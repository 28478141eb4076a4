/*
 * Builds the XML that the tax services' document distribution sends, by joining strings, with no
 * XML writer and no validation. A document goes through packed and docZip into retDistDFeInt,
 * which soapEnvelope can wrap. The documents take their number, model, issuer and protocol from
 * fixed places in the access key, so they agree with each other when they share a key, and the key
 * must have the 44-digit layout that accessKeyFor makes. Apart from what escapedText handles,
 * arguments go in as they are, so callers must pass text that is already valid XML.
 */
#include "responses.h"

#include "fixtures.h"

namespace {

// NFe breaks out to the return after the switch, so a value outside the three cases would get the
// NF-e namespace too.
const char* serviceNamespace(Service service)
{
    switch (service) {
    case Service::CTe:
        return "http://www.portalfiscal.inf.br/cte";
    case Service::MDFe:
        return "http://www.portalfiscal.inf.br/mdfe";
    case Service::NFe:
        break;
    }
    return "http://www.portalfiscal.inf.br/nfe";
}

// Items until `xml` is about `size` long; the values change with `seed`, as invoices do.
void addItems(QByteArray& xml, int size, uint32_t seed)
{
    static const char* const products[] = {"Pão francês",     "Café torrado 500 g",
                                           "Açúcar refinado", "Leite integral",
                                           "Feijão carioca",  "Arroz tipo 1"};
    // The length is tested before each item, so the text may pass `size` by part of one item, and
    // a `size` already reached, or negative, adds none.
    for (int item = 1; xml.size() < size; ++item) {
        // A linear congruential step in unsigned 32-bit arithmetic, where wrapping is well
        // defined: the same seed gives the same items in every run.
        seed = seed * 1103515245 + 12345;
        // The cents are 10 plus 0 to 88, so they take two digits without padding; the quantity
        // runs from 1 to 97.
        xml += "<det nItem=\"" + QByteArray::number(item) + "\"><prod><cProd>" +
               QByteArray::number(seed % 100000) + "</cProd><xProd>" + products[(seed >> 8) % 6] +
               "</xProd><qCom>" + QByteArray::number(seed % 97 + 1) + ".0000</qCom><vUnCom>" +
               QByteArray::number(seed % 9973) + "." + QByteArray::number(10 + seed % 89) +
               "</vUnCom></prod><imposto><ICMS><orig>0</orig><CST>00</CST></ICMS></imposto></det>";
    }
}

// The key's offsets used here: the model is the two digits at 20 and the document number the nine
// at 25. `key` stands both in the Id, after `idPrefix`, and in the protocol, which ties the two
// parts together.
QByteArray authorised(const char* root, const char* ns, const char* doc, const char* inf,
                      const char* idPrefix, const char* prot, const char* ch, const QByteArray& key,
                      int size)
{
    QByteArray xml = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><") + root +
                     " versao=\"4.00\" xmlns=\"" + ns + "\"><" + doc + "><" + inf + " Id=\"" +
                     idPrefix + key + "\" versao=\"4.00\"><ide><cUF>35</cUF><mod>" +
                     key.mid(20, 2) + "</mod><serie>1</serie><nNF>" + key.mid(25, 9) +
                     "</nNF></ide>";
    // The 400 bytes held back leave room for the closing tags and the protocol added below, so the
    // whole comes out near `size`. A small `size` gives a document without items. The seed is the
    // key's last eight digits, so different keys usually bring different items.
    addItems(xml, size - 400, key.right(8).toUInt());
    xml += QByteArray("</") + inf + "></" + doc + "><" + prot +
           " versao=\"4.00\"><infProt><tpAmb>1</tpAmb><verAplic>SP-4.00</verAplic><" + ch + ">" +
           key + "</" + ch + "><dhRecbto>2020-06-01T10:00:00-03:00</dhRecbto><nProt>1" +
           key.right(14) + "</nProt><cStat>100</cStat><xMotivo>Autorizado o uso</xMotivo>" +
           "</infProt></" + prot + "></" + root + ">";
    return xml;
}

} // namespace

QByteArray packed(const QByteArray& document)
{
    return gzipMember(document).toBase64();
}

// A null `nsu` or `schema` leaves its attribute out, while an empty but non-null one writes it
// with no value. `prefix` is put straight before the tag name, so it must bring its own colon.
QByteArray docZip(const QByteArray& nsu, const QByteArray& schema, const QByteArray& text,
                  const QByteArray& prefix)
{
    QByteArray e = "<" + prefix + "docZip";
    if (!nsu.isNull())
        e += " NSU=\"" + nsu + "\"";
    if (!schema.isNull())
        e += " schema=\"" + schema + "\"";
    return e + ">" + text + "</" + prefix + "docZip>";
}

QByteArray retDistDFeInt(Service service, const QByteArray& docZips, const QByteArray& cStat,
                         const QByteArray& xMotivo, const QByteArray& ultNSU,
                         const QByteArray& maxNSU)
{
    QByteArray xml =
        QByteArray("<retDistDFeInt versao=\"1.01\" xmlns=\"") + serviceNamespace(service) +
        "\"><tpAmb>1</tpAmb><verAplic>1.5.11</verAplic><cStat>" + cStat + "</cStat><xMotivo>" +
        xMotivo + "</xMotivo><dhResp>2020-06-01T10:00:00-03:00</dhResp><ultNSU>" + ultNSU +
        "</ultNSU><maxNSU>" + maxNSU + "</maxNSU>";
    // Without documents the whole loteDistDFeInt element is left out, not written empty.
    if (!docZips.isEmpty())
        xml += "\n  <loteDistDFeInt>\n    " + docZips + "\n  </loteDistDFeInt>\n";
    return xml + "</retDistDFeInt>";
}

// With `escape` the response travels as the text of the Result element and a reader must unescape
// it before parsing; without it, the response is a child element, so it must not begin with an XML
// declaration.
QByteArray soapEnvelope(Service service, const QByteArray& response, bool escape)
{
    const QByteArray operation = service == Service::NFe   ? "nfeDistDFeInteresse"
                                 : service == Service::CTe ? "cteDistDFeInteresse"
                                                           : "mdfeDistDFeInteresse";
    const QByteArray wsdl = QByteArray(serviceNamespace(service)) + "/wsdl/" +
                            (service == Service::NFe ? "NFeDistribuicaoDFe" : "CTeDistribuicaoDFe");
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<soap:Body>\n<ws:" +
           operation + "Response xmlns:ws=\"" + wsdl + "\">\n<ws:" + operation + "Result>" +
           (escape ? escapedText(response) : response) + "</ws:" + operation +
           "Result>\n</ws:" + operation + "Response>\n</soap:Body>\n</soap:Envelope>\n";
}

QByteArray escapedText(const QByteArray& xml)
{
    QByteArray out;
    // One pass over the input, so the ampersands that the replacements bring are not escaped
    // again: "&lt;" becomes "&amp;lt;". Bytes of multi-byte UTF-8 characters match no case and
    // pass unchanged.
    for (const char c : xml) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The issuer's CNPJ is the key's 14 digits at offset 6, and the protocol number is a 1 followed by
// the key's last 14.
QByteArray resNFe(const QByteArray& key)
{
    return "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>" + key +
           "</chNFe><CNPJ>" + key.mid(6, 14) +
           "</CNPJ><xNome>Padaria São João Ltda</xNome><IE>110042490114</IE>"
           "<dhEmi>2020-06-01T09:30:00-03:00</dhEmi><tpNF>1</tpNF><vNF>152.30</vNF>"
           "<digVal>vFL68WETQ+mvj1aJAMDx+oVi928=</digVal><dhRecbto>2020-06-01T09:31:00-03:00"
           "</dhRecbto><nProt>1" +
           key.right(14) + "</nProt><cSitNFe>1</cSitNFe></resNFe>";
}

QByteArray procNFe(const QByteArray& key, int size)
{
    return authorised("nfeProc", "http://www.portalfiscal.inf.br/nfe", "NFe", "infNFe", "NFe",
                      "protNFe", "chNFe", key, size);
}

QByteArray procEventoNFe(const QByteArray& key, const QByteArray& cStat)
{
    // An empty `cStat` gives an event with no retEvento, that is, without the service's answer to
    // it.
    const QByteArray registration =
        cStat.isEmpty()
            ? QByteArray()
            : "<retEvento versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><cStat>" + cStat +
                  "</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" + key +
                  "</chNFe><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><dhRegEvento>"
                  "2020-06-02T08:00:05-03:00</dhRegEvento><nProt>135200000000001</nProt>"
                  "</infEvento></retEvento>";
    // The Id is "ID", the event type 110111, the key and the two-digit sequence 01; type and
    // sequence are repeated in tpEvento and nSeqEvento, so a change to one must be made in both
    // places.
    return "<procEventoNFe versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento "
           "versao=\"1.00\"><infEvento Id=\"ID110111" +
           key + "01\"><cOrgao>35</cOrgao><tpAmb>1</tpAmb><CNPJ>" + key.mid(6, 14) +
           "</CNPJ><chNFe>" + key +
           "</chNFe><dhEvento>2020-06-02T08:00:00-03:00</dhEvento><tpEvento>110111</tpEvento>"
           "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
           "<descEvento>Cancelamento</descEvento><nProt>1" +
           key.right(14) +
           "</nProt><xJust>Erro na emissão da nota</xJust></detEvento>"
           "</infEvento></evento>" +
           registration + "</procEventoNFe>";
}

QByteArray procCTe(const QByteArray& key, int size)
{
    return authorised("cteProc", "http://www.portalfiscal.inf.br/cte", "CTe", "infCte", "CTe",
                      "protCTe", "chCTe", key, size);
}

QByteArray procMDFe(const QByteArray& key, int size)
{
    return authorised("mdfeProc", "http://www.portalfiscal.inf.br/mdfe", "MDFe", "infMDFe", "MDFe",
                      "protMDFe", "chMDFe", key, size);
}

// `model` must have two digits, or every later offset in the key moves. `n` must not be negative,
// and stays at 271181 or below so that n * 7919 fits an int.
QByteArray accessKeyFor(int n, const QByteArray& model)
{
    // State, year and month, issuer, model, series, number, emission form, code, check digit
    // (module 11, weights 2 to 9 from the right).
    const QByteArray body = "352006" + QByteArray("12345678000190") + model + "001" +
                            QByteArray::number(n).rightJustified(9, '0') + "1" +
                            QByteArray::number(n * 7919 % 100000000).rightJustified(8, '0');
    int sum = 0;
    for (qsizetype i = body.size() - 1, weight = 2; i >= 0;
         --i, weight = weight == 9 ? 2 : weight + 1)
        sum += (body[i] - '0') * int(weight);
    // For n = 1 and model 55 the weighted sum is 486, which leaves 2 over 11, so the digit is 9.
    // Remainders 0 and 1 would give 11 and 10, and both are written as 0.
    const int digit = 11 - sum % 11;
    return body + QByteArray::number(digit >= 10 ? 0 : digit);
}

// Declares one entity of `length` characters and refers to it `uses` times in xMotivo: with 1000
// and 1000, about 4 KB of text expands to a million characters. The references come before the
// docZip, so a parser that expands entities meets them first.
QByteArray entityBomb(int length, int uses)
{
    QByteArray uses_;
    // Each reference takes three bytes; widening `uses` before the product keeps it from
    // overflowing int.
    uses_.reserve(qsizetype(uses) * 3);
    for (int i = 0; i < uses; ++i)
        uses_ += "&e;";
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE retDistDFeInt [\n<!ENTITY e \"" +
           QByteArray(length, 'x') + "\">\n]>\n" +
           retDistDFeInt(Service::NFe, docZip("1", "resNFe_v1.01.xsd", packed("<a/>")), "138",
                         uses_);
}
