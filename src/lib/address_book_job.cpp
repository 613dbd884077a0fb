#include "lib/address_book_job.h"

#include "config/cfg.h"
#include "core/sheet/sheet.h"
#include "core/text/list_pages.h"
#include "lib/address_book_answer.h"
#include "lib/func.h"
#include "lib/mytable.h"

#include <exception>
#include <stdexcept>

namespace {

// The answer's body, after the transport's own status: anything but 200 is a failed request.
std::string takeOkBody(plat::http::Response &response)
{
    if (response.status != 200)
        throw std::runtime_error("HTTP 상태 " + std::to_string(response.status));
    return std::move(response.body);
}

} // namespace

AddressListJob::AddressListJob(Kind kind_, std::shared_ptr<plat::http::Session> session, QString path,
                               plat::http::FormFields fields, std::size_t maxBodyBytes, QString exportPath,
                               QObject *parent)
    : QThread(parent)
    , kind(kind_)
    , m_session(std::move(session))
    , m_path(std::move(path))
    , m_fields(std::move(fields))
    , m_maxBodyBytes(maxBodyBytes)
    , m_exportPath(std::move(exportPath))
{
    static const int id = qRegisterMetaType<WholeListAdd>("WholeListAdd");
    Q_UNUSED(id)
}

AddressListJob::~AddressListJob()
{
    stop();
    wait();
}

void AddressListJob::stop()
{
    m_stop.store(true);
}

void AddressListJob::run()
{
    QString failure;
    try {
        if (!m_session)
            throw std::runtime_error("연결이 없습니다");
        if (kind == Kind::Add) {
            // Kept in pieces as it arrives and given back piece by piece as the recipients are made.
            AnswerPieces body;
            std::optional<plat::http::Response> response = http_post_taranfer_stream(
                *m_session, cfg::HOME_URL() + m_path, m_fields, m_maxBodyBytes,
                [&](const char *data, std::size_t size) {
                    body.append(data, size);
                    return true;
                },
                &m_stop);
            if (m_stop)
                return;
            if (!response)
                throw std::runtime_error("응답이 없습니다");
            takeOkBody(*response);
            response.reset();
            core::sheet::RecipientBatch batch = addressListRecipients(std::move(body));
            if (m_stop)
                return;
            ImportRejectsPtr rejects = takeRejects(batch, QStringLiteral("주소록"));
            MyTableModel::prepareRecipients(batch.pairs);
            emit added(WholeListAdd{std::move(batch.pairs), batch.valid, batch.total, std::move(rejects)});
            return;
        }
        // The same request as the whole-list add, with the same 600 s limit: a list that one can
        // take, the other must not give up on. The rows are written as the answer arrives; the
        // workbook goes over the chosen file only once the answer proved whole and accepted.
        AddressListExport exporting(
            m_exportPath,
            [this](int percent) {
                if (m_stop)
                    return false;
                emit progress(percent);
                return true;
            },
            &m_stop);
        std::optional<plat::http::Response> response = http_post_taranfer_stream(
            *m_session, cfg::HOME_URL() + m_path, m_fields, m_maxBodyBytes,
            [&](const char *data, std::size_t size) {
                exporting.feed(data, size);
                return true;
            },
            &m_stop);
        exporting.end();
        if (m_stop)
            return;
        if (!response)
            throw std::runtime_error("응답이 없습니다");
        takeOkBody(*response);
        response.reset();
        const int cut = exporting.finish();
        if (m_stop)
            return;
        emit exported(cut);
        return;
    } catch (const core::sheet::SheetError &e) {
        failure = e.description();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("알 수 없는 오류");
    }
    if (!m_stop)
        emit failed(failure);
}
