#pragma once

// verlaxo-decode -o: the document saved as the window's "Salvar" saves it.

#include "conversion/bytebuffer.h"

#include <QString>

// Decodes `base64Text` (consumed), reads the document as text in the locale's character set and
// stores it with SalvarArquivo under `name`, taken from the current folder unless it begins with
// "/"; gives the exit status. A document that is not whole never replaces a file: a text cut
// short gives reportCutShort's status and saves nothing. A blank text says "Informar mensagem
// para conversão" on standard error, saves nothing and gives kExitFailure. Decoding and saving
// failures are raised, as decodeBase64Gzip and SalvarArquivo raise them.
int saveToFile(ByteBuffer&& base64Text, const QString& name);
