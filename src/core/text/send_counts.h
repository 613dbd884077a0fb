// What the balance pays for, and the reports the recipient list and the send show.
#pragma once

#include <optional>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace core {

// The smallest whole number not below money ÷ price, both read exactly as decimal numbers (a JSON
// number or a text holding one, blanks around it allowed). 0 when either is not a finite number or
// is not above 0; at most kSendableCeiling.
qint64 sendableCount(const QJsonValue &money, const QJsonValue &price);
inline constexpr qint64 kSendableCeiling = 1000000000000000LL; // 10^15

// "1,234,567"
QString withThousands(qint64 value);

// A JSON number without a fraction, or a text holding an integer (blanks around it allowed).
std::optional<qint64> wholeNumber(const QJsonValue &value);

// The notice after a batch has been added to the general list: the counts when more than one entry
// was looked at, else whether the one entry was added.
QString batchReport(int added, int phone_count, int total_count);

// The notice of an accepted send from the service's counts; nothing when one of `total`, `fail`,
// `samenumber`, `notnumber` and `denyphone` is missing, not a whole number or outside
// 0 … kSendCountCeiling.
std::optional<QString> sendReport(const QJsonObject &answer);
inline constexpr qint64 kSendCountCeiling = 1000000000000LL; // 10^12

} // namespace core
