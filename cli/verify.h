#pragma once

// verlaxo-decode --verify: the XML signatures of the decoded document instead of the document.

#include "conversion/bytebuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

class TrustStore;

// The store of --ca-dir DIR, or none without it. Says on standard error which files of the
// folder were passed over, and when it holds no certificate at all. Raises ETrustStoreError when
// the folder cannot be listed.
std::unique_ptr<TrustStore> loadTrustStore(const std::optional<QString>& folder);

// Inflates the gzip bytes `compressed` and prints, on standard output, one tab-separated line per
// signature of the document: state token (valida, alterado, invalida, sem-assinatura,
// nao-suportada, nao-se-aplica), covered Id, signer's name, CNPJ or CPF, validity period
// (YYYY-MM-DD/YYYY-MM-DD) and the chain ("cadeia não verificada" or "cadeia: ROOT"); an empty
// field is "-". A document without signatures gets one line with its state. Why a signature is
// not valid goes to standard error. Gives kExitSuccess when the document's state is valid (or
// needs no signature), else kExitFailure; a text cut short is verified as far as it goes and
// gives kExitFailure. Raises what inflateFirstMember raises.
int verifyDocument(const ByteBuffer& compressed, const TrustStore* trust);

// For --extract --verify: from then on, extractionColumn verifies each document against `trust`
// (may be null: no chain).
void verifyExtractedDocuments(const TrustStore* trust);

// Whether verifyExtractedDocuments was called.
bool verifiesExtractedDocuments();

// "\t" and the state token of `document` when verifyExtractedDocuments was called, else nothing.
// Sets `failed` and says why on standard error, after `which` ("NSU 000000000016235"), when the
// document must be signed (or is signed) and its signature is not valid.
QByteArray extractionColumn(QByteArrayView document, const QString& which, bool& failed);
