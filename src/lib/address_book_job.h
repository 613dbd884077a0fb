// The address book's whole filtered list, asked for and worked on off the interface thread: handed
// to the general list as recipients ("목록전체추가") or saved as a workbook ("엑셀저장").
#pragma once

#include "core/text/phone.h"
#include "lib/import_rejects.h"
#include "platform/http_client.h"

#include <atomic>
#include <memory>

#include <QMetaType>
#include <QString>
#include <QThread>
#include <QVector>

// What "목록전체추가" makes of the answer: the pairs to add, the entries with a mobile number and
// the entries considered.
struct WholeListAdd
{
    QVector<core::RecipientPair> pairs;
    int valid = 0;
    int considered = 0;
    ImportRejectsPtr rejects; // the entries not handed over, by the numbers the dialog shows
};
Q_DECLARE_METATYPE(WholeListAdd)

class AddressListJob final : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddressListJob)

public:
    enum class Kind
    {
        Add,    // the answer's recipients (through http_post_taranfer)
        Export, // the answer written to `exportPath` (through http_post_taranfer too)
    };

    // `path` is the list request's address below HOME_URL, `fields` its form fields.
    AddressListJob(Kind kind, std::shared_ptr<plat::http::Session> session, QString path,
                   plat::http::FormFields fields, std::size_t maxBodyBytes, QString exportPath = QString(),
                   QObject *parent = nullptr);
    // Stops the request and waits for the run to end.
    ~AddressListJob() override;

    // Ends the request within about a second and keeps the run from reporting anything; from any thread.
    void stop();
    bool stopped() const { return m_stop.load(); }

    const Kind kind;

signals:
    void added(const WholeListAdd &result);
    // The workbook is whole; `cutCells` texts were cut to what a cell holds.
    void exported(int cutCells);
    // The work failed; the text says why (for the log).
    void failed(const QString &why);
    // The export's progress, 0 to 100.
    void progress(int percent);

protected:
    void run() override;

private:
    const std::shared_ptr<plat::http::Session> m_session;
    const QString m_path;
    const plat::http::FormFields m_fields;
    const std::size_t m_maxBodyBytes;
    const QString m_exportPath;
    std::atomic<bool> m_stop{false};
};
