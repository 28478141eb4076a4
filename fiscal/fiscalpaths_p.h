#pragma once

// The model's table, inside fiscal/: for each root the model knows, the path of the signed
// element and of the protocol, and every field by its path from the root. The one place where
// "where is X in a Y" is answered.

#include "fiscaldocument.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <utility>
#include <vector>

enum class Field {
    Model,
    Series,
    Number,
    LastNumber,
    Date,
    IssuerName,
    IssuerCnpj,
    IssuerCpf,
    IssuerForeign,
    RecipientName,
    RecipientCnpj,
    RecipientCpf,
    RecipientForeign,
    Total,
    Key,
    TomaRole,
    // The parties of a CT-e, one of which may be its tomador: rem, exped, receb, dest.
    PartyName,
    PartyCnpj = PartyName + 4,
    PartyCpf = PartyCnpj + 4,
    Status = PartyCpf + 4,
    Reason,
    Protocol,
    ProtocolDate,
    EventType,
    EventName,
    ProtocolKey,
    KeyNFe,
    KeyCTe,
    KeyMDFe,
    EventSequence,
    Justification,
    ProtocolEventType,
};

struct KindPaths
{
    FiscalKind kind;
    QString signedPath;           // from the root
    QString protocolPath;         // from the root; empty when the kind has none
    QHash<QString, Field> fields; // by path from the root
    QSet<QString> ancestors;      // every path above one of the fields or elements above
};

// Every kind, by its root's local name.
const std::vector<std::pair<QString, KindPaths>>& kindPaths();
