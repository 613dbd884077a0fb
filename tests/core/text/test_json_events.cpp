// The JSON event reader against a reference reader: the same texts accepted and refused, the same
// events in the same order, whatever pieces the text comes in.
#include "json_reference.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include <QtTest>

namespace {

using json_reference::Recorder;
using json_reference::Reference;
using json_reference::Sliced;

// What one reader made of a text: its verdict, and the events it told written into one string.
// Because both readers are reduced to this form, compareWithReference can compare them with plain
// equality.
struct Outcome
{
    bool accepted = false;
    std::string log;
};

// nlohmann's SAX parser drives the handler and returns false on a syntax error, so the verdict
// comes from its return value and the events from the handler's log.
Outcome reference(const std::string &text)
{
    Reference r;
    Outcome o;
    o.accepted = nlohmann::json::sax_parse(text, &r);
    o.log = r.log;
    return o;
}

// The same steps for the reader under test, with the text fed through Sliced. The error text is
// copied out only when the caller passes a place for it.
Outcome mine(const std::string &text, size_t piece, std::string *error = nullptr)
{
    Sliced pieces(text, piece);
    Recorder r;
    Outcome o;
    o.accepted = core::json::read(pieces, r);
    o.log = r.log;
    if (error)
        *error = r.error;
    return o;
}

// Compares on every piece size; the events only of texts both accept (at the failure, either
// reader may have told of the token before it or not).
void compareWithReference(const std::string &text)
{
    const Outcome want = reference(text);
    // Pieces of one byte split each multi-byte character, escape, number and literal across reads,
    // so state lost between pieces shows up here. Sizes 2 and 7 move the cuts to other places.
    for (const size_t piece : {size_t(0), size_t(1), size_t(2), size_t(7)}) {
        std::string error;
        const Outcome got = mine(text, piece, &error);
        // The texts hold control bytes and broken UTF-8, so the failure message shows them
        // percent-encoded, with the JSON punctuation left readable and the length bounded.
        const QByteArray shown = QByteArray::fromStdString(text).left(200).toPercentEncoding(" {}[]:,\"");
        QVERIFY2(got.accepted == want.accepted, qPrintable(QStringLiteral("%1 in pieces of %2: %3 (%4)")
                                                               .arg(QString::fromLatin1(shown))
                                                               .arg(piece)
                                                               .arg(got.accepted ? "accepted" : "refused")
                                                               .arg(QString::fromStdString(error))));
        // A refusal must come with a message; a bare false would leave the caller without a
        // reason.
        if (want.accepted)
            QCOMPARE(got.log, want.log);
        else
            QVERIFY(!error.empty());
    }
}

} // namespace

// The table rows and the randomly changed texts go through compareWithReference, so their expected
// results come from the reference and are not written down. The other tests state their own
// expectations, for cases where the reference differs or where events and depth are the point.
class TestJsonEvents : public QObject
{
    Q_OBJECT

private slots:
    void asTheReference_data();
    void asTheReference();
    void changedTextsAsTheReference();
    void nulAfterTheValueRefused();
    void deepNesting();
    void stoppedByAHandler();
};

void TestJsonEvents::asTheReference_data()
{
    QTest::addColumn<QByteArray>("text");
    // A plain literal becomes a std::string only up to its first NUL, so a text with a NUL byte in
    // it cannot be written as a row; nulAfterTheValueRefused builds its own.
    const auto row = [](const char *name, const std::string &text) {
        QTest::newRow(name) << QByteArray::fromStdString(text);
    };
    row("object", R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})");
    row("blanks everywhere", " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : { } }\n ");
    row("empty containers", R"([[],{},[{}],{"a":[]}])");
    row("top-level scalars", "\"text\"");
    row("top-level number", "42");
    row("byte order mark", "\xEF\xBB\xBF{\"a\":1}");
    row("half a byte order mark", "\xEF\xBB{\"a\":1}");
    // The raw string keeps the backslashes, so it is the JSON reader and not the C++ compiler that
    // decodes these escapes.
    row("escapes", R"(["\" \\ \/ \b \f \n \r \t \u0041 \u00e9 \uAC00 \u0000"])");
    // The two halves join into one character: 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The rows
    // after it break the pair in different ways.
    row("surrogate pair", R"(["\ud83d\ude00"])");
    row("lone high surrogate", R"(["\ud83d"])");
    row("high surrogate and a letter", R"(["\ud83dx"])");
    row("lone low surrogate", R"(["\ude00"])");
    row("bad hex", R"(["\u12G4"])");
    row("bad escape", R"(["\x"])");
    row("control character", "[\"a\x01\"]");
    row("delete character", "[\"a\x7f\"]");
    row("hangul", "[\"홍길동 고객\"]");
    row("four bytes", "[\"😀\"]");
    // C0 AF spells the slash, U+002F, in two bytes where one is enough; UTF-8 forbids such longer
    // forms. The next row does the same in three bytes.
    row("overlong two bytes", "[\"\xC0\xAF\"]");
    row("overlong three bytes", "[\"\xE0\x80\xAF\"]");
    // ED A0 80 would decode to U+D800, a surrogate, which has no place in UTF-8.
    row("encoded surrogate", "[\"\xED\xA0\x80\"]");
    // F4 90 80 80 would decode to U+110000, one past the last code point.
    row("past U+10FFFF", "[\"\xF4\x90\x80\x80\"]");
    row("lone continuation", "[\"\x80\"]");
    row("cut character", "[\"\xEA\xB0\"]");
    row("byte FF", "[\"\xFF\"]");
    row("non-ASCII outside a text", "[\xEA\xB0\x80]");
    // The last two numbers are the ends of the signed 64-bit range.
    row("integers", "[0,-0,1,-1,9223372036854775807,-9223372036854775808]");
    // The first is one below the least int64, the second the largest uint64 and the third one
    // above that. nlohmann reports the outer two as doubles and the middle one as unsigned, so the
    // events must change kind at the same limits.
    row("past int64", "[-9223372036854775809,18446744073709551615,18446744073709551616]");
    // 1e-400 is too small for a double and becomes zero, while 4.9e-324 is the smallest value
    // above zero that a double holds.
    row("floats", "[0.5,-0.5,1e3,1E-3,1.5e+2,2.0,1e-400,4.9e-324]");
    // The grammar allows this number, but it lies beyond the largest double, about 1.8e308.
    row("float past double", "[1e400]");
    row("float past double, negative", "[-1e400]");
    row("leading zero", "[01]");
    row("lone minus", "[-]");
    row("plus", "[+1]");
    row("point without digits", "[1.]");
    row("exponent without digits", "[1e]");
    row("point first", "[.5]");
    row("literals", "[true,false,null]");
    row("cut literal", "[tru]");
    row("literal with more", "[nulls]");
    row("capital literal", "[True]");
    row("empty", "");
    row("blanks only", "  \n");
    row("trailing text", "{} x");
    row("two values", "{} {}");
    row("trailing comma in array", "[1,]");
    row("trailing comma in object", R"({"a":1,})");
    row("missing colon", R"({"a" 1})");
    row("key not a text", "{1:2}");
    row("missing comma", "[1 2]");
    row("mismatched close", "[1}");
    row("unclosed array", "[1,2");
    row("unclosed object", R"({"a":1)");
    row("unclosed text", R"(["abc)");
    row("duplicate keys", R"({"a":1,"a":2})");
    row("address answer",
        R"({"code":200,"msg":"정상","total":"2","info":[{"parentname":"고객","midname":null,)"
        R"("name":"홍길동","phone":"010-1234-5678","memo1":"","memo2":"둘\"째\\ \n줄"}]})");
}

void TestJsonEvents::asTheReference()
{
    QFETCH(QByteArray, text);
    compareWithReference(text.toStdString());
}

// Valid texts changed at random a byte at a time, cut short or lengthened: accepted and refused
// as the reference does.
void TestJsonEvents::changedTextsAsTheReference()
{
    const std::vector<std::string> seeds = {
        R"({"info":[{"name":"홍길동","phone":"010-1234-5678","memo1":null},{"phone":"01012345678"}],"total":2})",
        R"([1,-2.5e3,"a\"b\u00e9\ud83d\ude00",true,false,null,{"":[]}])",
        "\xEF\xBB\xBF{\"k\":\"값\",\"n\":12345678901234567890}"};
    // Besides JSON's own characters there are control bytes, a lone continuation byte, lead bytes
    // of two, three and four byte characters, and FF, which UTF-8 never uses.
    const std::string alphabet =
        std::string("{}[]\":,\\0123456789-+.eEtrufalsn ux\t\n") + "\x01\x7f\x80\xC2\xE0\xED\xF4\xFF";
    // The C++ standard fixes the output of mt19937, and plain remainders are used instead of
    // library distributions, so the 3000 texts are the same on each platform.
    std::mt19937 random(20261221);
    for (int round = 0; round < 3000; ++round) {
        std::string text = seeds[size_t(round) % seeds.size()];
        const int changes = 1 + int(random() % 3);
        // A cut at 0 or an erased last byte can empty the text. The check stops the loop then,
        // because the remainder by text.size() below would divide by zero.
        for (int c = 0; c < changes && !text.empty(); ++c) {
            const size_t at = random() % text.size();
            const char ch = alphabet[random() % alphabet.size()];
            switch (random() % 4) {
            case 0:
                text[at] = ch;
                break;
            case 1:
                text.insert(text.begin() + long(at), ch);
                break;
            case 2:
                text.erase(at, 1);
                break;
            default:
                // Everything from this position on is dropped, so a text can end inside a
                // character, an escape or a number.
                text.resize(at);
            }
        }
        compareWithReference(text);
        // A failed QVERIFY2 returns only from compareWithReference, not from here. Without this
        // check the remaining rounds would run on after a failure.
        if (QTest::currentTestFailed())
            return;
    }
}

// The lengths 3 and 12 are given explicitly so that the NUL and what follows it stay in the
// strings: {"a":1} is 7 bytes, the NUL 1 and junk 4.
void TestJsonEvents::nulAfterTheValueRefused()
{
    // The reference reader takes a NUL byte for the text's end and passes over what follows a
    // whole value: an answer with anything after it is not JSON.
    for (const std::string &text : {std::string("{}\0", 3), std::string("{\"a\":1}\0junk", 12)}) {
        Sliced pieces(text, 0);
        Recorder events;
        QVERIFY(!core::json::read(pieces, events));
        QVERIFY(!events.error.empty());
    }
}

void TestJsonEvents::deepNesting()
{
    // Far deeper than a thread's stack would take a reader that calls itself per level.
    const int depth = 1000000;
    // Two million bytes of brackets, read in pieces of 4096, so the nesting also goes on across
    // many piece borders.
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    Recorder events;
    Sliced pieces(text, 4096);
    QVERIFY(core::json::read(pieces, events));
    // A million starts and a million ends, at two log characters each, make four million; a lost
    // or doubled event would change the size.
    QCOMPARE(events.log.size(), size_t(depth) * 4);
    // The text ends with a million arrays still open. The reader must refuse it with a message,
    // not just run out of input.
    const std::string unclosed = std::string(depth, '[');
    Sliced cut(unclosed, 0);
    Recorder refused;
    QVERIFY(!core::json::read(cut, refused));
    QVERIFY(!refused.error.empty());
}

void TestJsonEvents::stoppedByAHandler()
{
    // A handler's false ends the reading there: nothing more is read or told.
    class StopAtSecond final : public core::json::Events
    {
    public:
        // Counts the nulls told. The first makes it 1 and returns true, the second makes it 2 and
        // returns false; a third call would leave 3 and fail the final comparison.
        int heard = 0;
        bool null() override { return ++heard < 2; }
        bool boolean(bool) override { return true; }
        bool integer(int64_t) override { return true; }
        bool unsignedInteger(uint64_t) override { return true; }
        bool floating(double) override { return true; }
        bool string(std::string &) override { return true; }
        bool key(std::string &) override { return true; }
        bool startObject() override { return true; }
        bool endObject() override { return true; }
        bool startArray() override { return true; }
        bool endArray() override { return true; }
        void syntaxError(const std::string &) override { QFAIL("the text was read past the stop"); }
    } events;
    // The third null and the stray mark lie after the stop. Reading on would raise the count or
    // reach syntaxError, so either slip fails the test.
    const std::string text = "[null,null,null,!";
    Sliced pieces(text, 0);
    // read returns false for a handler's stop just as for a bad text; a handler tells the two
    // apart by whether syntaxError was called.
    QVERIFY(!core::json::read(pieces, events));
    QCOMPARE(events.heard, 2);
}

QTEST_GUILESS_MAIN(TestJsonEvents)
#include "test_json_events.moc"
