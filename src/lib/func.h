// Shared helpers used across the program: resources, data folders, notifications, the browser.
#pragma once

#include "config/appdata.h" // get_appdata_dir, for the program's data folders
#include "platform/http_client.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

#include <QJsonObject>
#include <QString>

class QMessageBox;
class QObject;
class QWidget;

// Absolute path of a resource ("img/...", "font/...") under the resource root beside the executable.
QString resource_path(const QString &relative_path);

// The one modal notification: title "Plumora", one "확인" button. Returns at once, showing nothing,
// while another notification is open.
void show_custom_warning(const QString &message);

// The rich text the notification shows for a message: padded to 20 characters with "&nbsp;".
QString custom_warning_html(const QString &message);

// Message boxes show rich text that comes from the service and its pages, so a link in it must not
// reach the system's opener by itself (Qt would hand it over whatever its scheme, "file:" included).
// After the box's text is set: a clicked link to a service path ("/...") goes through open_webpage,
// an http or https address to the default browser, anything else nowhere (logged).
// Call it once per box.
void guard_message_links(QMessageBox &box);
void follow_message_link(const QString &link);

// Opens HOME_URL + path in the default browser; the outcome is ignored.
void open_webpage(const QString &path);

// Hands an address to the default URL opener; only http and https addresses are handed on.
bool open_url_in_system(const QString &url);

// Installs `target` as event filter on every widget below `parent` that exists now.
void install_event_filters_recursively(QObject *target, QWidget *parent);

// ---- Service requests -------------------------------------------------------------------------

// A new HTTP client session of the program's own, trusting PLUMORA_CA_FILE besides the system.
std::shared_ptr<plat::http::Session> make_session();

// Form fields in the caller's order; std::nullopt leaves a field out, an empty text is sent empty.
plat::http::FormFields form_fields(std::initializer_list<std::pair<QString, std::optional<QString>>> fields);

// POST to HOME_URL + path through `session` (a one-off session when null), with the User-Agent
// header. Returns the answer whatever its status; throws plat::http::Error when there is none.
// Like every service request but http_post_taranfer, it waits as long as the connection stays open
// unless the caller passes a time limit of its own.
plat::http::Response service_post(plat::http::Session *session, const QString &path,
                                  const plat::http::FormFields &fields,
                                  plat::http::Timeouts timeouts = plat::http::Timeouts::none());

// The same with another ceiling on the answer's size than the session's 64 MiB (answers past it
// fail with plat::http::Error TooLarge): the whole address book is about 120 MB a million entries.
// With `stop`, the request ends (plat::http::Error Stopped) once it turns true.
plat::http::Response service_post(plat::http::Session *session, const QString &path,
                                  const plat::http::FormFields &fields, plat::http::Timeouts timeouts,
                                  std::size_t max_body_bytes, const std::atomic<bool> *stop = nullptr);

// The answer body as a JSON object; throws std::runtime_error (with a readable text) otherwise.
QJsonObject parse_json_object(const std::string &body);

// True when the answer's `code` is the JSON number 200 (the text "200" is not).
bool service_code_ok(const QJsonObject &answer);

// Form (or, with a file, multipart) POST with a 600-second time-out. No response when the request
// failed; the failure is logged at ERROR.
std::optional<plat::http::Response>
http_post_taranfer(plat::http::Session &session, const QString &url, const plat::http::FormFields &fields,
                   const std::optional<QString> &file_path = std::nullopt);
// The same with another ceiling on the answer's size (see service_post). With `request_sent`, it
// is set to whether the failure came after the whole request had left (the service may have acted
// on it: a time-out or a dropped connection while waiting for the answer). With `stop`, the request
// ends early once it turns true.
std::optional<plat::http::Response>
http_post_taranfer(plat::http::Session &session, const QString &url, const plat::http::FormFields &fields,
                   const std::optional<QString> &file_path, std::size_t max_body_bytes,
                   bool *request_sent = nullptr, const std::atomic<bool> *stop = nullptr,
                   const std::function<void(qint64 sent, qint64 total)> &on_upload = {});

// The form POST of http_post_taranfer with its answer handed to `on_chunk` as it arrives (the
// returned body is empty): a long answer need not be held whole. An answer past max_body_bytes
// fails as it does there.
std::optional<plat::http::Response>
http_post_taranfer_stream(plat::http::Session &session, const QString &url,
                          const plat::http::FormFields &fields, std::size_t max_body_bytes,
                          const plat::http::Session::ChunkCallback &on_chunk,
                          const std::atomic<bool> *stop = nullptr);

// ---- Phone number and byte-budget rules ---------------------------------------------------------
// The program's names for the rules of core/text; see there for the rules themselves.

#include "core/text/phone.h"

#include <QVector>

class QLineEdit;
class QPlainTextEdit;

// The hyphenated display form, or the input exactly as passed in when no rule fits.
QString format_phone_number(const QString &number);

// The mobile number as "010-1234-5678", or "not_mobile".
QString isMobile(const QString &number);

// One pair per distinct number, the first one's name kept, numbers as bare digits.
QVector<core::RecipientPair> get_unique_numbers(const QVector<core::RecipientPair> &pairs);

// "{max_byte} 바이트를 초과할 수 없습니다."
QString byte_limit_warning(int max_byte);

// The byte-budget trim on an editor: when its text goes over `max_byte` EUC-KR bytes, the text is
// cut back to whole characters with the editor's signals blocked (so the caller's measuring does
// not start again), the caret goes to the end, the undo history is cleared and `warning` is shown
// once through show_custom_warning. Returns the text's byte count (after any trim), or nothing
// when the text holds a character without an EUC-KR form: then nothing changes and nothing shows.
std::optional<int> apply_byte_budget(QPlainTextEdit *edit, int max_byte, const QString &warning);
std::optional<int> apply_byte_budget(QLineEdit *edit, int max_byte, const QString &warning);

// The editor's byte count within the 2000-byte budget (trimmed with byte_limit_warning(2000)).
std::optional<int> get_byte_count(QPlainTextEdit *edit);
