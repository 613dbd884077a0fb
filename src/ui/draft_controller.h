// Keeps the message pages' draft for the account: gathers it from the panels a moment after the
// user stops changing things, on logout and on close, and offers it back after the next login,
// putting it in place through the very slots the user's own actions run.
#pragma once

#include "core/draft/draft.h"

#include <QObject>
#include <QString>
#include <QTimer>

class MainContent;

class DraftController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DraftController)

public:
    // How long after the last change the draft is written.
    static constexpr int kQuietMs = 2000;

    explicit DraftController(MainContent *content);
    ~DraftController() override;

    // The draft as the panels hold it now; the general list's rows are left to `rowsLater`.
    core::draft::Draft capture() const;
    // Puts `draft` into the panels. False parts (a workbook that changed or is gone) are dropped
    // with a notice; the rest is restored.
    void restore(const core::draft::Draft &draft);

    QString path() const { return m_path; }

public slots:
    // After a login: when the account has a draft, asks whether to bring it back.
    void offer_restore();
    // A change: the draft is written once the pages have been quiet for kQuietMs.
    void schedule_save();
    // Writes now when anything changed since the last write, and waits for the disk (logout,
    // close: what follows may end the program).
    void flush();
    // The job went out (or everything was cleared): the draft file goes, and nothing is written
    // until the next change.
    void discard();

private:
    void saveNow();
    void connectPanels();

    MainContent *m_content;
    QString m_usercode;
    QString m_path;
    QTimer m_timer;
    bool m_dirty = false;
    bool m_restoring = false;
    bool m_offered = false;
};
