/*
 * Writes the rejected rows to a workbook on a worker thread, and supplies the path helpers for
 * choosing where it goes. The run reports percentages while it writes and ends by emitting saved
 * or error; exceptions from the writing become error texts, since none may leave a thread's run.
 */
#include "lib/rejected_saver.h"

#include "core/progress.h"
#include "core/sheet/rejected.h"
#include "core/sheet/sheet.h"
#include "platform/env.h"

#include <exception>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>

RejectedSaveThread::RejectedSaveThread(std::shared_ptr<const core::sheet::RejectedRows> rows,
                                       const QString &path_, QObject *parent)
    : QThread(parent)
    , path(path_)
    , m_rows(std::move(rows))
{}

RejectedSaveThread::~RejectedSaveThread()
{
    // A QThread must not be destroyed while it runs, so destruction blocks until the writing has
    // ended.
    wait();
}

void RejectedSaveThread::run()
{
    try {
        if (!m_rows)
            throw std::runtime_error("저장할 행이 없습니다");
        // At least 1, so that the percentage never divides by zero; with 200 rows, 50 done gives
        // 50 * 100 / 200 = 25.
        const qint64 total = std::max<qint64>(m_rows->size(), 1);
        QElapsedTimer clock;
        clock.start();
        core::ProgressPacer pacer;
        const int cut = core::sheet::writeRejectedRows(path, *m_rows, [&](qint64 done) {
            if (pacer.due(clock.elapsed()))
                emit progress(int(done * 100 / total));
        });
        emit saved(path, cut);
    } catch (const core::sheet::SheetError &e) {
        emit error(e.description());
    } catch (const std::exception &e) {
        emit error(QString::fromUtf8(e.what()));
    } catch (...) {
        emit error(QStringLiteral("알 수 없는 오류"));
    }
}

QString rejectedRowsDefaultPath()
{
    const QString documents = QString::fromStdString(plat::pathToUtf8(plat::documentsDirectory()));
    return QDir(documents).filePath(core::sheet::rejectedFileName(QDateTime::currentDateTime()));
}

QString withXlsxSuffix(const QString &path)
{
    // "a.XLSX" stays as it is, "a.xls" becomes "a.xls.xlsx".
    return path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".xlsx");
}
