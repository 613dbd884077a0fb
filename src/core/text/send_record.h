// The send record as the send worker uploads it: its JSON text, the gzip payload and the name of
// the payload file.
#pragma once

#include <stdexcept>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace core {

class SendRecordError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The 20 keys of the record, members in the record's order.
struct SendRecord
{
    int msgtype = 1; // 1 sms, 2 lms, 3 mms
    QString sendernum;
    QStringList phone;
    QStringList name;
    QString denyoption = QStringLiteral("Y");
    QString msgtitle;
    QString msgcontent;
    QStringList msgcontents;
    QString reservcheck;
    QString reservdate;
    QString reservhour;
    QString reservmin;
    QString splitcheck;
    QString splitmin;
    QString splitman;
    QString allowphone;
    QString imgfilename1;
    QString imgfilename2;
    QString imgfilename3;
    QString adddiary;
};

// The record's keys in order.
const QStringList &sendRecordKeys();

// UTF-8 JSON: keys in order, ", " and ": " as the only white space, non-ASCII as itself. Throws
// SendRecordError when a text holds a lone surrogate (it has no UTF-8 form).
QByteArray serializeSendRecord(const SendRecord &record);

// The upload: the JSON text in one gzip member at level 9. Throws SendRecordError.
QByteArray buildSendPayload(const SendRecord &record);

// "plumpc_{usercode}_{yyyyMMdd_HHmmss}.txt": < > : " / \ | ? * and line breaks in the account code
// become "_"; the time is written as the wall-clock time it holds.
QString payloadFileName(const QString &usercode, const QDateTime &localTime);
// True for a name payloadFileName gives (whatever the account), and for nothing else in tempdata:
// installers and other files are not payloads.
bool isPayloadFileName(const QString &fileName);

// A record from a JSON object with exactly the 20 keys and their types (msgtype 1, 2 or 3).
// Throws SendRecordError naming the first key that does not fit.
SendRecord sendRecordFromJson(const QJsonObject &object);

} // namespace core
