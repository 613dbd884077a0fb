// Helpers of the login and main-window tests: the stand-in's admin commands, a stand-in for the
// system's URL opener, and finding the program's top-level windows.
#pragma once

#include "support/stand_in_service.h"

#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

namespace testhelp {

// Runs `plumora-service --data DIR admin ARGS...`; its standard output, or a null array on failure.
inline QByteArray runAdmin(const StandInService &service, const QStringList &args)
{
    QProcess p;
    p.start(StandInService::binaryPath(),
            QStringList{QStringLiteral("--data"), service.dataDir(), QStringLiteral("admin")} + args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    const QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

// Puts an "xdg-open" first on PATH that writes each address it is given to a file, so that no
// test starts a real browser.
class FakeOpener
{
public:
    FakeOpener()
        : m_dir(std::make_unique<QTemporaryDir>())
    {
        m_log = m_dir->filePath(QStringLiteral("opened.txt"));
        const QString script = m_dir->filePath(QStringLiteral("xdg-open"));
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_log.toUtf8() + "'\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", m_dir->path().toUtf8() + ':' + m_oldPath);
    }
    ~FakeOpener() { qputenv("PATH", m_oldPath); }
    FakeOpener(const FakeOpener &) = delete;
    FakeOpener &operator=(const FakeOpener &) = delete;

    QStringList opened() const
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void clear() { QFile::remove(m_log); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_log;
    QByteArray m_oldPath;
};

template<typename W>
QList<W *> topLevel(bool visibleOnly = true)
{
    QList<W *> out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *typed = qobject_cast<W *>(w); typed && (!visibleOnly || typed->isVisible()))
            out << typed;
    }
    return out;
}

// Counts, at the moment `window` is closed, the visible top-level windows of type W. A window that
// takes another's place must already be on screen then: closing the last visible window ends the
// program, which a test's event loop would not show.
template<typename W>
class VisibleAtClose final : public QObject
{
public:
    explicit VisibleAtClose(QWidget *window) { window->installEventFilter(this); }
    int count = -1; // -1: not closed yet

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            count = topLevel<W>().size();
        return false;
    }
};

// Lets the deleteLater of closed windows and replaced page hosts happen.
inline void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Deletes every login and main window a test left behind (tests make them with new).
inline void deleteProgramWindows()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const QByteArray name = w->metaObject()->className();
        if (name == "LoginWindow" || name == "MainWindow")
            w->deleteLater();
    }
    flushDeferredDeletes();
}

} // namespace testhelp

// A QtTest main for tests that build web views: the engine wants shared GL contexts set first.
#define PLUMORA_WEBENGINE_TEST_MAIN(TestClass)                                                               \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                          \
        QApplication app(argc, argv);                                                                        \
        TestClass tc;                                                                                        \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
