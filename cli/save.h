#pragma once

// verlaxo-decode -o: the document saved by the window's rules for "Salvar".

#include "base/bytebuffer.h"

#include <QByteArray>

// Inflates the gzip bytes `compressed` and stores the document, byte for byte, under `name`
// (bytes as given; taken from the current folder unless it begins with "/") with
// SalvarArquivo; gives the exit status. Only a whole document creates or replaces a file:
// a text cut short gives reportCutShort's status, a blank document says "verlaxo-decode:
// Informar mensagem para conversão" and gives kExitFailure, and a failure is raised as
// SalvarArquivo raises it; an existing file then keeps its content.
int saveToFile(const ByteBuffer& compressed, const QByteArray& name);
