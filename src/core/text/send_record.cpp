/*
 * Writes a send record as JSON text, packs it with gzip, reads one back from a JSON object, and
 * makes and recognises payload file names. The kFields table drives the writer, the key list and
 * the reader, so the three agree on keys and order. Writing walks the table twice, through a sink
 * that counts and then one that fills the buffer. Encoding, gzip and format failures all reach the
 * caller as SendRecordError.
 */
#include "core/text/send_record.h"

#include "core/text/gzip.h"
#include "core/text/json_text.h"

#include <cstring>
#include <limits>

#include <QJsonArray>
#include <QRegularExpression>

namespace core {
namespace {

// The record is written twice over the same walk: once to count its bytes, once to write them
// into a buffer of exactly that size, so that a record of a million numbers needs no regrowing.
struct CountingSink
{
    // Each method must add exactly the bytes its WritingSink twin writes, because the buffer is
    // allocated from this total and the writer does not check bounds.
    qint64 size = 0;
    void raw(const char *text) { size += static_cast<qint64>(std::strlen(text)); }
    void text(const QString &s) { size += json::quotedSize(s); }
    void number(int n) { size += QByteArray::number(n).size(); }
};

struct WritingSink
{
    // The next free byte in a buffer owned by the caller. Each call moves it on, and no
    // terminating zero is written.
    char *out;
    void raw(const char *s)
    {
        const size_t n = std::strlen(s);
        std::memcpy(out, s, n);
        out += n;
    }
    void text(const QString &s) { out = json::writeQuoted(out, s); }
    void number(int n)
    {
        const QByteArray digits = QByteArray::number(n);
        std::memcpy(out, digits.constData(), static_cast<size_t>(digits.size()));
        out += digits.size();
    }
};

// An empty list gives "[]"; two items give "[", the first, ", ", the second and "]".
template<class Sink>
void list(Sink &sink, const QStringList &items)
{
    sink.raw("[");
    for (int i = 0; i < items.size(); ++i) {
        if (i)
            sink.raw(", ");
        sink.text(items.at(i));
    }
    sink.raw("]");
}

// The record's keys in order with their members; msgtype, the one number, has neither member.
struct Field
{
    // Looked up as Latin-1 and written between quotes without escaping, so a key must be plain
    // ASCII with no quote or backslash.
    const char *key;
    QString SendRecord::*text;
    QStringList SendRecord::*texts;
};

// At most one of the two pointers is set. An entry with neither is written with the value of
// msgtype and skipped by the loop in sendRecordFromJson, so another number field would need
// handling in both places.
constexpr Field kFields[] = {
    {"msgtype", nullptr, nullptr},
    {"sendernum", &SendRecord::sendernum, nullptr},
    {"phone", nullptr, &SendRecord::phone},
    {"name", nullptr, &SendRecord::name},
    {"denyoption", &SendRecord::denyoption, nullptr},
    {"msgtitle", &SendRecord::msgtitle, nullptr},
    {"msgcontent", &SendRecord::msgcontent, nullptr},
    {"msgcontents", nullptr, &SendRecord::msgcontents},
    {"reservcheck", &SendRecord::reservcheck, nullptr},
    {"reservdate", &SendRecord::reservdate, nullptr},
    {"reservhour", &SendRecord::reservhour, nullptr},
    {"reservmin", &SendRecord::reservmin, nullptr},
    {"splitcheck", &SendRecord::splitcheck, nullptr},
    {"splitmin", &SendRecord::splitmin, nullptr},
    {"splitman", &SendRecord::splitman, nullptr},
    {"allowphone", &SendRecord::allowphone, nullptr},
    {"imgfilename1", &SendRecord::imgfilename1, nullptr},
    {"imgfilename2", &SendRecord::imgfilename2, nullptr},
    {"imgfilename3", &SendRecord::imgfilename3, nullptr},
    {"adddiary", &SendRecord::adddiary, nullptr},
};

// Must produce the same sequence of sink calls on both passes, so it depends on nothing but the
// table and the record.
template<class Sink>
void emitRecord(Sink &sink, const SendRecord &r)
{
    bool first = true;
    for (const Field &f : kFields) {
        sink.raw(first ? "{\"" : ", \"");
        first = false;
        sink.raw(f.key);
        sink.raw("\": ");
        if (f.text)
            sink.text(r.*f.text);
        else if (f.texts)
            list(sink, r.*f.texts);
        else
            sink.number(r.msgtype);
    }
    sink.raw("}");
}

// Both texts go into one arg call, so a "%2" inside a key taken from foreign JSON is not replaced
// in turn. The message is stored as UTF-8.
[[noreturn]] void badKey(const QString &key, const char *what)
{
    throw SendRecordError(
        QStringLiteral("발송 자료의 \"%1\" 항목이 %2").arg(key, QString::fromUtf8(what)).toStdString());
}

QString textOf(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        badKey(key, "문자열이 아닙니다");
    return v.toString();
}

// A single item that is not a string rejects the whole array; an empty array is accepted.
QStringList textsOf(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        badKey(key, "배열이 아닙니다");
    const QJsonArray array = v.toArray();
    QStringList texts;
    texts.reserve(array.size());
    for (const QJsonValue &item : array) {
        if (!item.isString())
            badKey(key, "문자열 배열이 아닙니다");
        texts << item.toString();
    }
    return texts;
}

} // namespace

// Built from the table on the first call and kept for the life of the program, so the returned
// reference stays valid.
const QStringList &sendRecordKeys()
{
    static const QStringList keys = [] {
        QStringList k;
        for (const Field &f : kFields)
            k << QString::fromLatin1(f.key);
        return k;
    }();
    return keys;
}

QByteArray serializeSendRecord(const SendRecord &record)
{
    try {
        CountingSink counter;
        emitRecord(counter, record);
        // Counted in 64 bits and tested here, before the size is narrowed to the int that
        // QByteArray is given.
        if (counter.size > std::numeric_limits<int>::max() - 1)
            throw SendRecordError("발송 자료가 너무 큽니다");
        QByteArray bytes(static_cast<int>(counter.size), Qt::Uninitialized);
        WritingSink writer{bytes.data()};
        emitRecord(writer, record);
        return bytes;
    } catch (const json::EncodeError &e) {
        throw SendRecordError(e.what());
    }
}

// Only GzipError needs translating; what serializeSendRecord throws is already a SendRecordError
// and passes through.
QByteArray buildSendPayload(const SendRecord &record)
{
    try {
        return gzipCompress(serializeSendRecord(record), 9);
    } catch (const GzipError &e) {
        throw SendRecordError(e.what());
    }
}

// Joined with + rather than arg, so a percent sign in the account code stays plain text. A code
// "a:b" gives a name starting with "plumpc_a_b_".
QString payloadFileName(const QString &usercode, const QDateTime &localTime)
{
    QString code = usercode;
    for (QChar &c : code) {
        switch (c.unicode()) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '/':
        case '\\':
        case '|':
        case '?':
        case '*':
        case '\n':
        case '\r':
            c = QLatin1Char('_');
            break;
        default:
            break;
        }
    }
    // Digits by hand: QDateTime::toString would follow the system locale's digits.
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    const QString stamp = QString::asprintf("%04d%02d%02d_%02d%02d%02d", d.year(), d.month(), d.day(),
                                            t.hour(), t.minute(), t.second());
    return QStringLiteral("plumpc_") + code + QLatin1Char('_') + stamp + QStringLiteral(".txt");
}

bool isPayloadFileName(const QString &fileName)
{
    // \A and \z pin the whole name, where $ would also accept a line break at the end. The dot
    // matches line separators too, since an account code may hold some that payloadFileName leaves
    // in. Only the number of digits is tested, not whether they form a real date.
    static const QRegularExpression shape(QStringLiteral("\\Aplumpc_.*_[0-9]{8}_[0-9]{6}\\.txt\\z"),
                                          QRegularExpression::DotMatchesEverythingOption);
    return shape.match(fileName).hasMatch();
}

SendRecord sendRecordFromJson(const QJsonObject &o)
{
    // Unknown keys are reported first, then missing ones in record order, then wrong types. The
    // later steps can therefore rely on each key being there.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!sendRecordKeys().contains(it.key()))
            badKey(it.key(), "발송 자료에 없는 항목입니다");
    }
    for (const QString &key : sendRecordKeys()) {
        if (!o.contains(key))
            badKey(key, "없습니다");
    }
    SendRecord r;
    const QJsonValue type = o.value(QStringLiteral("msgtype"));
    // Comparing the double itself turns away values such as 1.5, which the cast to int would cut
    // down to 1.
    const double t = type.toDouble(-1);
    if (!type.isDouble() || (t != 1 && t != 2 && t != 3))
        badKey(QStringLiteral("msgtype"), "1, 2, 3 중 하나가 아닙니다");
    r.msgtype = static_cast<int>(t);
    for (const Field &f : kFields) {
        if (f.text)
            r.*f.text = textOf(o, QString::fromLatin1(f.key));
        else if (f.texts)
            r.*f.texts = textsOf(o, QString::fromLatin1(f.key));
    }
    return r;
}

} // namespace core
