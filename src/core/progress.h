// How far long work is, as the busy overlay tells it: the texts, the pace of their updates and the
// sink through which the readers report the part of their input they have gone through.
#pragma once

#include <functional>

#include <QString>
#include <QtGlobal>

namespace core {

constexpr qint64 kMegabyte = qint64(1) << 20;
// Work on inputs above these sizes shows how far it is.
constexpr qint64 kImportProgressBytes = 5 * kMegabyte;
constexpr qint64 kUploadProgressBytes = 1 * kMegabyte;

// "엑셀 읽는 중 … 42%"
QString readingProgressText(int percent);
// "업로드 중 … 12.3 / 30.1 MB"
QString uploadProgressText(qint64 sent, qint64 total);
// "저장 중 … 42%"
QString savingProgressText(int percent);

// At most ten updates a second: due() is true for the first call and then once 100 ms have passed
// since the last one that was.
class ProgressPacer
{
public:
    bool due(qint64 nowMs)
    {
        if (m_last >= 0 && nowMs - m_last < 100)
            return false;
        m_last = nowMs;
        return true;
    }

private:
    qint64 m_last = -1;
};

// While one lives, reportProgress(done, total) on the same thread reaches `sink` with the share
// done (0..1); nested scopes take the innermost. Readers report without knowing who listens.
class ProgressScope
{
public:
    explicit ProgressScope(std::function<void(double)> sink);
    ~ProgressScope();
    ProgressScope(const ProgressScope &) = delete;
    ProgressScope &operator=(const ProgressScope &) = delete;

private:
    std::function<void(double)> m_sink;
    ProgressScope *m_outer;
};

void reportProgress(qint64 done, qint64 total);
// The share done as a whole, 0..1, for readers that weigh their phases.
void reportShare(double share);

} // namespace core
