/*
 * Checks, formats and compares tax identifiers by fixed character positions. The validators test
 * length first, then alphabet, and only then compute check digits, because slicing needs the full
 * length and the sums take a character's code as a number. Formatting and comparing never look at
 * check digits, and nothing is kept between calls.
 */
#include "taxid.h"

#include <algorithm>

namespace {

// ASCII only, unlike QChar::isDigit, which takes other scripts' digits too: the sums subtract 48
// from the code.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isCnpjChar(QChar c)
{
    return isDigit(c) || (c >= u'A' && c <= u'Z');
}

bool allOf(QStringView text, bool (*test)(QChar))
{
    return std::all_of(text.begin(), text.end(), test);
}

// Module 11 with weights 2..9 from the right, restarting after 9; the character's value is its
// code minus 48 (letters of an alphanumeric CNPJ included).
int weightedSum(QStringView text, int highestWeight)
{
    int sum = 0;
    int weight = 2;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        sum += (text[i].unicode() - 48) * weight;
        weight = weight == highestWeight ? 2 : weight + 1;
    }
    return sum;
}

// CNPJ and CPF: 0 where the remainder is 0 or 1.
int registryDigit(QStringView text, int highestWeight)
{
    const int remainder = weightedSum(text, highestWeight) % 11;
    return remainder < 2 ? 0 : 11 - remainder;
}

} // namespace

bool isValidCnpj(QStringView cnpj)
{
    if (cnpj.size() != 14 || !allOf(cnpj.first(12), isCnpjChar) || !allOf(cnpj.sliced(12), isDigit))
        return false;
    return registryDigit(cnpj.first(12), 9) == cnpj[12].unicode() - 48 &&
           registryDigit(cnpj.first(13), 9) == cnpj[13].unicode() - 48;
}

bool isValidCpf(QStringView cpf)
{
    if (cpf.size() != 11 || !allOf(cpf, isDigit))
        return false;
    // The second digit also covers the first. Over 9 and then 10 digits the weights end at 10 and
    // 11, so they never restart for a CPF. For example, 000000012 sums to 2*2 + 1*3 = 7, which
    // gives 11 - 7 = 4.
    return registryDigit(cpf.first(9), 11) == cpf[9].unicode() - 48 &&
           registryDigit(cpf.first(10), 11) == cpf[10].unicode() - 48;
}

bool isValidAccessKey(QStringView key)
{
    // The 12 characters that may be letters are the CNPJ without its two check digits, which fall
    // in the digits-only rest from 18 on.
    if (key.size() != 44 || !allOf(key.first(6), isDigit) ||
        !allOf(key.sliced(6, 12), isCnpjChar) || !allOf(key.sliced(18), isDigit))
        return false;
    // The key's own digit: 0 where 11 minus the remainder is 10 or 11.
    const int digit = 11 - weightedSum(key.first(43), 9) % 11;
    return (digit >= 10 ? 0 : digit) == key[43].unicode() - 48;
}

QString formatTaxId(QStringView id)
{
    const QString s = id.toString();
    if (s.size() == 14 && allOf(s, isCnpjChar))
        return s.first(2) + u'.' + s.sliced(2, 3) + u'.' + s.sliced(5, 3) + u'/' + s.sliced(8, 4) +
               u'-' + s.sliced(12, 2);
    if (s.size() == 11 && allOf(s, isDigit))
        return s.first(3) + u'.' + s.sliced(3, 3) + u'.' + s.sliced(6, 3) + u'-' + s.sliced(9, 2);
    return id.toString();
}

bool sameTaxpayer(QStringView a, QStringView b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Length alone marks a CNPJ here; one with punctuation has 18 characters and is compared
    // whole.
    if (a.size() == 14 && b.size() == 14)
        return a.first(8) == b.first(8);
    return a == b;
}
