// The X clipboard reader against a real X server ($DISPLAY, the Xvfb test.sh starts): xclip holds
// the text, the reader reads it on its own connection; a holder that never answers is given up.
#include "platform/clipboard.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using plat::clipboard::Encoding;
using plat::clipboard::TextRead;
using Status = TextRead::Status;

namespace {

// A connection of the test's own, to see and take the clipboard's ownership.
class XConnection
{
public:
    XConnection()
        : m_c(xcb_connect(nullptr, nullptr))
    {}
    ~XConnection() { xcb_disconnect(m_c); }
    bool ok() const { return !xcb_connection_has_error(m_c); }
    xcb_connection_t *get() const { return m_c; }

    xcb_atom_t atom(const char *name) const
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : XCB_NONE;
    }

    xcb_window_t owner() const
    {
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, atom("CLIPBOARD")), nullptr),
            &std::free);
        return reply ? reply->owner : XCB_NONE;
    }

    // Waits until someone other than `previous` holds the clipboard.
    bool waitForNewOwner(xcb_window_t previous) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            const xcb_window_t now = owner();
            if (now != XCB_NONE && now != previous)
                return true;
            QThread::msleep(10);
        }
        return false;
    }

    // Leaves the clipboard to nobody, whoever held it.
    void release() const
    {
        xcb_set_selection_owner(m_c, XCB_NONE, atom("CLIPBOARD"), XCB_CURRENT_TIME);
        xcb_flush(m_c);
        owner(); // a round trip: the server has done it
    }

private:
    xcb_connection_t *m_c;
};

} // namespace

class TestClipboardX : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void readsWhatTheHolderGives_data();
    void readsWhatTheHolderGives();
    void nothingToRead_data();
    void nothingToRead();
    void silentHolderIsGivenUp();
    void withoutDisplayNotAvailable();

private:
    // xclip holding `bytes` as `target` in the foreground, until the next case.
    void hold(const QByteArray &bytes, const QString &target);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_xclip;
    std::unique_ptr<XConnection> m_x;
};

void TestClipboardX::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X display (test.sh starts Xvfb)");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty(), "needs xclip");
    m_x = std::make_unique<XConnection>();
    QVERIFY(m_x->ok());
    m_x->release();
}

void TestClipboardX::cleanup()
{
    if (m_xclip) {
        m_xclip->kill();
        m_xclip->waitForFinished();
        m_xclip.reset();
    }
    m_x->release();
}

void TestClipboardX::hold(const QByteArray &bytes, const QString &target)
{
    const QString path = m_dir.filePath(QStringLiteral("held"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();
    const xcb_window_t previous = m_x->owner();
    m_xclip = std::make_unique<QProcess>();
    QStringList args{QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet")};
    if (!target.isEmpty())
        args << QStringLiteral("-t") << target;
    args << QStringLiteral("-i") << path;
    m_xclip->start(QStringLiteral("xclip"), args);
    QVERIFY(m_xclip->waitForStarted());
    QVERIFY(m_x->waitForNewOwner(previous));
}

namespace {

QByteArray spreadsheetLines(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("이름%1\t010%2\r\n").arg(i).arg(10000000 + i).toUtf8();
    return text;
}

} // namespace

void TestClipboardX::readsWhatTheHolderGives_data()
{
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<int>("encoding");
    const QByteArray few = spreadsheetLines(3);
    QTest::newRow("a few lines, UTF8_STRING") << few << QString() << few << int(Encoding::Utf8);
    // Far above what one request carries: the holder sends it in pieces (INCR).
    const QByteArray many = spreadsheetLines(900000);
    QVERIFY(many.size() > 20 * 1000 * 1000);
    QTest::newRow("a million lines' worth, in pieces") << many << QString() << many << int(Encoding::Utf8);
    QTest::newRow("explicit UTF-8 plain text")
        << few << QStringLiteral("text/plain;charset=utf-8") << few << int(Encoding::Utf8);
    QTest::newRow("Latin-1 STRING") << QByteArray("caf\xe9\t0101234\n") << QStringLiteral("STRING")
                                    << QByteArray("caf\xe9\t0101234\n") << int(Encoding::Latin1);
    QTest::newRow("a trailing NUL dropped")
        << QByteArray("0101234\n\0", 9) << QString() << QByteArray("0101234\n") << int(Encoding::Utf8);
}

void TestClipboardX::readsWhatTheHolderGives()
{
    QFETCH(QByteArray, held);
    QFETCH(QString, target);
    QFETCH(QByteArray, read);
    QFETCH(int, encoding);
    hold(held, target);
    const TextRead got = plat::clipboard::readText();
    QCOMPARE(int(got.status), int(Status::Text));
    QCOMPARE(int(got.encoding), encoding);
    QCOMPARE(got.bytes.size(), std::size_t(read.size()));
    QVERIFY(got.bytes == read.toStdString());
}

void TestClipboardX::nothingToRead_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("nobody holds the clipboard") << false;
    QTest::newRow("a picture, no text") << true;
}

void TestClipboardX::nothingToRead()
{
    QFETCH(bool, held);
    if (held)
        hold(QByteArray("\x89PNG\r\n\x1a\n", 8), QStringLiteral("image/png"));
    else
        m_x->release();
    QVERIFY(held == (m_x->owner() != XCB_NONE));
    const TextRead got = plat::clipboard::readText();
    QCOMPARE(int(got.status), int(Status::NoText));
    QVERIFY(got.bytes.empty());
}

void TestClipboardX::silentHolderIsGivenUp()
{
    // Our own window takes the clipboard and never answers a request for it.
    xcb_connection_t *c = m_x->get();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    xcb_set_selection_owner(c, window, m_x->atom("CLIPBOARD"), XCB_CURRENT_TIME);
    xcb_flush(c);
    QVERIFY(m_x->owner() == window);

    // Asked to stop, it stops within a few of its polls.
    std::atomic_bool cancelled{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancelled = true;
    });
    QElapsedTimer timer;
    timer.start();
    TextRead got = plat::clipboard::readText(nullptr, &cancelled);
    const qint64 stopped = timer.elapsed();
    stopper.join();
    QCOMPARE(int(got.status), int(Status::Cancelled));
    QVERIFY2(stopped < 1000, QByteArray::number(stopped));

    // Left alone, it waits as long as the toolkit would and gives up.
    timer.restart();
    got = plat::clipboard::readText();
    const qint64 waited = timer.elapsed();
    QCOMPARE(int(got.status), int(Status::Failed));
    QVERIFY(!got.error.empty());
    QVERIFY2(waited >= plat::clipboard::kWaitMs - 50 && waited < plat::clipboard::kWaitMs + 2000,
             QByteArray::number(waited));

    xcb_destroy_window(c, window);
    xcb_flush(c);
}

void TestClipboardX::withoutDisplayNotAvailable()
{
    QCOMPARE(int(plat::clipboard::readText("").status), int(Status::NotAvailable));
    // A display nobody serves.
    QCOMPARE(int(plat::clipboard::readText(":1999").status), int(Status::NotAvailable));
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    const TextRead got = plat::clipboard::readText();
    qputenv("DISPLAY", display);
    QCOMPARE(int(got.status), int(Status::NotAvailable));
}

QTEST_GUILESS_MAIN(TestClipboardX)
#include "test_clipboard_x.moc"
