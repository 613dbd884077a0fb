// Saves the rows the last imports did not add, as a workbook, off the interface thread.
#pragma once

#include <memory>

#include <QString>
#include <QThread>

namespace core::sheet {
class RejectedRows;
}

class RejectedSaveThread final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RejectedSaveThread)

public:
    // The rows are only read; the list hands over its own store and makes a new one on a clear.
    RejectedSaveThread(std::shared_ptr<const core::sheet::RejectedRows> rows, const QString &path,
                       QObject *parent = nullptr);
    ~RejectedSaveThread() override;

    const QString path;

signals:
    void progress(int percent); // at most ten times a second
    void saved(const QString &path, int cutCells);
    void error(const QString &msg);

protected:
    void run() override;

private:
    std::shared_ptr<const core::sheet::RejectedRows> m_rows;
};

// Where the list's save dialog starts: the default name in the Documents folder.
QString rejectedRowsDefaultPath();
// The chosen path with ".xlsx" appended unless it ends so (in any case).
QString withXlsxSuffix(const QString &path);
