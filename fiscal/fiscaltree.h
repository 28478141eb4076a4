#pragma once

// The model of the fiscal document read from a libxml2 tree, with the nodes it names, so that
// the signature check binds to the very element the model (and so the summary) reads.

#include "fiscaldocument.h"

struct _xmlDoc;
struct _xmlNode;

struct FiscalTree
{
    FiscalDocument document;
    // The first element at the model's signed path, and at its protocol path; null when none.
    _xmlNode* signedElement = nullptr;
    _xmlNode* protocol = nullptr;
};

// Walks `doc` in document order (without recursion: a deep tree costs no stack) through a
// FiscalReader: the same model that the stream over the same text gives.
FiscalTree readFiscalTree(_xmlDoc* doc);
