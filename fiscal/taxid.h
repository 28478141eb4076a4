#pragma once

// How the identifiers of fiscal documents are checked and written: CNPJ (numeric or the
// alphanumeric form), CPF and the 44-character access key. One rule for the check digits: a
// character's value is its ASCII code minus 48, so that letters of an alphanumeric CNPJ count as
// the tax authority defines.

#include <QString>
#include <QStringView>

// 12 characters of [0-9A-Z] and 2 check digits, right by the module-11 rule.
bool isValidCnpj(QStringView cnpj);
// 11 digits, right by the module-11 rule.
bool isValidCpf(QStringView cpf);
// 44 characters: state and month (6 digits), the issuer's CNPJ (or CPF, padded) in the CNPJ's
// alphabet, model, series, number, emission type and code (23 digits), and a right check digit.
bool isValidAccessKey(QStringView key);

// "00.000.000/0000-00" for 14 characters of a CNPJ's alphabet (digits and capitals),
// "000.000.000-00" for 11 digits; any other text as it is.
QString formatTaxId(QStringView id);

// Whether two CNPJ or CPF name the same taxpayer: a CNPJ's first 8 characters (its base: the
// company, whichever branch), a CPF whole. False when either is empty.
bool sameTaxpayer(QStringView a, QStringView b);
