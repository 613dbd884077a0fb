/*
 * Checks the title and content again whenever either text changes or the title is shown or hidden,
 * then displays the notice from core::unsendableNotice or hides the label when there is none. Both
 * the signals and the event filter end in refresh(), which reads the fields afresh each time. A
 * field destroyed before the label reads as null through its QPointer and counts as empty text.
 */
#include "lib/unsendable_marker.h"

#include "config/logger.h"
#include "core/text/unsendable.h"

#include <exception>

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

UnsendableMarker::UnsendableMarker(QLineEdit *title, QPlainTextEdit *content, QWidget *parent)
    : QLabel(parent)
    , m_title(title)
    , m_titleObject(title)
    , m_content(content)
{
    setObjectName(QStringLiteral("unsendable_marker"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setStyleSheet(
        QStringLiteral("QLabel { color: red; background: transparent; border: none; font-size: 12px; }"));
    if (m_title) {
        connect(m_title, &QLineEdit::textChanged, this, &UnsendableMarker::refresh);
        m_title->installEventFilter(this); // shown and hidden with the message type
    }
    if (m_content)
        connect(m_content, &QPlainTextEdit::textChanged, this, &UnsendableMarker::refresh);
    // Sets the label's first state from text the fields already hold, since no change signal will
    // come for it.
    refresh();
}

void UnsendableMarker::refresh()
{
    try {
        // Widgets start hidden until their window shows; only a title hidden on purpose is skipped.
        const bool title =
            m_title && !(m_title->isHidden() && m_title->testAttribute(Qt::WA_WState_ExplicitShowHide));
        const std::optional<QString> notice = core::unsendableNotice(
            title ? m_title->text() : QString(), m_content ? m_content->toPlainText() : QString());
        if (notice && *notice != text())
            setText(*notice);
        setVisible(notice.has_value());
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("보낼 수 없는 글자 확인 실패 : ") + QString::fromLocal8Bit(e.what()));
    }
}

bool UnsendableMarker::eventFilter(QObject *watched, QEvent *event)
{
    // The zero timer runs refresh() from the event loop, once the show or hide under way has
    // finished.
    if (watched == m_titleObject &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        QTimer::singleShot(0, this, &UnsendableMarker::refresh);
    return QLabel::eventFilter(watched, event);
}
