/*
 * Copies the editor's fields into a plain core::SendCheckInput and leaves the choice of warning
 * lines to core::sendWarnings. Check boxes or a text field that do not exist count as unticked or
 * empty, and without an editor panel there are no warnings.
 */
#include "ui/send_warnings.h"

#include "config/cfg.h"
#include "config/kor.h"
#include "core/text/send_checks.h"
#include "ui/messagepanel_left.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

QStringList sendWarnings(const MessagePanelLeft *left, qint64 recipients, const QDateTime &now)
{
    if (!left)
        return {};
    core::SendCheckInput in;
    in.now = now;
    in.recipients = recipients;
    in.advertisingBox = left->chk_reject && left->chk_reject->isChecked();
    in.content = left->content_edit ? left->content_edit->toPlainText() : QString();
    in.reserved = left->chk_reserve && left->chk_reserve->isChecked();
    // The date and time are read only with the reservation ticked; otherwise they keep their
    // defaults, and `reserved` tells the checks so.
    if (in.reserved) {
        in.reservDate = left->date_edit->text();
        in.reservHour = left->hour_combo->currentText();
        in.reservMin = left->min_combo->currentText();
    }
    in.split = left->chk_split && left->chk_split->isChecked();
    if (in.split) {
        in.splitMin = left->split_per_min->text();
        in.splitMan = left->split_per_person->text();
    }
    in.optoutNumber = cfg::OPTOUT_NUMBER();
    return core::sendWarnings(in);
}
