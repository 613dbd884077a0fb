// How much of a text falls in the characters Korean or Chinese writes most: the measure that tells
// a Korean reading of a file's bytes from a Chinese one.
#pragma once

#include <QString>

namespace core::sheet::detail {

struct LetterShare
{
    qint64 letters = 0; // Hangul, Han, kana and private-use characters
    qint64 common = 0;  // of them, those the language writes most
    double share() const { return letters ? double(common) / double(letters) : 0.0; }
};

LetterShare koreanShare(const QString &text);
LetterShare chineseShare(const QString &text); // simplified and traditional alike

} // namespace core::sheet::detail
