// Telephone number rules: display form, mobile numbers, repeated numbers.
#pragma once

#include <QString>
#include <QVector>

namespace core {

struct RecipientPair
{
    QString name; // possibly empty
    QString number;
    bool operator==(const RecipientPair &o) const { return name == o.name && number == o.number; }
};

// The digits of a text: every Unicode decimal digit, as ASCII; everything else dropped.
QString phone_digits(const QString &text);

// The hyphenated display form, or the input exactly as passed in when no rule fits.
QString format_phone_number(const QString &number);

// The mobile number as three, four and four digits joined by "-", or "not_mobile".
QString isMobile(const QString &number);

// One pair per distinct number (first pair wins, in input order), numbers reduced to digits.
QVector<RecipientPair> get_unique_numbers(const QVector<RecipientPair> &pairs);

} // namespace core
