// The MMS image dialog against the stand-in service: what the upload sends, the three outcomes of
// an answer, the thumbnail and preview pictures, deleting a slot, and files that do not decode.
#include "lib/func.h"
#include "lib/mmsfileupload.h"
#include "session_test_helpers.h"
#include "support/log_capture.h"
#include "support/scripted_prompts.h"
#include "ui/messagepanel_left.h"

#include <memory>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Serves twice: recordedUploads() filters the recorded requests by this path, and
// uploadFailures_data() puts it in front of each fault, as in path:status=500.
const QString kImgPath = QStringLiteral("/flatformconn/imgfile.php");
const QString kNotJpegMsg =
    QStringLiteral("JPG 형식의 이미지만 첨부할 수 있습니다.\n다른 이미지를 선택해 주세요.");
// Compared exactly in pictures(), because the field around a picture is painted and never goes
// through JPEG compression. The pictures themselves are only checked by range.
const QColor kCanvas(51, 51, 51);

// The limits leave room for JPEG loss and scaling: pure red (255, 0, 0) may drift by some 75 in
// its own channel and by nearly 90 in the others. The canvas colour (51, 51, 51) passes neither
// this test nor isBlue(), so a bare field is not taken for a picture.
bool isRed(const QColor &c)
{
    return c.red() > 180 && c.green() < 90 && c.blue() < 90;
}

bool isBlue(const QColor &c)
{
    return c.blue() > 180 && c.red() < 90 && c.green() < 90;
}

// A JPEG whose left half is red and right half blue, so that both stretching and placement show.
QString writeHalves(const QString &path, const QSize &size, const char *format = "JPG",
                    bool progressive = false)
{
    QImage image(size, QImage::Format_RGB32);
    // Blue goes everywhere first, then red over the left half. The division is an integer one: a
    // width of 401 gives red columns 0 to 199 and blue columns 200 to 400.
    image.fill(Qt::blue);
    // The painter is a temporary that ends with this statement, so nothing is painting on the
    // image when the writer reads it.
    QPainter(&image).fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
    // The format is passed explicitly and so wins over the file's extension. That is how tests get
    // a PNG inside a .jpg name, and a JPEG inside typed.png.
    QImageWriter writer(path, format);
    writer.setQuality(95);
    writer.setProgressiveScanWrite(progressive);
    // An empty string means the write failed; callers check for it before they build a panel, so a
    // full disk does not look like a fault in the dialog.
    return writer.write(image) ? path : QString();
}

// A real JPEG whose frame header then claims 60000 x 60000 (baseline), or 6000 x 4000
// (progressive, under the baseline limit but over the progressive one).
QString writeHugeDeclared(const QString &path, bool progressive = false)
{
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::green);
    QByteArray bytes;
    {
        // The inner block ends the writer and the buffer before the bytes are patched below, so
        // neither still refers to the array while it changes.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPG");
        writer.setProgressiveScanWrite(progressive);
        writer.write(small);
    }
    // The length 2 is given explicitly so that the marker is taken as two raw bytes. FFC0 opens a
    // baseline frame header, FFC2 a progressive one; if the encoder wrote the other kind, the
    // search fails and the caller gets an empty path.
    const int sof = bytes.indexOf(QByteArray(progressive ? "\xFF\xC2" : "\xFF\xC0", 2));
    if (sof < 0)
        return QString();
    const int height = progressive ? 4000 : 60000, width = progressive ? 6000 : 60000;
    // From the marker on come two bytes of marker, two of segment length and one of sample
    // precision, so the height starts at offset 5 and the width at 7, high byte first. 60000 is
    // 0xEA60 and becomes EA 60; 4000 is 0x0FA0 and becomes 0F A0.
    bytes[sof + 5] = char(height >> 8);
    bytes[sof + 6] = char(height & 0xFF);
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width & 0xFF);
    QFile f(path);
    // A short write counts as a failure too, since a truncated file would test something other
    // than the patched size.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Markers up to a frame header and an end marker, but no picture: the service takes it, no
// decoder can draw it.
QString writeHeaderOnly(const QString &path)
{
    // SOI; SOF0 of 16 x 16, three components; EOI.
    const QByteArray bytes = QByteArray::fromHex("FFD8"
                                                 "FFC00011080010001003012200021101031101"
                                                 "FFD9");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

QString writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

// A label without a picture gives a null image, whose size is empty. Tests therefore use isNull()
// for "only the caption is shown" and the size for "a picture is drawn".
QImage labelImage(const QLabel *label)
{
    return label->pixmap(Qt::ReturnByValue).toImage();
}

// The list covers everything the given service has recorded on this path so far, across test
// cases. Tests on the shared service compare the count before and after an action, not an absolute
// number. An answer that is not a JSON array reads as an empty list.
QJsonArray recordedUploads(const StandInService &service)
{
    return QJsonDocument::fromJson(testhelp::runAdmin(service, {"requests", "--path", kImgPath})).array();
}

// Returns what the admin command prints, which is the new account's usercode. It is trimmed
// because the value is later compared exactly with the one found in an upload; callers treat an
// empty result as failure.
QString newAccount(const StandInService &service, const QString &id)
{
    return QString::fromUtf8(
               testhelp::runAdmin(service, {"add-account", "--id", id, "--password", "pw-12345"}))
        .trimmed();
}

} // namespace

// Each case builds a MessagePanelLeft, opens an ImageWindow on it and presses the labels of its
// ThumbFrame slots, then checks the panel's filename and image_paths lists, the labels' pixmaps,
// the prompts shown and the requests recorded. One service and one account are shared by the
// cases, except in uploadFailures(), which starts a service of its own for each row because the
// faults are start options.
class TestImageWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before every test function and again before every data row, while
    // initTestCase() runs once ahead of them all.
    void init();

    void face();
    void uploadFillsTheSlot_data();
    void uploadFillsTheSlot();
    void cancelSendsNothing();
    void dialogOpensWhereTheLastImageWas();
    void uploadFailures_data();
    void uploadFailures();
    void pictures_data();
    void pictures();
    void deleteSlot_data();
    void deleteSlot();
    void hoverAndMissingFile();
    void filesThatDoNotDecode_data();
    void filesThatDoNotDecode();

private:
    // The window works on the panel's own lists, so the panel has to outlive it. Tests declare the
    // panel first, which makes it the last of the two to be destroyed.
    std::unique_ptr<MessagePanelLeft> newPanel(const QString &usercode);

    StandInService m_service;
    QString m_usercode;
    // Shared by the cases and removed with the test object. A case that reuses a file name
    // overwrites the earlier file, so names are kept apart where the content matters.
    QTemporaryDir m_files;
};

void TestImageWindow::initTestCase()
{
    // Without request recording the upload counts could not be checked, neither that a file was
    // sent nor that nothing was.
    QVERIFY2(m_service.start({"--record-requests"}), qPrintable(m_service.error()));
    m_usercode = newAccount(m_service, QStringLiteral("imgowner"));
    QVERIFY(!m_usercode.isEmpty());
    QVERIFY(m_files.isValid());
}

void TestImageWindow::init()
{
    // Every case meets the file dialogs as for the first time: no folder remembered.
    QSettings(QStringLiteral("Plumora"), QStringLiteral("PC")).remove(QStringLiteral("last_folder"));
    // Repeated for every case because uploadFailures() points the environment at its own service,
    // or at a closed port, and the next case must reach the shared one again.
    m_service.exportEnvironment();
}

std::unique_ptr<MessagePanelLeft> TestImageWindow::newPanel(const QString &usercode)
{
    // Built without an account, the panel's sender list is refused with a notice: answered here
    // unless the test already answers its prompts.
    std::unique_ptr<ScriptedPrompts> quiet;
    // The quiet answerer lives until this function returns, which covers the constructor. Tests
    // here create their own ScriptedPrompts and LogCapture after calling newPanel(), so what the
    // constructor shows or logs does not enter their counts.
    if (!prompts::answerer())
        quiet = std::make_unique<ScriptedPrompts>();
    auto panel = std::make_unique<MessagePanelLeft>(QStringLiteral("mms"));
    // Set only after construction, so it must be in place before an ImageWindow is built on the
    // panel: face() expects the window to hold the same usercode.
    panel->usercode = usercode;
    return panel;
}

void TestImageWindow::face()
{
    auto panel = newPanel(m_usercode);
    ImageWindow window(panel.get());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("Plumora 이미지 첨부하기"));
    QVERIFY(!(window.windowFlags() & Qt::WindowContextHelpButtonHint));
    // Equal minimum and maximum sizes are what make the window impossible to resize.
    QCOMPARE(window.minimumSize(), QSize(800, 600));
    QCOMPARE(window.maximumSize(), QSize(800, 600));
    QCOMPARE(window.usercode, m_usercode);
    // The panel's lists themselves, not copies.
    QCOMPARE(&window.filename, &panel->filename);
    QCOMPARE(&window.image_paths, &panel->image_paths);

    // The label is larger than the 650 x 550 picture canvas that the other tests expect inside it.
    QCOMPARE(window.preview_label->size(), QSize(670, 580));
    QCOMPARE(window.preview_label->text(), QStringLiteral("이미지를 선택하세요"));
    QVERIFY(window.preview_label->geometry().left() > window.thumb_frames.first()->geometry().right());

    QCOMPARE(window.thumb_frames.size(), 3);
    // Starts below zero so that the first slot passes even at the very top; after that each slot
    // must stand lower than the one before it.
    int previousTop = -1;
    for (int i = 0; i < 3; ++i) {
        ThumbFrame *frame = window.thumb_frames.at(i);
        QCOMPARE(frame->index, i);
        QCOMPARE(frame->parent_window, &window);
        QVERIFY(frame->session);
        QCOMPARE(frame->size(), QSize(80, 120));
        QCOMPARE(frame->label->geometry(), QRect(0, 0, 80, 120));
        QCOMPARE(frame->label->text(), QStringLiteral("+ 이미지 %1").arg(i + 1));
        // On a slot 80 pixels wide, 52 + 24 = 76 leaves a margin of 4 pixels at the right, with 2
        // at the top.
        QCOMPARE(frame->delete_button->geometry(), QRect(52, 2, 24, 24));
        QCOMPARE(frame->delete_button->text(), QStringLiteral("×"));
        // isVisible() means something here because the window has been shown. The tests that never
        // show their window ask isHidden() instead, as every child of an unshown window counts as
        // not visible.
        QVERIFY(!frame->delete_button->isVisible());
        const int top = frame->mapTo(&window, QPoint()).y();
        QVERIFY(top > previousTop);
        previousTop = top;
    }
    // Each slot talks through a session of its own.
    QVERIFY(window.thumb_frames.at(0)->session != window.thumb_frames.at(1)->session);
}

void TestImageWindow::uploadFillsTheSlot_data()
{
    // The button travels as an int, which Qt Test can store and print without registering the
    // enum; the test casts it back.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("left press, slot 1") << int(Qt::LeftButton) << 0 << "photo.jpg";
    // A name with a space and non-ASCII letters, which must arrive unchanged in the file part's
    // filename.
    QTest::newRow("right press, slot 2") << int(Qt::RightButton) << 1 << "사진 2.jpeg";
    QTest::newRow("middle press, slot 3, typed another extension")
        << int(Qt::MiddleButton) << 2 << "typed.png";
}

void TestImageWindow::uploadFillsTheSlot()
{
    QFETCH(int, button);
    QFETCH(int, slot);
    QFETCH(QString, fileName);
    const QString path = writeHalves(m_files.filePath(fileName), QSize(1200, 900));
    QVERIFY(!path.isEmpty());
    const int uploadsBefore = recordedUploads(m_service).size();

    auto panel = newPanel(m_usercode);
    ImageWindow window(panel.get());
    ThumbFrame *frame = window.thumb_frames.at(slot);
    ScriptedPrompts prompts;
    LogCapture log;
    // The answer is queued before the press because the file dialog runs inside the press. The
    // checks below do not wait either, so they rely on the upload being finished when mousePress()
    // returns.
    prompts.pushFile(path);
    QTest::mousePress(frame->label, Qt::MouseButton(button), Qt::NoModifier, QPoint(40, 60));

    QCOMPARE(prompts.shown().size(), 1);
    const ShownPrompt &open = prompts.shown().first();
    QCOMPARE(open.kind, QStringLiteral("open"));
    QCOMPARE(open.title, QStringLiteral("이미지 선택"));
    // Empty because init() has removed the remembered folder; the rows can therefore run in any
    // order.
    QCOMPARE(open.directory, QString());
    QCOMPARE(open.filter, QStringLiteral("Image Files (*.jpg *.jpeg )"));
    QCOMPARE(log.count(LogLevel::Warning) + log.count(LogLevel::Error) + log.count(LogLevel::Critical), 0);

    // The panel's slot holds the stored name and the local path; the others stay empty.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(panel->image_paths.at(i), i == slot ? path : QString());
        // For slot 1 of three, the filename must be non-empty at index 0 and empty at 1 and 2, so
        // an upload written to the wrong index fails here.
        QCOMPARE(panel->filename.at(i).isEmpty(), i != slot);
    }
    QVERIFY2(panel->filename.at(slot).startsWith("mms_") && panel->filename.at(slot).endsWith(".jpg"),
             qPrintable(panel->filename.at(slot)));

    // What the service saw: mode, usercode, then the file under its last path component, always
    // declared as a JPEG.
    const QJsonArray uploads = recordedUploads(m_service);
    QCOMPARE(uploads.size(), uploadsBefore + 1);
    const QJsonObject request = uploads.last().toObject();
    const QJsonArray parts = request.value("parts").toArray();
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(0).toObject().value("name").toString(), QStringLiteral("mode"));
    QCOMPARE(parts.at(0).toObject().value("data").toString(), QStringLiteral("img"));
    QCOMPARE(parts.at(1).toObject().value("name").toString(), QStringLiteral("usercode"));
    QCOMPARE(parts.at(1).toObject().value("data").toString(), m_usercode);
    const QJsonObject file = parts.at(2).toObject();
    QCOMPARE(file.value("name").toString(), QStringLiteral("imgfile"));
    QCOMPARE(file.value("filename").toString(), fileName);
    QCOMPARE(file.value("content_type").toString(), QStringLiteral("image/jpeg"));
    // The size of the file on disk: a picture that was scaled or encoded again before sending
    // would show up here.
    QCOMPARE(file.value("size").toInt(), int(QFileInfo(path).size()));
    // Headers are recorded as pairs of name and value. HTTP header names ignore case, so only the
    // value is compared exactly.
    bool agent = false;
    for (const QJsonValue &h : request.value("headers").toArray())
        agent = agent || (h.toArray().at(0).toString().compare("User-Agent", Qt::CaseInsensitive) == 0 &&
                          h.toArray().at(1).toString() == QStringLiteral("Plumora PC"));
    QVERIFY(agent);

    // Thumbnail and preview of the new picture.
    QCOMPARE(frame->label->text(), QString());
    QCOMPARE(labelImage(frame->label).size(), QSize(80, 120));
    QCOMPARE(labelImage(window.preview_label).size(), QSize(650, 550));
    QCOMPARE(window.preview_label->text(), QString());

    // The slots outlive the dialog: a new one on the same panel draws the thumbnail again.
    ImageWindow again(panel.get());
    QCOMPARE(again.thumb_frames.at(slot)->label->text(), QString());
    QCOMPARE(labelImage(again.thumb_frames.at(slot)->label).size(), QSize(80, 120));
    // Only thumbnails are drawn from the panel's lists; the preview starts with its caption until
    // a slot is pressed.
    QCOMPARE(again.preview_label->text(), QStringLiteral("이미지를 선택하세요"));
}

void TestImageWindow::cancelSendsNothing()
{
    const int uploadsBefore = recordedUploads(m_service).size();
    auto panel = newPanel(m_usercode);
    ImageWindow window(panel.get());
    ScriptedPrompts prompts; // no file pushed: the file dialog is cancelled
    QTest::mousePress(window.thumb_frames.at(1)->label, Qt::LeftButton);
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown().first().kind, QStringLiteral("open"));
    QCOMPARE(recordedUploads(m_service).size(), uploadsBefore);
    // QString compares null and empty as equal, so this holds whether the untouched entries are ""
    // or null strings.
    QCOMPARE(panel->filename, QStringList({"", "", ""}));
    QCOMPARE(panel->image_paths, QStringList({"", "", ""}));
    QCOMPARE(window.thumb_frames.at(1)->label->text(), QStringLiteral("+ 이미지 2"));
}

void TestImageWindow::dialogOpensWhereTheLastImageWas()
{
    // A folder of its own, so that the remembered path can only come from the upload made in this
    // test.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("사진")));
    const QString path = writeHalves(dir.filePath(QStringLiteral("사진/a.jpg")), QSize(64, 48));
    auto panel = newPanel(m_usercode);
    {
        ImageWindow window(panel.get());
        ScriptedPrompts prompts;
        prompts.pushFile(path);
        QTest::mousePress(window.thumb_frames.at(0)->label, Qt::LeftButton);
        QCOMPARE(prompts.shown().first().directory, QString());
    }
    // A new dialog, as every "이미지 첨부" makes one: it opens in that file's folder.
    ImageWindow window(panel.get());
    ScriptedPrompts prompts;
    // No file is queued, so this dialog is cancelled; the folder it was opened with is recorded
    // all the same.
    QTest::mousePress(window.thumb_frames.at(1)->label, Qt::LeftButton);
    QCOMPARE(prompts.shown().first().directory,
             QDir::toNativeSeparators(dir.filePath(QStringLiteral("사진"))));
}

namespace {
// Unscoped so that the values convert to and from the int column that carries them through the
// data table.
enum FileKind
{
    Jpeg,
    Png,
    HeaderOnly,
    Missing
};
} // namespace

void TestImageWindow::uploadFailures_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("fileKind");
    QTest::addColumn<QString>("message"); // the notice, empty for none
    QTest::addColumn<QString>("logLine"); // the start of the one log line
    QTest::addColumn<int>("logLevel");
    QTest::addColumn<bool>("filled");
    const QString upload = kImgPath;
    // The common start of the lines logged at Critical level. Rows append the part of the reason
    // that is fixed.
    const QString err = QStringLiteral("[ERR] 이미지첨부 에러 : ");
    QTest::newRow("refusal shows the service's msg")
        << QStringList() << true << int(Png) << kNotJpegMsg << "업로드 실패" << int(LogLevel::Info) << false;
    // The notice is the text of a successful answer, yet the slot must stay empty: the decision
    // rests on the code, not on the message.
    QTest::newRow("code as text is a refusal")
        << QStringList{upload + ":code=200"} << true << int(Jpeg) << "이미지가 등록되었습니다."
        << "업로드 실패" << int(LogLevel::Info) << false;
    QTest::newRow("HTTP 500 with a JSON body")
        << QStringList{upload + ":status=500"} << true << int(Jpeg) << "업로드 오류 관리자에게 문의하세요."
        << "[WARN]서버 응답 오류: 500" << int(LogLevel::Warning) << false;
    // The status alone would give the Warning of the row above, but a body that cannot be read as
    // JSON takes precedence: one Critical line and no notice.
    QTest::newRow("HTTP 500 with an HTML body is only logged")
        << QStringList{upload + ":status=500", upload + ":notjson"} << true << int(Jpeg) << QString()
        << err + "응답이 JSON" << int(LogLevel::Critical) << false;
    QTest::newRow("HTML with 200") << QStringList{upload + ":notjson"} << true << int(Jpeg) << QString()
                                   << err + "응답이 JSON" << int(LogLevel::Critical) << false;
    QTest::newRow("no filename in the answer")
        << QStringList{upload + ":nokey=filename"} << true << int(Jpeg) << QString()
        << err + "응답에 filename" << int(LogLevel::Critical) << false;
    QTest::newRow("file gone before the upload") << QStringList() << true << int(Missing) << QString()
                                                 << err + "cannot open" << int(LogLevel::Critical) << false;
    // The reason comes from the network layer and varies, so the row gives only the prefix; the
    // test then checks that some text follows it.
    QTest::newRow("no connection") << QStringList() << false << int(Jpeg) << QString() << err
                                   << int(LogLevel::Critical) << false;
    QTest::newRow("accepted but does not decode: attached, caption kept")
        << QStringList() << true << int(HeaderOnly) << QString() << err + "이미지 크기를 알 수 없습니다"
        << int(LogLevel::Critical) << true;
}

void TestImageWindow::uploadFailures()
{
    QFETCH(QStringList, faults);
    QFETCH(bool, reachable);
    QFETCH(int, fileKind);
    QFETCH(QString, message);
    QFETCH(QString, logLine);
    QFETCH(int, logLevel);
    QFETCH(bool, filled);

    QStringList extra{"--record-requests"};
    for (const QString &f : faults)
        extra << "--fault" << f;
    StandInService service;
    QVERIFY2(service.start(extra), qPrintable(service.error()));
    const QString usercode = newAccount(service, QStringLiteral("imgfaults"));
    QVERIFY(!usercode.isEmpty());
    service.exportEnvironment();

    QString path;
    // The first 12 characters of the row's name. Both "HTTP 500" rows shorten to the same folder,
    // which is harmless because each writes its own a.jpg before using it.
    const QString dir = m_files.filePath(QString::fromLatin1(QTest::currentDataTag()).left(12));
    QVERIFY(QDir().mkpath(dir));
    switch (fileKind) {
    case Jpeg:
        path = writeHalves(dir + "/a.jpg", QSize(64, 48));
        break;
    case Png:
        path = writeHalves(dir + "/really a png.jpg", QSize(64, 48), "PNG");
        break;
    case HeaderOnly:
        path = writeHeaderOnly(dir + "/header.jpg");
        break;
    case Missing:
        // Nothing is written, but the path is still non-empty and passes the check below, so the
        // dialog is handed a file that does not exist.
        path = dir + "/gone.jpg";
        break;
    }
    QVERIFY(!path.isEmpty());

    auto panel = newPanel(usercode); // built while the service is reachable
    if (!reachable) {
        // Listening lets the system pick a free port, and closing it leaves a port where nothing
        // answers, so the connection is refused at once instead of running into a timeout.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        qputenv("PLUMORA_HOME_URL", "https://127.0.0.1:" + QByteArray::number(port));
    }
    ImageWindow window(panel.get());
    ScriptedPrompts prompts;
    LogCapture log;
    prompts.pushFile(path);
    QTest::mousePress(window.thumb_frames.at(0)->label, Qt::LeftButton);

    QStringList notices = prompts.messages();
    // The whole list is compared, so a second notice fails the row just as a missing one does.
    QCOMPARE(notices, message.isEmpty() ? QStringList() : QStringList{custom_warning_html(message)});
    const QStringList lines = log.messages(LogLevel(logLevel));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(logLine), qPrintable(lines.first()));
    if (logLevel == int(LogLevel::Critical))
        QVERIFY(lines.first().size() >
                QStringLiteral("[ERR] 이미지첨부 에러 : ").size()); // with the error's text

    ThumbFrame *frame = window.thumb_frames.at(0);
    // Holds for every row, including the one that fills the slot: there the header-only file is
    // attached, but no picture can be drawn from it.
    QCOMPARE(frame->label->text(), QStringLiteral("+ 이미지 1"));
    QVERIFY(labelImage(frame->label).isNull());
    QCOMPARE(window.preview_label->text(), QStringLiteral("이미지를 선택하세요"));
    QCOMPARE(panel->image_paths.at(0), filled ? path : QString());
    QCOMPARE(panel->filename.at(0).isEmpty(), !filled);
    if (fileKind == Missing)
        QCOMPARE(recordedUploads(service).size(), 0);
}

void TestImageWindow::pictures_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("placed"); // where the picture stands on the 650 x 550 canvas
    QTest::addColumn<bool>("progressive");
    // The width limits the scale: 650 / 1200 x 900 = 487.5, cut to 487. The free height of 63 is
    // halved to 31.5 and cut to 31.
    QTest::newRow("4:3 photograph larger than the pane")
        << QSize(1200, 900) << QRect(0, 31, 650, 487) << false;
    // Smaller pictures are not enlarged: (650 - 300) / 2 = 175 and (550 - 200) / 2 = 175.
    QTest::newRow("300 x 200 at its own size, in the middle")
        << QSize(300, 200) << QRect(175, 175, 300, 200) << false;
    // The height limits the scale to one half: 401 becomes 200.5, cut to 200, and (650 - 200) / 2
    // = 225.
    QTest::newRow("tall picture, offsets rounded down")
        << QSize(401, 1100) << QRect(225, 0, 200, 550) << false;
    QTest::newRow("exactly the pane") << QSize(650, 550) << QRect(0, 0, 650, 550) << false;
    QTest::newRow("progressive photograph") << QSize(1200, 900) << QRect(0, 31, 650, 487) << true;
}

void TestImageWindow::pictures()
{
    QFETCH(QSize, size);
    QFETCH(QRect, placed);
    QFETCH(bool, progressive);
    // The name carries the size and a "p", so the baseline and progressive rows of 1200 x 900 do
    // not share a file.
    const QString path = writeHalves(m_files.filePath(QStringLiteral("pic_%1x%2%3.jpg")
                                                          .arg(size.width())
                                                          .arg(size.height())
                                                          .arg(progressive ? "p" : "")),
                                     size, "JPG", progressive);
    QVERIFY(!path.isEmpty());
    auto panel = newPanel(m_usercode);
    // Filling both lists by hand stands for an earlier upload without calling the service. It has
    // to happen before the window is built, since the constructor draws the thumbnails.
    panel->image_paths[1] = path;
    panel->filename[1] = QStringLiteral("mms_stored.jpg");
    ImageWindow window(panel.get()); // draws the filled slot's thumbnail

    // Thumbnail: stretched over the whole 80 x 120, whatever the proportions (no bars).
    const QImage thumb = labelImage(window.thumb_frames.at(1)->label);
    QCOMPARE(thumb.size(), QSize(80, 120));
    QVERIFY(isRed(thumb.pixelColor(3, 3)) && isRed(thumb.pixelColor(3, 116)));
    QVERIFY(isBlue(thumb.pixelColor(76, 3)) && isBlue(thumb.pixelColor(76, 116)));
    QCOMPARE(window.thumb_frames.at(1)->label->text(), QString());

    // A press on a filled slot previews it and asks for no file.
    ScriptedPrompts prompts;
    QTest::mousePress(window.thumb_frames.at(1)->label, Qt::LeftButton);
    QVERIFY(prompts.shown().isEmpty());
    const QImage canvas = labelImage(window.preview_label);
    QCOMPARE(canvas.size(), QSize(650, 550));
    const int midY = placed.center().y();
    // Samples are taken 2 pixels inside the edges, where scaling and compression have not mixed
    // the colours with a neighbour.
    QVERIFY(isRed(canvas.pixelColor(placed.left() + 2, placed.top() + 2)));
    QVERIFY(isRed(canvas.pixelColor(placed.left() + 2, placed.bottom() - 2)));
    QVERIFY(isBlue(canvas.pixelColor(placed.right() - 2, placed.top() + 2)));
    QVERIFY(isBlue(canvas.pixelColor(placed.right() - 2, placed.bottom() - 2)));
    // The field around it is the canvas colour, right up to the picture's edges.
    if (placed.left() > 0)
        QCOMPARE(canvas.pixelColor(placed.left() - 1, midY), kCanvas);
    // QRect::right() is the last column inside the rectangle: 175 + 300 - 1 = 474 for the small
    // picture, and 649 for one that fills the canvas, where no field is left to sample.
    if (placed.right() < 649)
        QCOMPARE(canvas.pixelColor(placed.right() + 1, midY), kCanvas);
    if (placed.top() > 0)
        QCOMPARE(canvas.pixelColor(placed.left() + 10, placed.top() - 1), kCanvas);
    if (placed.bottom() < 549)
        QCOMPARE(canvas.pixelColor(placed.left() + 10, placed.bottom() + 1), kCanvas);
    // Together with the field samples this fixes the edges to the pixel: the corner itself must
    // already belong to the picture.
    QVERIFY(canvas.pixelColor(placed.left(), placed.top()) != kCanvas);
    QVERIFY(canvas.pixelColor(placed.right(), placed.bottom()) != kCanvas);
}

void TestImageWindow::deleteSlot_data()
{
    QTest::addColumn<QString>("answer"); // the button clicked, empty for Escape
    QTest::addColumn<bool>("deleted");
    QTest::newRow("yes empties slot 2 and blanks the preview of slot 1") << "예" << true;
    QTest::newRow("no keeps it") << "아니오" << false;
    QTest::newRow("escape keeps it") << QString() << false;
}

void TestImageWindow::deleteSlot()
{
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    const QString one = writeHalves(m_files.filePath("del1.jpg"), QSize(120, 90));
    const QString two = writeHalves(m_files.filePath("del2.jpg"), QSize(90, 120));
    auto panel = newPanel(m_usercode);
    panel->image_paths = QStringList{one, two, QString()};
    panel->filename = QStringList{"mms_one.jpg", "mms_two.jpg", QString()};
    const int uploadsBefore = recordedUploads(m_service).size();

    ImageWindow window(panel.get());
    ScriptedPrompts prompts;
    QTest::mousePress(window.thumb_frames.at(0)->label, Qt::LeftButton); // preview of slot 1
    QVERIFY(!window.preview_label->pixmap(Qt::ReturnByValue).isNull());

    ThumbFrame *second = window.thumb_frames.at(1);
    // The event is sent directly, so the test does not depend on a real pointer or on the window
    // being shown.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(second, &enter);
    QVERIFY(!second->delete_button->isHidden());

    // The box exists only while the answering function runs, so its properties are copied out here
    // and checked after the click.
    QString title, text, defaultText;
    QStringList buttons, looks;
    Qt::TextFormat format = Qt::PlainText;
    // Every return in this lambda has to be an int, hence the casts: with no declared return type,
    // differing types would not compile.
    prompts.pushDialog([&](QDialog &dialog) {
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        if (!box)
            return int(QDialog::Rejected);
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        for (QAbstractButton *b : box->buttons()) {
            buttons << b->text();
            // Drawn in the box's own look: white text on #454545 (inside the 1-pixel border).
            const QImage face = b->grab().toImage();
            looks << QColor(face.pixel(face.width() / 2, 3)).name();
        }
        defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (answer.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return int(QDialog::Rejected);
        }
        ScriptedPrompts::clickButton(*box, answer);
        return box->result();
    });
    QTest::mouseClick(second->delete_button, Qt::LeftButton);

    QCOMPARE(title, QStringLiteral("Plumora 이미지 삭제"));
    QCOMPARE(text, QStringLiteral("<div align='left'>이 이미지를 삭제하시겠습니까?</div>"));
    QCOMPARE(format, Qt::RichText);
    // Sorted so that the check does not depend on the order in which the box lists its buttons.
    buttons.sort();
    QCOMPARE(buttons, QStringList({"아니오", "예"}));
    // The default is "no", so pressing Enter by habit keeps the picture.
    QCOMPARE(defaultText, QStringLiteral("아니오"));
    QCOMPARE(looks, QStringList({"#454545", "#454545"}));

    // Deleting empties the entry in place. The list keeps its three entries, because each slot
    // finds its own by index.
    QCOMPARE(panel->image_paths, deleted ? QStringList({one, "", ""}) : QStringList({one, two, ""}));
    QCOMPARE(panel->filename, deleted ? QStringList({"mms_one.jpg", "", ""})
                                      : QStringList({"mms_one.jpg", "mms_two.jpg", ""}));
    if (deleted) {
        QCOMPARE(second->label->text(), QStringLiteral("+ 이미지 2"));
        QVERIFY(labelImage(second->label).isNull());
        QVERIFY(second->label->styleSheet().contains("#CCCCCC"));
        QVERIFY(second->delete_button->isHidden());
        QCOMPARE(window.preview_label->text(), QStringLiteral("이미지를 선택하세요"));
        QVERIFY(labelImage(window.preview_label).isNull());
    } else {
        QCOMPARE(labelImage(second->label).size(), QSize(80, 120));
        QCOMPARE(labelImage(window.preview_label).size(), QSize(650, 550));
    }
    // Slot 1 is untouched either way, and the service is not told.
    QCOMPARE(labelImage(window.thumb_frames.at(0)->label).size(), QSize(80, 120));
    QCOMPARE(recordedUploads(m_service).size(), uploadsBefore);
}

void TestImageWindow::hoverAndMissingFile()
{
    // Slot 1 filled but its file is gone, slot 2 empty.
    auto panel = newPanel(m_usercode);
    // This file is never written, so the thumbnail cannot be drawn although the slot counts as
    // filled.
    panel->image_paths[0] = m_files.filePath("moved away.jpg");
    panel->filename[0] = QStringLiteral("mms_kept.jpg");
    ImageWindow window(panel.get());
    ThumbFrame *gone = window.thumb_frames.at(0);
    ThumbFrame *empty = window.thumb_frames.at(1);
    QCOMPARE(gone->label->text(), QStringLiteral("+ 이미지 1"));

    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QCoreApplication::sendEvent(empty, &enter);
    // Hovering shows the delete button only on a slot that holds something.
    QVERIFY(empty->delete_button->isHidden());
    QCoreApplication::sendEvent(gone, &enter);
    QVERIFY(!gone->delete_button->isHidden()); // still attached, so it can be deleted
    QCoreApplication::sendEvent(gone, &leave);
    QVERIFY(gone->delete_button->isHidden());

    // A press previews nothing and opens no file dialog; the slot stays attached.
    ScriptedPrompts prompts;
    LogCapture log;
    QTest::mousePress(gone->label, Qt::LeftButton);
    QVERIFY(prompts.shown().isEmpty());
    QCOMPARE(window.preview_label->text(), QStringLiteral("이미지를 선택하세요"));
    QCOMPARE(panel->filename.at(0), QStringLiteral("mms_kept.jpg"));
    // The capture starts after the window is built, so this covers the press alone, not the
    // attempt to draw the thumbnail.
    QCOMPARE(log.count(LogLevel::Warning) + log.count(LogLevel::Critical), 0);
}

void TestImageWindow::filesThatDoNotDecode_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // part of the log line
    QTest::newRow("not a picture at all") << "garbage"
                                          << "JPEG";
    QTest::newRow("a PNG named .jpg") << "png"
                                      << "JPEG";
    QTest::newRow("no picture after the header") << "header"
                                                 << "크기";
    QTest::newRow("declares 60000 x 60000") << "huge"
                                            << "60000 x 60000";
    // A progressive decode holds the whole picture's coefficients whatever size it is asked for.
    QTest::newRow("progressive, declares 6000 x 4000") << "progressive"
                                                       << "6000 x 4000 픽셀, 최대 16000000 픽셀";
}

void TestImageWindow::filesThatDoNotDecode()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString bad = m_files.filePath("bad_" + kind + ".jpg");
    QString written;
    if (kind == "garbage")
        written = writeBytes(bad, QByteArray(5000, 'x'));
    else if (kind == "png")
        written = writeHalves(bad, QSize(40, 40), "PNG");
    else if (kind == "header")
        written = writeHeaderOnly(bad);
    else
        written = writeHugeDeclared(bad, kind == "progressive");
    QVERIFY(!written.isEmpty());
    const QString good = writeHalves(m_files.filePath("good.jpg"), QSize(100, 100));

    auto panel = newPanel(m_usercode);
    // The bad file stands ahead of the good one, so a failure that stopped the constructor's
    // drawing would leave slot 2 without its thumbnail.
    panel->image_paths = QStringList{bad, good, QString()};
    panel->filename = QStringList{"mms_bad.jpg", "mms_good.jpg", QString()};
    // Created before the window because the warning is logged while the constructor draws the
    // thumbnails.
    LogCapture log;
    ImageWindow window(panel.get()); // must neither end the program nor allocate the declared size
    QCOMPARE(window.thumb_frames.at(0)->label->text(), QStringLiteral("+ 이미지 1"));
    QCOMPARE(labelImage(window.thumb_frames.at(1)->label).size(), QSize(80, 120));
    QStringList warnings = log.messages(LogLevel::Warning);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(reason), qPrintable(warnings.first()));

    // Pressing the bad slot leaves the preview of the good one as it was.
    ScriptedPrompts prompts;
    QTest::mousePress(window.thumb_frames.at(1)->label, Qt::LeftButton);
    // The key changes when a pixmap is replaced or modified, so an equal key afterwards proves
    // that the preview was not even redrawn with the same picture.
    const qint64 shown = window.preview_label->pixmap(Qt::ReturnByValue).cacheKey();
    QTest::mousePress(window.thumb_frames.at(0)->label, Qt::LeftButton);
    QVERIFY(prompts.shown().isEmpty());
    QCOMPARE(window.preview_label->pixmap(Qt::ReturnByValue).cacheKey(), shown);
    // One warning from building the window and one from pressing the bad slot, which tries the
    // file again; the good slot adds none.
    QCOMPARE(log.messages(LogLevel::Warning).size(), 2);
    QCOMPARE(panel->filename.at(0), QStringLiteral("mms_bad.jpg"));
}

// Creates the QApplication that widgets need and runs the slots. The .moc include below is
// required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestImageWindow)
#include "test_image_window.moc"
