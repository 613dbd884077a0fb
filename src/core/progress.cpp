/*
 * Builds the progress texts and passes reported shares to the calling thread's innermost
 * ProgressScope. Thread-local pointers hold that scope and its sink; a scope's destructor restores
 * the outer one, so scopes must end in reverse order on the thread that made them.
 */
#include "core/progress.h"

#include <algorithm>

namespace core {

namespace {

thread_local ProgressScope *t_scope = nullptr;
thread_local std::function<void(double)> *t_sink = nullptr;

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / double(kMegabyte), 'f', 1);
}

} // namespace

QString readingProgressText(int percent)
{
    return QStringLiteral("엑셀 읽는 중 … %1%").arg(std::clamp(percent, 0, 100));
}

// total must not be negative, since std::clamp needs its lower bound no higher than its upper.
QString uploadProgressText(qint64 sent, qint64 total)
{
    return QStringLiteral("업로드 중 … %1 / %2 MB")
        .arg(megabytes(std::clamp(sent, qint64(0), total)), megabytes(total));
}

QString savingProgressText(int percent)
{
    return QStringLiteral("저장 중 … %1%").arg(std::clamp(percent, 0, 100));
}

ProgressScope::ProgressScope(std::function<void(double)> sink)
    : m_sink(std::move(sink))
    , m_outer(t_scope)
{
    t_scope = this;
    t_sink = &m_sink;
}

ProgressScope::~ProgressScope()
{
    t_scope = m_outer;
    t_sink = m_outer ? &m_outer->m_sink : nullptr;
}

void reportProgress(qint64 done, qint64 total)
{
    // An unknown or empty total reports nothing, which also avoids dividing by zero.
    if (total > 0)
        reportShare(double(done) / double(total));
}

void reportShare(double share)
{
    if (t_sink && *t_sink)
        (*t_sink)(std::clamp(share, 0.0, 1.0));
}

} // namespace core
