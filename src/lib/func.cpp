/*
 * Gathers helpers for resources, the warning box, opening links, service requests and byte-limited
 * editors. Links clicked in message boxes and page paths both end in open_url_in_system, which
 * lets only http and https through. The requests share one set of options but differ on failure:
 * service_post lets exceptions reach its caller, while the http_post_taranfer functions log them
 * and return nothing. The editor helpers measure text through core::euckr and, when they cut it,
 * report that through the same warning box, so they belong on the GUI thread.
 */
#include "lib/func.h"

#include "config/cfg.h"
#include "config/logger.h"
#include "lib/accessibility.h"
#include "lib/prompts.h"
#include "platform/env.h"
#include "platform/process.h"

#include <limits>
#include <stdexcept>

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

QString resource_path(const QString &relative_path)
{
    // The root is worked out on the first call and kept. The result is a cleaned path, not a check
    // that the file exists.
    static const QString root = QString::fromStdString(plat::pathToUtf8(plat::executableDirectory()));
    return QDir::cleanPath(QDir(root).filePath(relative_path));
}

QString custom_warning_html(const QString &message)
{
    QString padded = message;
    // Characters, not UTF-16 units: an emoji is one character of the twenty.
    const int missing = 20 - message.toUcs4().size();
    for (int i = 0; i < missing; ++i)
        padded += QStringLiteral("&nbsp;");
    return QStringLiteral("<div height=\"64\"><br />") + padded + QStringLiteral("</div>");
}

void follow_message_link(const QString &link)
{
    // This runs as a slot, and Qt does not support exceptions leaving a slot, so they end here in
    // the log.
    try {
        const QUrl url(link);
        // "/notice" has neither scheme nor host and is taken as a service path. "//host/page" also
        // starts with a slash but has a host, so it goes to open_url_in_system, which refuses it
        // for its empty scheme.
        if (url.scheme().isEmpty() && url.host().isEmpty() && link.startsWith(QLatin1Char('/')))
            open_webpage(link);
        else
            open_url_in_system(link);
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("알림 창 링크 열기 실패 : ") + QString::fromUtf8(e.what()));
    }
}

void guard_message_links(QMessageBox &box)
{
    for (QLabel *label : box.findChildren<QLabel *>()) {
        // QLabel emits linkActivated only while it does not open links itself, so this must be off
        // for the connection below to work. Connecting a second time would open each clicked link
        // twice.
        label->setOpenExternalLinks(false);
        QObject::connect(label, &QLabel::linkActivated, label, &follow_message_link);
    }
}

namespace {
// Set for as long as the box is up, since events handled meanwhile can ask for another warning.
// Such a message is dropped, not queued. It is a plain bool without locking, which suits calls
// from the GUI thread only.
bool g_warningShowing = false;
}

void show_custom_warning(const QString &message)
{
    if (g_warningShowing)
        return;
    g_warningShowing = true;
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Plumora"));
    box.setWindowIcon(QIcon(resource_path(QStringLiteral("img/logo.ico"))));
    box.setTextFormat(Qt::RichText);
    box.setText(custom_warning_html(message));
    guard_message_links(box);
    box.setIconPixmap(QPixmap(resource_path(QStringLiteral("img/logo64.png")))
                          .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    box.setStyleSheet(QStringLiteral("QMessageBox { padding: 20px; }"
                                     "QMessageBox QLabel { font-size: 13px; padding: 20px 10px 20px 10px; }"
                                     "QPushButton { min-width: 80px; padding: 6px; background-color: white;"
                                     " border: 1px solid #CCCCCC; }"));
    box.setStandardButtons(QMessageBox::NoButton);
    box.addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    a11y::announceWhenShown(&box, a11y::plainText(message));
    // Clearing on finished lets code that runs before exec returns show the next warning. The
    // assignment after exec covers a return without that signal.
    QObject::connect(&box, &QDialog::finished, [] { g_warningShowing = false; });
    prompts::exec(box);
    g_warningShowing = false;
}

bool open_url_in_system(const QString &url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    // A relative address has an empty scheme and is refused here too, so callers must pass the
    // full address.
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        logger().warning(QStringLiteral("http/https 가 아닌 주소는 열지 않습니다 : ") + url);
        return false;
    }
    // Encoding in full turns Korean characters in the path or query into percent escapes, so the
    // opener receives plain ASCII.
    return plat::openUrl(parsed.toString(QUrl::FullyEncoded).toStdString());
}

void open_webpage(const QString &path)
{
    open_url_in_system(cfg::HOME_URL() + path);
}

void install_event_filters_recursively(QObject *target, QWidget *parent)
{
    if (!target || !parent)
        return;
    // The search goes through all levels but does not include `parent` itself. Calling this again
    // after adding widgets is fine: Qt moves a filter that is already installed instead of running
    // it twice.
    const auto widgets = parent->findChildren<QWidget *>();
    for (QWidget *w : widgets)
        w->installEventFilter(target);
}

// ---- Service requests -------------------------------------------------------------------------

namespace {

// The common ground of plain posts, uploads and streamed answers, so a change here reaches all of
// them. Callers add their own size limit and stop flag afterwards.
plat::http::RequestOptions serviceOptions(plat::http::Timeouts timeouts)
{
    plat::http::RequestOptions options;
    options.timeouts = timeouts;
    options.maxRedirects = 0;
    options.userAgent = cfg::USER_AGENT.toStdString();
    return options;
}

} // namespace

std::shared_ptr<plat::http::Session> make_session()
{
    plat::http::SessionConfig config;
    // With no CA file configured, extraCaFile keeps its default value.
    if (const QString ca = cfg::CA_FILE(); !ca.isEmpty())
        config.extraCaFile = plat::pathFromUtf8(ca.toStdString());
    return std::make_shared<plat::http::Session>(config);
}

plat::http::FormFields form_fields(std::initializer_list<std::pair<QString, std::optional<QString>>> fields)
{
    plat::http::FormFields result;
    result.reserve(fields.size());
    for (const auto &[name, value] : fields) {
        // A field starts without a value, and that is how a left-out one is marked: it still takes
        // its place in the list. {"a", ""} gets an empty text instead, so the two cases stay
        // distinct.
        plat::http::FormField field{name.toStdString(), std::nullopt};
        if (value)
            field.value = value->toStdString();
        result.push_back(std::move(field));
    }
    return result;
}

plat::http::Response service_post(plat::http::Session *session, const QString &path,
                                  const plat::http::FormFields &fields, plat::http::Timeouts timeouts)
{
    // The limit is read from a default RequestOptions, so this overload follows the client's
    // default without repeating the number.
    return service_post(session, path, fields, timeouts, plat::http::RequestOptions().maxBodyBytes);
}

plat::http::Response service_post(plat::http::Session *session, const QString &path,
                                  const plat::http::FormFields &fields, plat::http::Timeouts timeouts,
                                  std::size_t max_body_bytes, const std::atomic<bool> *stop)
{
    // Declared outside the `if` so that the one-off session lives until postForm has returned;
    // `session` is only a raw pointer to it.
    std::shared_ptr<plat::http::Session> oneOff;
    if (!session) {
        oneOff = make_session();
        session = oneOff.get();
    }
    plat::http::RequestOptions options = serviceOptions(timeouts);
    options.maxBodyBytes = max_body_bytes;
    options.stop = stop;
    return session->postForm((cfg::HOME_URL() + path).toStdString(), fields, options);
}

QJsonObject parse_json_object(const std::string &body)
{
    // Must come before the cast to int below: a size above 2147483647 would not fit and could turn
    // negative.
    if (body.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error("응답이 너무 큽니다");
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(body.data(), static_cast<int>(body.size())), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("응답이 JSON 이 아닙니다 : " + error.errorString().toStdString());
    // Valid JSON can still be an array: "[1]" passes the parse check and fails here. An empty body
    // already fails the parse.
    if (!document.isObject())
        throw std::runtime_error("응답이 JSON 객체가 아닙니다");
    return document.object();
}

bool service_code_ok(const QJsonObject &answer)
{
    const QJsonValue code = answer.value(QStringLiteral("code"));
    // A missing `code` is undefined, not a double, and so counts as not ok.
    return code.isDouble() && code.toDouble() == 200.0;
}

std::optional<plat::http::Response> http_post_taranfer(plat::http::Session &session, const QString &url,
                                                       const plat::http::FormFields &fields,
                                                       const std::optional<QString> &file_path)
{
    return http_post_taranfer(session, url, fields, file_path, plat::http::RequestOptions().maxBodyBytes);
}

std::optional<plat::http::Response> http_post_taranfer(plat::http::Session &session, const QString &url,
                                                       const plat::http::FormFields &fields,
                                                       const std::optional<QString> &file_path,
                                                       std::size_t max_body_bytes, bool *request_sent,
                                                       const std::atomic<bool> *stop,
                                                       const std::function<void(qint64, qint64)> &on_upload)
{
    // Reset first, so it stays false on success and after exceptions other than plat::http::Error.
    // It tells something only when no response came back.
    if (request_sent)
        *request_sent = false;
    try {
        auto options = serviceOptions(plat::http::Timeouts::transfer());
        options.maxBodyBytes = max_body_bytes;
        options.stop = stop;
        // An empty std::function throws when called, so the progress hook is set only for a real
        // callback. The lambda holds a reference to `on_upload`, which is valid because the
        // request finishes before this function returns.
        if (on_upload)
            options.onUploadProgress = [&on_upload](std::uint64_t sent, std::uint64_t total) {
                on_upload(qint64(sent), qint64(total));
            };
        if (file_path) {
            plat::http::FilePart file;
            file.fieldName = "msgfile";
            file.path = plat::pathFromUtf8(file_path->toStdString());
            // Only the last part of the path is sent as the name: "C:/data/list.json" goes out as
            // "list.json".
            file.fileName = QFileInfo(*file_path).fileName().toStdString();
            file.contentType = "application/json";
            options.freshConnection = true; // an upload is never sent twice by the client itself
            return session.postMultipart(url.toStdString(), fields, file, options);
        }
        return session.postForm(url.toStdString(), fields, options);
    } catch (const plat::http::Error &e) {
        // Only this exception type knows whether the request had left, so its handler stands
        // before the general ones.
        if (request_sent)
            *request_sent = e.requestSent();
        logger().error(QStringLiteral("http_post_taranfer 오류 : ") + QString::fromStdString(e.what()));
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("http_post_taranfer 오류 : ") + QString::fromStdString(e.what()));
    } catch (...) {
        logger().error(QStringLiteral("http_post_taranfer 오류 : 알 수 없는 오류"));
    }
    // Reached only after an exception. An answer with an error status is returned like any other,
    // so callers must check the status themselves.
    return std::nullopt;
}

std::optional<plat::http::Response>
http_post_taranfer_stream(plat::http::Session &session, const QString &url,
                          const plat::http::FormFields &fields, std::size_t max_body_bytes,
                          const plat::http::Session::ChunkCallback &on_chunk, const std::atomic<bool> *stop)
{
    std::size_t received = 0;
    bool tooLarge = false;
    // Counts each chunk before passing it on, and returning false stops the transfer. With a limit
    // of 100 and chunks of 60 and 50, the first is delivered and the second, making 110, is not;
    // exactly 100 still passes. Whatever `on_chunk` already received stays with the caller, who
    // must be ready to discard it when the result is empty.
    const plat::http::Session::ChunkCallback bounded = [&](const char *data, std::size_t size) {
        received += size;
        if (received > max_body_bytes) {
            tooLarge = true;
            return false;
        }
        return on_chunk(data, size);
    };
    try {
        auto options = serviceOptions(plat::http::Timeouts::transfer());
        options.maxBodyBytes = max_body_bytes;
        options.stop = stop;
        return session.postFormStream(url.toStdString(), fields, bounded, options);
    } catch (const plat::http::Error &e) {
        // Cut for its size from here, the transfer reports itself stopped: say why, as the kept
        // answer's limit would.
        logger().error(QStringLiteral("http_post_taranfer 오류 : ") +
                       QString::fromStdString(tooLarge ? std::string("the answer is larger than the limit")
                                                       : std::string(e.what())));
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("http_post_taranfer 오류 : ") + QString::fromStdString(e.what()));
    } catch (...) {
        logger().error(QStringLiteral("http_post_taranfer 오류 : 알 수 없는 오류"));
    }
    return std::nullopt;
}

// ---- Phone number and byte-budget rules ---------------------------------------------------------

#include "core/text/euckr.h"

#include <functional>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>

QString format_phone_number(const QString &number)
{
    return core::format_phone_number(number);
}

QString isMobile(const QString &number)
{
    return core::isMobile(number);
}

QVector<core::RecipientPair> get_unique_numbers(const QVector<core::RecipientPair> &pairs)
{
    return core::get_unique_numbers(pairs);
}

QString byte_limit_warning(int max_byte)
{
    return QStringLiteral("%1 바이트를 초과할 수 없습니다.").arg(max_byte);
}

namespace {

// `replace` puts the trimmed text into the editor; everything around it is the same for both kinds.
std::optional<int> budgetTrim(const QString &text, int max_byte, const QString &warning,
                              const std::function<void(const QString &)> &replace)
{
    // No value means the text cannot be measured in EUC-KR; the editor is then left alone and
    // callers must not read the result as zero.
    const std::optional<core::euckr::Trim> trim = core::euckr::trimToBudget(text, max_byte);
    if (!trim)
        return std::nullopt;
    if (trim->trimmed) {
        // The editor is changed before the box opens, so it already holds the shortened text while
        // the warning is on screen.
        replace(trim->text);
        show_custom_warning(warning);
    }
    return static_cast<int>(trim->count);
}

} // namespace

std::optional<int> apply_byte_budget(QPlainTextEdit *edit, int max_byte, const QString &warning)
{
    if (!edit)
        return std::nullopt;
    return budgetTrim(edit->toPlainText(), max_byte, warning, [edit](const QString &trimmed) {
        {
            // The inner scope ends the blocking before the caret moves, so the caret change is
            // signalled. The QLineEdit version keeps its blocker to the end and moves the caret
            // silently.
            const QSignalBlocker blocker(edit);
            edit->setPlainText(trimmed); // also clears the undo history
        }
        QTextCursor cursor = edit->textCursor();
        cursor.movePosition(QTextCursor::End);
        edit->setTextCursor(cursor);
    });
}

std::optional<int> apply_byte_budget(QLineEdit *edit, int max_byte, const QString &warning)
{
    if (!edit)
        return std::nullopt;
    return budgetTrim(edit->text(), max_byte, warning, [edit](const QString &trimmed) {
        const QSignalBlocker blocker(edit);
        edit->setText(trimmed); // also clears the undo history
        edit->setCursorPosition(trimmed.size());
    });
}

std::optional<int> get_byte_count(QPlainTextEdit *edit)
{
    // Not a plain reading: text over 2000 bytes is cut and the warning shown as part of the call.
    return apply_byte_budget(edit, 2000, byte_limit_warning(2000));
}
