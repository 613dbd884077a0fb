// The mark a send leaves when its upload went out whole but no answer came back: the service may
// have taken the job. A later send of the same record within a day is asked about first.
#pragma once

#include "core/text/send_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QVector>

namespace core::draft {

struct SendFingerprint
{
    QByteArray digest;     // SHA-256 of the record's JSON text, hex
    qint64 recipients = 0; // numbers in the record
    qint64 atSecs = 0;     // when the send went out, seconds since the epoch (UTC)
};

// The record as uploaded (serializeSendRecord), its recipient count and `at`. Throws
// SendRecordError as serializeSendRecord does.
SendFingerprint sendFingerprint(const SendRecord &record, const QDateTime &at);

// How long a mark asks before a repeat.
constexpr qint64 kRepeatWindowSecs = 24 * 60 * 60;

// The marks of one account's file: one line each, "digest count time". Lines that do not read
// are skipped.
QVector<SendFingerprint> readMarks(const QByteArray &bytes);
QByteArray writeMarks(const QVector<SendFingerprint> &marks);

// The marks still within the window at `nowSecs` (none from the future beyond a minute).
QVector<SendFingerprint> liveMarks(const QVector<SendFingerprint> &marks, qint64 nowSecs);

// True when some live mark has `recipients` numbers: only then is the record worth digesting.
bool mayRepeat(const QVector<SendFingerprint> &marks, qint64 recipients, qint64 nowSecs);

// True when a live mark has the same digest and count.
bool isRepeat(const QVector<SendFingerprint> &marks, const SendFingerprint &fingerprint, qint64 nowSecs);

} // namespace core::draft
