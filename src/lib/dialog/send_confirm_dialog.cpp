/*
 * Asks for a last yes before a send. sendInfoLines turns the editor's settings into rich-text
 * lines, and the constructor stacks them above a fixed notice and the two buttons, whose answer is
 * the dialog's accept or reject. A caller may then use addWarnings, which finds its place by the
 * notice label and enlarges the dialog. Nothing is sent from here; the caller acts on the result.
 */
#include "lib/dialog/send_confirm_dialog.h"

#include "config/cfg.h"
#include "lib/accessibility.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Type, count and sender number are always listed; the image, reservation and split lines depend
// on the settings. A split of 100 people every 5 minutes reads "[분할발송] 5분간격으로 100명씩 전송". The
// values of one line go into a single arg call, so a "%2" inside a value is not taken for a
// placeholder.
QStringList sendInfoLines(const SendSummary &s, int count, bool withImages)
{
    QStringList lines;
    // The field texts are shown inside rich text; escaping keeps them the texts they are.
    auto text = [](const QString &t) { return t.toHtmlEscaped(); };
    lines << QStringLiteral("[발송유형] <span style='color:red'>%1발송</span>")
                 .arg(text(cfg::MSGTYPE(s.panel_type)));
    lines << QStringLiteral("[발송건수] <span style='color:red'>%1</span>건").arg(count);
    lines << QStringLiteral("[발신번호] %1").arg(text(s.sender));
    if (withImages && s.panel_type == QLatin1String("mms"))
        lines << QStringLiteral("[발송이미지] %1 건").arg(s.attached_images);
    if (s.reserve)
        lines << QStringLiteral("[예약발송] %1 %2시 %3분 예약")
                     .arg(text(s.reserve_date), text(s.reserve_hour), text(s.reserve_minute));
    if (s.split)
        lines << QStringLiteral("[분할발송] %1분간격으로 %2명씩 전송")
                     .arg(text(s.split_per_min), text(s.split_per_person));
    return lines;
}

SendConfirmDialog::SendConfirmDialog(const EditorPanel *left_panel, int count, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Plumora 발송 확인"));
    setModal(true);
    // The style sheet selects by this object name, so the white background is the dialog's alone
    // and its child widgets keep their own look.
    setObjectName(QStringLiteral("SendConfirmDialog"));
    setStyleSheet(QStringLiteral("#SendConfirmDialog { background-color: white; }"));
    resize(450, 350);

    auto *layout = new QVBoxLayout(this);
    const QStringList lines =
        left_panel ? sendInfoLines(left_panel->sendSummary(), count, true) : QStringList();
    for (const QString &line : lines) {
        auto *label = new QLabel(line, this);
        label->setTextFormat(Qt::RichText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(label, 0, Qt::AlignTop);
        info_labels << label;
    }

    notice_label =
        new QLabel(QStringLiteral("정말 메시지를 전송하시겠습니까?\n"
                                  "* 광고 문자는 반드시 (광고) 와 무료거부 표기를 지켜서 발송해야 하며\n"
                                  "  불법스팸(대출,도박,성인,약품 등)문자는 발송 불가합니다.\n"
                                  "  이를 어길 시 발생되는 모든 책임은 발송자 본인에게 있습니다."),
                   this);
    // As plain text the line breaks in the notice hold; rich text would run them together.
    notice_label->setTextFormat(Qt::PlainText);
    layout->addWidget(notice_label);

    btn_send = new QPushButton(QStringLiteral("발송하기"), this);
    btn_cancel = new QPushButton(QStringLiteral("취소하기"), this);
    const QString look = QStringLiteral("QPushButton { background-color: %1; color: white; font-size: 16px;"
                                        " border: none; border-radius: 4px; }");
    btn_send->setStyleSheet(look.arg(QStringLiteral("#316bbc")));
    btn_cancel->setStyleSheet(look.arg(QStringLiteral("black")));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {btn_send, btn_cancel}) {
        b->setFixedSize(120, 40);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(btn_send, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Read out as it opens; the keyboard starts on "발송하기", and Enter presses the focused button.
    a11y::setAccessible(btn_send, QStringLiteral("발송하기"));
    a11y::setAccessible(btn_cancel, QStringLiteral("취소하기"));
    // The labels are found in the order they were created, so the setting lines come before the
    // notice. The plain notice is escaped first, to pass through the same conversion as the
    // rich-text lines.
    QStringList spoken;
    for (const QLabel *label : findChildren<QLabel *>())
        spoken << a11y::plainText(label->textFormat() == Qt::PlainText ? label->text().toHtmlEscaped()
                                                                       : label->text());
    a11y::announceWhenShown(this, spoken.join(QLatin1Char(' ')));
    // Turns back on what the button loop switched off: an autoDefault button becomes the default
    // while it has the focus, so Enter follows the keyboard from one button to the other.
    for (QPushButton *b : {btn_send, btn_cancel})
        b->setAutoDefault(true);
    btn_send->setFocus(Qt::OtherFocusReason);
}

// The notice's index is looked up again for each line because every insertion moves it down: with
// the notice at 4, the first warning takes 4, the notice moves to 5 and the second warning takes
// 5. The lines so keep their order, also over several calls. Wrapped labels need more height in a
// narrow dialog, hence the height for the current width; the dialog is never made lower than it
// is.
void SendConfirmDialog::addWarnings(const QStringList &lines)
{
    auto *box = qobject_cast<QVBoxLayout *>(layout());
    if (!box)
        return;
    for (const QString &line : lines) {
        auto *label = new QLabel(QStringLiteral("⚠ ") + line, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("QLabel { color: #c62828; }"));
        box->insertWidget(box->indexOf(notice_label), label);
        warning_labels << label;
    }
    // The dialog grows by the warnings rather than squeezing the question under them.
    if (!lines.isEmpty() && box->hasHeightForWidth())
        resize(width(), std::max(height(), box->totalHeightForWidth(width())));
    else if (!lines.isEmpty())
        resize(width(), std::max(height(), box->totalSizeHint().height()));
}
