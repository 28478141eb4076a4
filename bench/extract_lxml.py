#!/usr/bin/python3
"""What `verlaxo-decode --extract RESPONSE -d DIR` does, in Python with lxml, for the benchmark.

Reads the response with lxml's iterparse (clearing what it has read, so that memory stays flat),
decodes every docZip (lenient Base64, first gzip member), writes the document's bytes to
DIR/NSU-KIND.xml, finds the access key by parsing the document with lxml, and prints the same
tab-separated line per document.

    extract_lxml.py RESPONSE DIR
"""

import binascii
import os
import re
import sys
import zlib

from lxml import etree

KEY_ELEMENTS = {"chNFe", "chCTe", "chMDFe"}
ID_ELEMENTS = {"infNFe", "infCte", "infMDFe", "infEvento"}
SAFE_KIND = re.compile(r"[A-Za-z0-9._-]+")


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def file_name(position, nsu, schema):
    stem = nsu if nsu and nsu.isascii() and nsu.isdigit() else f"doc-{position:04d}"
    kind = schema or ""
    if "_v" in kind:
        kind = kind[: kind.index("_v")]
    elif kind.lower().endswith(".xsd"):
        kind = kind[:-4]
    if not SAFE_KIND.fullmatch(kind):
        kind = "documento"
    return f"{stem}-{kind}.xml"


def access_key(document):
    """The same rule as the C++ reader: the first chNFe/chCTe/chMDFe, or an infNFe/infCte/infMDFe
    Id of 44 digits where it comes first; else the first such Id (infEvento's too)."""
    try:
        root = etree.fromstring(document, etree.XMLParser(resolve_entities=False))
    except etree.XMLSyntaxError:
        return ""
    fallback = ""
    for element in root.iter(etree.Element):
        name = local(element.tag)
        if name in KEY_ELEMENTS:
            key = (element.text or "").strip()
            if key:
                return key
        elif name in ID_ELEMENTS:
            digits = re.sub(r"[A-Za-z]", "", element.get("Id", "")).strip()
            if len(digits) == 44 and name != "infEvento":
                return digits
            fallback = fallback or digits
    return fallback


def main():
    response, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    out = sys.stdout
    status = {}
    position = 0
    failed = False
    for _, element in etree.iterparse(response, events=("end",), huge_tree=True):
        name = local(element.tag)
        if name in ("cStat", "xMotivo", "ultNSU", "maxNSU") and name not in status:
            status[name] = " ".join((element.text or "").split())
        elif name == "docZip":
            if position == 0:
                print(status.get("cStat", ""), status.get("xMotivo", ""), file=sys.stderr)
            position += 1
            nsu, schema = element.get("NSU"), element.get("schema")
            text = (element.text or "").encode("ascii", "ignore")
            try:
                document = zlib.decompressobj(31).decompress(binascii.a2b_base64(text))
            except (zlib.error, binascii.Error) as e:
                print(f"NSU {nsu}: {e}", file=sys.stderr)
                failed = True
                document = None
            if document is not None:
                path = os.path.join(folder, file_name(position, nsu, schema))
                with open(path, "wb") as f:
                    f.write(document)
                key = access_key(document) or "-"
                out.write(f"{nsu or '-'}\t{schema or '-'}\t{key}\t{len(document)}\t{path}\n")
        else:
            continue
        # What has been read is dropped, as the C++ reader keeps nothing either.
        element.clear()
        while element.getprevious() is not None:
            del element.getparent()[0]
    if position == 0:
        print("no docZip element in the response", file=sys.stderr)
    return 1 if failed or position == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
