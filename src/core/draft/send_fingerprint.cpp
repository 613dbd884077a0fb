/*
 * Makes marks for sent records, stores them as lines of text and compares later sends with them.
 * mayRepeat and isRepeat both filter through liveMarks, so expired marks never count even while
 * they remain in the list. mayRepeat needs only a recipient count, which spares serializing and
 * hashing a record that cannot match.
 */
#include "core/draft/send_fingerprint.h"

#include <QCryptographicHash>
#include <QList>

namespace core::draft {

SendFingerprint sendFingerprint(const SendRecord &record, const QDateTime &at)
{
    SendFingerprint f;
    // The hash covers the serialized text, so a change in what serializeSendRecord produces stops
    // older marks from matching.
    f.digest = QCryptographicHash::hash(serializeSendRecord(record), QCryptographicHash::Sha256).toHex();
    f.recipients = record.phone.size();
    f.atSecs = at.toSecsSinceEpoch();
    return f;
}

QVector<SendFingerprint> readMarks(const QByteArray &bytes)
{
    QVector<SendFingerprint> marks;
    for (const QByteArray &line : bytes.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        // The empty piece after the last newline drops out here, as does a line with a doubled
        // space, which splits into four parts.
        if (parts.size() != 3 || parts[0].size() != 64)
            continue;
        bool hexOk = true;
        // Only lower-case hex passes, the form toHex() writes; isRepeat compares digests byte by
        // byte.
        for (char c : parts[0])
            hexOk = hexOk && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        bool countOk = false, timeOk = false;
        SendFingerprint f;
        f.digest = parts[0];
        f.recipients = parts[1].toLongLong(&countOk);
        f.atSecs = parts[2].toLongLong(&timeOk);
        if (hexOk && countOk && timeOk && f.recipients >= 0)
            marks << f;
    }
    return marks;
}

QByteArray writeMarks(const QVector<SendFingerprint> &marks)
{
    QByteArray out;
    for (const SendFingerprint &f : marks)
        out += f.digest + ' ' + QByteArray::number(f.recipients) + ' ' + QByteArray::number(f.atSecs) + '\n';
    return out;
}

QVector<SendFingerprint> liveMarks(const QVector<SendFingerprint> &marks, qint64 nowSecs)
{
    QVector<SendFingerprint> live;
    // With nowSecs at 100000, marks from 13601 to 100060 are live; one exactly a day old has
    // expired.
    for (const SendFingerprint &f : marks)
        if (f.atSecs > nowSecs - kRepeatWindowSecs && f.atSecs <= nowSecs + 60)
            live << f;
    return live;
}

bool mayRepeat(const QVector<SendFingerprint> &marks, qint64 recipients, qint64 nowSecs)
{
    for (const SendFingerprint &f : liveMarks(marks, nowSecs))
        if (f.recipients == recipients)
            return true;
    return false;
}

bool isRepeat(const QVector<SendFingerprint> &marks, const SendFingerprint &fingerprint, qint64 nowSecs)
{
    for (const SendFingerprint &f : liveMarks(marks, nowSecs))
        if (f.recipients == fingerprint.recipients && f.digest == fingerprint.digest)
            return true;
    return false;
}

} // namespace core::draft
