#include "lib/address_book_job.h"

#include "config/cfg.h"
#include "core/sheet/book_writer.h"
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
        // take, the other must not give up on.
        std::optional<plat::http::Response> response = http_post_taranfer(
            *m_session, cfg::HOME_URL() + m_path, m_fields, std::nullopt, m_maxBodyBytes, nullptr, &m_stop);
        if (m_stop)
            return;
        if (!response)
            throw std::runtime_error("응답이 없습니다");
        std::string body = takeOkBody(*response);
        response.reset();
        // Read twice, never held as texts: first the whole answer checked and counted (the
        // numbering starts at `total`, which may come after the rows), then each row written.
        int all = 0;
        const std::optional<qint64> total = readAddressList(body, [&](const AddressListRow &) { ++all; });
        if (!total)
            throw std::runtime_error("응답에 total 이 없습니다");
        if (!core::listTotal(*total))
            throw std::runtime_error("응답의 total 이 " + std::to_string(core::kMaxListTotal) +
                                     " 을 넘습니다");
        core::sheet::AddressBookWriter writer(m_exportPath, *total);
        struct Stopped
        {};
        readAddressList(body, [&](const AddressListRow &row) {
            if (writer.rows() % 8192 == 0) {
                if (m_stop)
                    throw Stopped();
                emit progress(int(qint64(writer.rows()) * 100 / std::max(all, 1)));
            }
            std::string_view texts[AddressListRow::FieldCount];
            for (int f = 0; f < AddressListRow::FieldCount; ++f)
                texts[f] = row.text[f]; // a null field's text is empty: no cell
            writer.addRow(texts);
        });
        body = std::string();
        writer.finish();
        const int cut = writer.cutCells();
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
