// CNPJ (numeric and alphanumeric), CPF and access keys: their check digits by one rule, and how
// they are written.

#include "fiscal/taxid.h"

#include <gtest/gtest.h>

namespace {

TEST(TaxId, CheckDigits)
{
    EXPECT_TRUE(isValidCnpj(u"11222333000181"));
    EXPECT_FALSE(isValidCnpj(u"11222333000182"));
    // The alphanumeric CNPJ: a letter counts as its code minus 48.
    EXPECT_TRUE(isValidCnpj(u"12ABC34501DE35"));
    EXPECT_FALSE(isValidCnpj(u"12ABC34501DE36"));
    EXPECT_FALSE(isValidCnpj(u"12abc34501de35"));
    EXPECT_TRUE(isValidCpf(u"12345678909"));
    EXPECT_FALSE(isValidCpf(u"12345678900"));
    EXPECT_TRUE(isValidAccessKey(u"35260611222333000181550010000000011000000010"));
    EXPECT_FALSE(isValidAccessKey(u"35260611222333000181550010000000011000000019"));
    EXPECT_FALSE(isValidAccessKey(u"3526061122233300018155001000000001100000001"));
    // A key issued under an alphanumeric CNPJ.
    EXPECT_TRUE(isValidAccessKey(u"352606"
                                 u"12ABC34501DE35"
                                 u"55001000000001100000001"
                                 u"0"));
}

TEST(TaxId, FormatsAndCompares)
{
    EXPECT_EQ(formatTaxId(u"11222333000181"), QStringLiteral("11.222.333/0001-81"));
    EXPECT_EQ(formatTaxId(u"12ABC34501DE35"), QStringLiteral("12.ABC.345/01DE-35"));
    EXPECT_EQ(formatTaxId(u"12345678909"), QStringLiteral("123.456.789-09"));
    EXPECT_EQ(formatTaxId(u"1234"), QStringLiteral("1234"));
    EXPECT_TRUE(sameTaxpayer(u"11222333000181", u"11222333000262")); // another branch
    EXPECT_FALSE(sameTaxpayer(u"11222333000181", u"99888777000166"));
    EXPECT_FALSE(sameTaxpayer(u"12345678909", u"11222333000181"));
    EXPECT_FALSE(sameTaxpayer(u"", u""));
}

} // namespace
