// The send whose outcome is unknown: its notice, its mark, and the question before a repeat.
#pragma once

#include "core/draft/send_fingerprint.h"
#include "core/text/send_record.h"

#include <QString>

class MainWindow;
class QWidget;

namespace send_outcome {

extern const QString kUnknownNotice;  // "발송 요청은 전송되었지만 ..."
extern const QString kRepeatQuestion; // "같은 내용이 이미 발송되었을 수 있습니다. ..."

// True when some mark of the account is still within its day: only then can a send be a repeat.
bool has_live_mark(const QString &usercode);

// True when the record may go: no unsure mark of the same record within a day, or the user
// answered the question with "보내기" ("취소" is the default).
bool confirm_not_repeat(const QString &usercode, const core::SendRecord &record, QWidget *parent);

// Keeps the mark of a job that may have gone out and tells the user; the notice's "발송내역"
// button opens that page of `main`.
void report_unknown(const QString &usercode, const core::draft::SendFingerprint &mark, MainWindow *main);

} // namespace send_outcome
