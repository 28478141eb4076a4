#pragma once

// verlaxo-decode -o: the document saved by the window's rules for "Salvar".

#include "conversion/bytebuffer.h"

#include <QString>

// Inflates the gzip bytes `compressed` and stores the document, byte for byte, under `name`
// (taken from the current folder unless it begins with "/") with saveInflatedDocument; gives the
// exit status. Only a whole document creates or replaces a file: a text cut short gives
// reportCutShort's status, a blank document says "verlaxo-decode: Informar mensagem para
// conversão" and gives kExitFailure, and a failure is raised as saveInflatedDocument raises it;
// an existing file then keeps its content.
int saveToFile(const ByteBuffer& compressed, const QString& name);

// `name` as a full path: the save rules want one (the window's dialog always gives one), so a
// relative name is taken from the current folder.
QString fullPath(const QString& name);
