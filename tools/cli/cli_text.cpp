// Commands over the text rules: EUC-KR measure and trim, phone numbers, versions, the send record.
#include "cli.h"
#include "core/text/euckr.h"
#include "core/text/json_text.h"
#include "core/text/phone.h"
#include "core/text/send_record.h"
#include "core/text/version.h"

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace inspect {
namespace {

// Thrown when an input line does not hold what the command expects. Its text is UTF-8, and
// eachLine() catches it and adds the line number.
class InputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One JSON value, of any kind (Qt's reader only takes arrays and objects at the top).
QJsonValue parseValue(const QByteArray &text)
{
    QJsonParseError error{};
    // The brackets turn any value into an array: "a" becomes ["a"]. The size test then refuses an
    // empty line, which gives [], and a line such as 1,2, which gives two values.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        throw InputError("한 줄에 JSON 값 하나가 있어야 합니다");
    return doc.array().at(0);
}

QString stringOf(const QJsonValue &value)
{
    // Nothing is converted: a number or null counts as bad input, since toString() would quietly
    // turn it into an empty string.
    if (!value.isString())
        throw InputError("JSON 문자열이 아닙니다");
    return value.toString();
}

void writeLine(const QByteArray &json)
{
    writeOut(json + '\n');
    // Flushing after each line lets a program at the other end of a pipe read one answer before it
    // sends the next question.
    std::fflush(stdout);
}

// Runs `answer` on every input line, in order, one output line each. A line that cannot be read
// stops the run with its number on stderr.
int eachLine(const std::function<QByteArray(const QJsonValue &)> &answer)
{
    // Separates cin from C stdio for faster reading. It has to come before the first read, and the
    // input must then be read through cin alone.
    std::ios::sync_with_stdio(false);
    std::string line;
    int number = 0;
    while (std::getline(std::cin, line)) {
        ++number;
        // getline() removes only the '\n', so a line ending in CRLF still has its '\r' here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        try {
            writeLine(answer(parseValue(QByteArray::fromStdString(line))));
        } catch (const std::exception &e) {
            // Answers to earlier lines are already out and stay valid; the lines after this one
            // are not read.
            writeErr(QStringLiteral("%1번째 줄: %2").arg(number).arg(QString::fromUtf8(e.what())));
            return 1;
        }
    }
    return 0;
}

int euckrBytes(const QStringList &args)
{
    // Wrong arguments return 2 and unreadable input returns 1; the other commands here keep the
    // same split, so a caller can tell them apart.
    if (!args.isEmpty()) {
        writeErr(QStringLiteral("euckr-bytes 는 인자를 받지 않습니다"));
        return 2;
    }
    return eachLine([](const QJsonValue &v) {
        const std::optional<qint64> count = core::euckr::byteCount(stringOf(v));
        // The optional itself is tested, not the number in it, so a count of 0 prints as 0 and
        // only a missing count prints as null.
        return count ? QByteArray::number(*count) : QByteArray("null");
    });
}

int euckrTrim(const QStringList &args)
{
    bool ok = false;
    // With no argument or more than one, toLongLong() is not called and `ok` stays false, so the
    // test below covers a wrong number of arguments as well as a bad or negative limit.
    const qint64 limit = args.size() == 1 ? args.first().toLongLong(&ok) : -1;
    if (!ok || limit < 0) {
        writeErr(QStringLiteral("euckr-trim LIMIT: LIMIT 은 0 이상의 정수입니다"));
        return 2;
    }
    return eachLine([limit](const QJsonValue &v) {
        const QString text = stringOf(v);
        const std::optional<core::euckr::Trim> trim = core::euckr::trimToBudget(text, limit);
        // Without a trim result the input text is returned unchanged beside null, so the output
        // line still has two elements.
        if (!trim)
            return "[" + core::json::quoted(text) + ", null]";
        return "[" + core::json::quoted(trim->text) + ", " + QByteArray::number(trim->count) + "]";
    });
}

// Shared body of phone-format and phone-mobile, which differ only in the function passed as
// `rule`: one string in, one quoted string out for each line.
int phoneCommand(const QStringList &args, QString (*rule)(const QString &))
{
    if (!args.isEmpty()) {
        writeErr(QStringLiteral("인자를 받지 않습니다"));
        return 2;
    }
    return eachLine([rule](const QJsonValue &v) { return core::json::quoted(rule(stringOf(v))); });
}

int uniqueNumbers(const QStringList &args)
{
    if (!args.isEmpty()) {
        writeErr(QStringLiteral("unique-numbers 는 인자를 받지 않습니다"));
        return 2;
    }
    std::ios::sync_with_stdio(false);
    // Takes the whole of stdin, not single lines, so the array may be spread over several. The
    // extra parentheses around the first iterator keep the statement from being parsed as a
    // function declaration.
    std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(all), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        writeErr(QStringLiteral("[이름, 번호] 쌍의 JSON 배열이 아닙니다"));
        return 1;
    }
    QVector<core::RecipientPair> pairs;
    for (const QJsonValue &item : doc.array()) {
        const QJsonArray pair = item.toArray();
        // toArray() gives an empty array for an item of another type, so `pair` can be read before
        // isArray() is tested. One bad pair, such as ["a", 1], rejects the whole input.
        if (!item.isArray() || pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isString()) {
            writeErr(QStringLiteral("[이름, 번호] 쌍의 JSON 배열이 아닙니다"));
            return 1;
        }
        pairs.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    // The answer is collected here and written in one go after the loop, so an exception leaves
    // stdout empty.
    QByteArray out = "[";
    try {
        const QVector<core::RecipientPair> kept = core::get_unique_numbers(pairs);
        for (int i = 0; i < kept.size(); ++i) {
            if (i)
                out += ", ";
            out += "[" + core::json::quoted(kept[i].name) + ", " + core::json::quoted(kept[i].number) + "]";
        }
    } catch (const std::exception &e) {
        writeErr(QString::fromUtf8(e.what()));
        return 1;
    }
    writeLine(out + "]");
    return 0;
}

int versionCompare(const QStringList &args)
{
    if (!args.isEmpty()) {
        writeErr(QStringLiteral("version-compare 는 인자를 받지 않습니다"));
        return 2;
    }
    // Two kinds of bad input are kept apart. A line that is not a two-element array, such as
    // ["1.0"], throws and ends the run; a pair whose versions cannot be compared, such as ["1.0",
    // 2], answers "error" and the run goes on. The returns spell out QByteArray because a lambda's
    // return statements must agree on one type.
    return eachLine([](const QJsonValue &v) {
        const QJsonArray pair = v.toArray();
        if (!v.isArray() || pair.size() != 2)
            throw InputError("[a, b] 배열이 아닙니다");
        if (!pair.at(0).isString() || !pair.at(1).isString())
            return QByteArray("\"error\"");
        try {
            return QByteArray::number(core::compare_versions(pair.at(0).toString(), pair.at(1).toString()));
        } catch (const core::VersionError &) {
            return QByteArray("\"error\"");
        }
    });
}

int payload(const QStringList &args)
{
    if (args.size() != 2) {
        writeErr(QStringLiteral("payload IN.json OUT"));
        return 2;
    }
    QFile in(args.at(0));
    if (!in.open(QIODevice::ReadOnly)) {
        writeErr(QStringLiteral("%1: %2").arg(args.at(0), in.errorString()));
        return 1;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &error);
    in.close();
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        writeErr(QStringLiteral("%1: JSON 객체가 아닙니다 (%2)").arg(args.at(0), error.errorString()));
        return 1;
    }
    QByteArray stream;
    try {
        // The stream is complete in memory before the output file is opened, so a record that
        // cannot be converted does not touch OUT.
        stream = core::buildSendPayload(core::sendRecordFromJson(doc.object()));
    } catch (const std::exception &e) {
        writeErr(QString::fromUtf8(e.what()));
        return 1;
    }
    QSaveFile out(args.at(1));
    // QSaveFile writes to a temporary file and puts it in place only in commit(). If opening,
    // writing in full or committing fails, an OUT that existed before keeps its content.
    if (!out.open(QIODevice::WriteOnly) || out.write(stream) != stream.size() || !out.commit()) {
        writeErr(QStringLiteral("%1: %2").arg(args.at(1), out.errorString()));
        return 1;
    }
    return 0;
}

int payloadName(const QStringList &args)
{
    // The current local time is the default; --at replaces it, so that a caller can ask for the
    // name belonging to a fixed moment.
    QDateTime at = QDateTime::currentDateTime();
    if (args.size() == 3 && args.at(1) == QLatin1String("--at")) {
        // The format has no zone, so the time is taken as local. Text that does not fit it, or a
        // thirteenth month, gives an invalid QDateTime and exit code 2.
        at = QDateTime::fromString(args.at(2), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        if (!at.isValid()) {
            writeErr(QStringLiteral("--at 은 YYYY-MM-DDTHH:MM:SS 형식입니다: %1").arg(args.at(2)));
            return 2;
        }
    } else if (args.size() != 1) {
        writeErr(QStringLiteral("payload-name USERCODE [--at YYYY-MM-DDTHH:MM:SS]"));
        return 2;
    }
    writeOut(core::payloadFileName(args.at(0), at).toUtf8() + '\n');
    return 0;
}

} // namespace

// The usage texts are padded so that descriptions start after 23 characters; payload-name is too
// long for that column and overruns it. Keep the padding when adding a command.
void registerTextCommands(CommandTable &table)
{
    table.insert(QStringLiteral("euckr-bytes"),
                 {QStringLiteral("euckr-bytes            JSON string per line -> EUC-KR byte count or null"),
                  euckrBytes});
    table.insert(
        QStringLiteral("euckr-trim"),
        {QStringLiteral("euckr-trim LIMIT       JSON string per line -> [trimmed text, count or null]"),
         euckrTrim});
    // phoneCommand() takes two parameters and a Command only one, so the lambda supplies the rule.
    table.insert(QStringLiteral("phone-format"),
                 {QStringLiteral("phone-format           JSON string per line -> format_phone_number"),
                  [](const QStringList &args) { return phoneCommand(args, core::format_phone_number); }});
    table.insert(QStringLiteral("phone-mobile"),
                 {QStringLiteral("phone-mobile           JSON string per line -> isMobile"),
                  [](const QStringList &args) { return phoneCommand(args, core::isMobile); }});
    table.insert(
        QStringLiteral("unique-numbers"),
        {QStringLiteral("unique-numbers         JSON array of [name, number] on stdin -> get_unique_numbers"),
         uniqueNumbers});
    table.insert(
        QStringLiteral("version-compare"),
        {QStringLiteral("version-compare        [a, b] per line -> -1, 0, 1 or \"error\""), versionCompare});
    table.insert(
        QStringLiteral("payload"),
        {QStringLiteral("payload IN.json OUT    send record (JSON object) -> the gzip stream uploaded"),
         payload});
    table.insert(
        QStringLiteral("payload-name"),
        {QStringLiteral("payload-name USERCODE [--at YYYY-MM-DDTHH:MM:SS]  payload file name"), payloadName});
}

} // namespace inspect
