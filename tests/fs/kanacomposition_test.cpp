// The composed form of Japanese names, which pairing a Mac's folder asks of
// every name, is made without ICU's general composition where a name holds
// only kana, the two combining marks, ideographs and ASCII: it must be ICU's
// form all the same.

#include "fs/namekey.h"

#include <gtest/gtest.h>

#include <unicode/normalizer2.h>
#include <unicode/utf8.h>

#include <random>
#include <string>
#include <vector>

using namespace kestrim;

namespace {

std::string utf8(const std::u32string& text)
{
    std::string out;
    for (const char32_t c : text) {
        std::uint8_t buffer[U8_MAX_LENGTH];
        std::int32_t n = 0;
        U8_APPEND_UNSAFE(buffer, n, c);
        out.append(reinterpret_cast<const char*>(buffer), std::size_t(n));
    }
    return out;
}

std::string icuForm(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    nfc->normalizeUTF8(0, icu::StringPiece(text.data(), std::int32_t(text.size())), sink, nullptr,
                       status);
    EXPECT_TRUE(U_SUCCESS(status));
    return out;
}

void expectIcusForm(const std::u32string& text)
{
    const std::string name = utf8(text);
    const std::string expected = icuForm(name);
    std::string form = "untouched";
    const bool changed = NfcFormOf(name, form);
    ASSERT_EQ(changed, expected != name) << name;
    ASSERT_EQ(changed ? form : name, expected) << name;
}

} // namespace

TEST(KanaComposition, EveryKanaWithTheMarksComposesAsIcuComposesIt)
{
    constexpr char32_t voiced = 0x3099;
    constexpr char32_t semiVoiced = 0x309A;
    std::vector<char32_t> bases = {U'a', U'.', 0x4E00, 0x9FFF, 0xFF21};
    for (char32_t c = 0x3040; c <= 0x30FF; ++c)
        bases.push_back(c);
    const std::vector<std::u32string> marks = {
        {voiced},         {semiVoiced},        {voiced, voiced},
        {voiced, semiVoiced}, {semiVoiced, voiced}, {semiVoiced, semiVoiced, voiced}};
    for (const char32_t base : bases) {
        expectIcusForm({base});
        for (const std::u32string& after : marks) {
            expectIcusForm(base + after);
            expectIcusForm(U"x" + (base + after) + U"y");
            expectIcusForm(after + base);
            expectIcusForm(base + after + base + after);
        }
    }
}

TEST(KanaComposition, NamesOfKanaMarksAndOtherCharactersComposeAsIcuComposesThem)
{
    // Bases with either mark, one mark or none, the marks themselves, and
    // characters the quick way leaves to ICU (a Latin letter and its
    // combining accent, a half-width kana and its mark).
    const std::u32string alphabet = U"かはウゝワ\u3099\u309Aa一Ａé\u0301ｶﾞ_";
    std::mt19937 random(29);
    for (int round = 0; round < 20000; ++round) {
        std::u32string text;
        const std::size_t length = 1 + random() % 8;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        expectIcusForm(text);
    }
}
