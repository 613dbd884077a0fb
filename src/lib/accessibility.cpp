/*
 * Draws a ring around the widget with the keyboard focus and gives windows a few helpers for Tab,
 * Escape, Enter and screen readers. The ring is one event filter on the application: key and mouse
 * events switch it on and off, focus changes give it a target, and both paths meet in place(),
 * which moves a single frame widget. The alert helpers mark a dialog with a property that
 * alertFactory reads when Qt asks for its accessible interface. install() has to run once the
 * application object exists, since the factory and the ring are set up there.
 */
#include "lib/accessibility.h"

#include "config/logger.h"

#include <exception>

#include <QAccessible>
#include <QAccessibleEvent>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace a11y {

namespace {

// The frame that draws the ring: a child of the focused widget's window, over everything, never
// in the way of the mouse and never focused itself.
class RingFrame final : public QWidget
{
public:
    explicit RingFrame(QWidget *window)
        : QWidget(window)
    {
        setObjectName(QStringLiteral("plumoraFocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // With no background filled in, the focused widget stays visible wherever paintEvent draws
        // nothing.
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QStringLiteral("포커스 표시"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect outer = rect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(QLatin1String(kRingColor)));
        // Four bars rather than a stroked rectangle: crisp at every scale factor.
        painter.drawRect(QRect(outer.left(), outer.top(), outer.width(), kRingWidth));
        // QRect::bottom() is top + height - 1, hence the + 1: at height 20 the bar starts at 18
        // and covers rows 18 and 19.
        painter.drawRect(QRect(outer.left(), outer.bottom() - kRingWidth + 1, outer.width(), kRingWidth));
        painter.drawRect(QRect(outer.left(), outer.top(), kRingWidth, outer.height()));
        painter.drawRect(QRect(outer.right() - kRingWidth + 1, outer.top(), kRingWidth, outer.height()));
        const QRect inner = outer.adjusted(kRingWidth, kRingWidth, -kRingWidth, -kRingWidth);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 1));
        // A 1 px pen outlines one pixel more than the rectangle's width and height, so both shrink
        // by one to keep the white line off the blue bars.
        painter.drawRect(inner.adjusted(0, 0, -1, -1));
    }
};

FocusRing *g_ring = nullptr;
std::function<void(QWidget *, const QString &)> g_observer;
// Set by announceWhenShown and read by alertFactory.
const char *const kAlertProperty = "plumoraAlert";

// Notices and questions are alerts to a reader; everything else keeps Qt's own interface.
QAccessibleInterface *alertFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && widget->isWindow() && widget->property(kAlertProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::AlertMessage);
    // Null makes Qt go on to its other factories.
    return nullptr;
}

// Climbs from `of` to its window. The window itself is compared before the loop stops, but a
// parent window behind a dialog is not reached.
bool isAncestorOrSelf(const QObject *candidate, const QWidget *of)
{
    for (const QWidget *w = of; w; w = w->parentWidget()) {
        if (w == candidate)
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

// Hides its parent, the pop-up, on a bare Escape. It notes the active window when it is made, and
// the QPointer turns null should that window be deleted first.
class EscapeFilter final : public QObject
{
public:
    explicit EscapeFilter(QWidget *popup)
        : QObject(popup)
        , m_returnTo(QApplication::activeWindow())
    {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
            if (auto *popup = qobject_cast<QWidget *>(parent())) {
                popup->hide();
                // The keyboard goes back to the window the pop-up was opened from.
                if (m_returnTo && m_returnTo != popup && m_returnTo->isVisible())
                    m_returnTo->activateWindow();
                // Eaten here, so the focused widget does not act on the same Escape.
                return true;
            }
        }
        return false;
    }

private:
    QPointer<QWidget> m_returnTo;
};

// A child of the dialog it watches, so it goes away with it; the text is fixed when it is made.
class ShowAnnouncer final : public QObject
{
public:
    ShowAnnouncer(QWidget *dialog, const QString &text)
        : QObject(dialog)
        , m_text(text)
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            // Qt does not support exceptions passing through its event delivery, and announce()
            // runs an observer that may throw.
            try {
                announce(static_cast<QWidget *>(watched), m_text);
            } catch (const std::exception &e) {
                logger().error(QStringLiteral("알림 읽어주기 실패 : ") + QString::fromUtf8(e.what()));
            }
        }
        return false;
    }

private:
    QString m_text;
};

} // namespace

void install()
{
    // Set only once an application exists, so a call that came too early can be repeated.
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    QAccessible::installFactory(&alertFactory);
    FocusRing::install();
}

void setAnnouncementObserver(std::function<void(QWidget *, const QString &)> observer)
{
    g_observer = std::move(observer);
}

void tabChain(std::initializer_list<QWidget *> widgets)
{
    QWidget *previous = nullptr;
    for (QWidget *w : widgets) {
        if (!w)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, w);
        // Moves on only past real widgets: for a, null, b the one call made is setTabOrder(a, b).
        previous = w;
    }
}

// The focus chain is a circle, so the walk ends when it is back at `from`. False then means that
// no other control could take the focus, which stays where it was.
bool focusNeighbour(QWidget *from, bool next)
{
    if (!from)
        return false;
    for (QWidget *w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        // The policy is masked because StrongFocus contains the TabFocus bit while ClickFocus does
        // not. A widget with a focus proxy is passed over, since setFocus() on it would land on
        // the proxy.
        if (w->window() != from->window() || (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus ||
            !w->isVisible() || !w->isEnabled() || w->focusProxy())
            continue;
        // The reason matters to the receiver: a QLineEdit, for one, selects its text when reached
        // by Tab.
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

void setAccessible(QWidget *widget, const QString &name, const QString &description)
{
    if (!widget)
        return;
    widget->setAccessibleName(name);
    // An empty description leaves an earlier one in place.
    if (!description.isEmpty())
        widget->setAccessibleDescription(description);
}

void tabMovesFocus(QPlainTextEdit *edit)
{
    if (edit)
        edit->setTabChangesFocus(true);
}

// Line breaks turn into blanks while the text is still markup, then Qt's HTML import drops the
// other tags and decodes entities. simplified() comes last, trimming the ends and squeezing the
// runs of blanks left by the steps before.
QString plainText(const QString &richText)
{
    QString text = richText;
    static const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>"),
                                              QRegularExpression::CaseInsensitiveOption);
    text.replace(lineBreak, QStringLiteral(" "));
    text = QTextDocumentFragment::fromHtml(text).toPlainText();
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    return text.simplified();
}

// The description is set before the event goes out, so a reader reacting to the alert finds the
// new text. The observer is told even when no reader is active.
void announce(QWidget *widget, const QString &text)
{
    if (!widget)
        return;
    widget->setAccessibleDescription(text);
    if (g_observer)
        g_observer(widget, text);
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent alert(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void announceWhenShown(QWidget *dialog, const QString &text)
{
    if (!dialog)
        return;
    dialog->setAccessibleDescription(text);
    // Must be set before the old interface is deleted: the next query goes through alertFactory,
    // which looks at this property.
    dialog->setProperty(kAlertProperty, true);
    // An interface made before (a title set while a reader listens) would keep the plain dialog role.
    if (QAccessible::isActive()) {
        if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(dialog);
            made && made->role() != QAccessible::AlertMessage)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    // Each call adds another announcer, so one call per dialog is enough; a second would read out
    // its text as well.
    dialog->installEventFilter(new ShowAnnouncer(dialog, text));
}

// Covers only the widgets the pop-up has at this moment, so call it after the pop-up is filled and
// while the window to return to is still the active one.
void escapeCloses(QWidget *popup)
{
    if (!popup)
        return;
    // On the pop-up and on each of its widgets: a key a child leaves unhandled may not reach it.
    auto *filter = new EscapeFilter(popup);
    popup->installEventFilter(filter);
    for (QWidget *w : popup->findChildren<QWidget *>())
        w->installEventFilter(filter);
}

// Shift is not among the modifiers tested, so Shift+Enter counts as plain too.
bool isPlainEnter(const QEvent *event)
{
    if (!event || event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// ---- FocusRing ----------------------------------------------------------------------------------

FocusRing::FocusRing()
    : QObject(qApp)
{
    // A filter on the application object sees events before the widgets they are meant for.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
}

FocusRing *FocusRing::install()
{
    if (!g_ring && qApp)
        g_ring = new FocusRing();
    return g_ring;
}

FocusRing *FocusRing::instance()
{
    return g_ring;
}

// The frame is also invisible while its window is hidden, so the answer is null then as well.
QWidget *FocusRing::ringTarget() const
{
    return m_frame && m_frame->isVisible() ? m_target.data() : nullptr;
}

// Runs for mouse focus too, so the target is already known when the first key is pressed.
void FocusRing::follow(QWidget *target)
{
    m_target = target;
    place();
}

// Brings the frame in line with the current target and mode, and may be called at any time. A
// window that holds the focus itself gets no ring.
void FocusRing::place()
{
    QWidget *target = m_target;
    if (!m_keyboard || !target || !target->isVisible() || target->window() == target) {
        if (m_frame)
            m_frame->hide();
        return;
    }
    QWidget *window = target->window();
    // The frame is a child of one window, so focus in another window needs a new one. If the old
    // window took the frame with it, the QPointer is null and the delete does nothing.
    if (!m_frame || m_frame->parentWidget() != window) {
        delete m_frame;
        m_frame = new RingFrame(window);
    }
    // Two blue pixels and one white: the ring lies just outside the widget. A 100 x 20 control at
    // (10, 10) gets a 106 x 26 frame at (7, 7); at (0, 0) the window's edge cuts it to 103 x 23.
    const int margin = kRingWidth + 1;
    const QRect area(target->mapTo(window, QPoint(0, 0)), target->size());
    const QRect ring = area.adjusted(-margin, -margin, margin, margin) & window->rect();
    m_frame->setGeometry(ring);
    m_frame->show();
    // Siblings made or raised since would otherwise cover the ring.
    m_frame->raise();
    m_frame->update();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    try {
        switch (event->type()) {
        case QEvent::KeyPress:
        // A key taken by a shortcut brings no KeyPress, only this event.
        case QEvent::ShortcutOverride:
            if (!m_keyboard) {
                m_keyboard = true;
                place();
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (m_keyboard) {
                m_keyboard = false;
                if (m_frame)
                    m_frame->hide();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // place() moves and shows the frame, and those events come back here. Ancestors count
            // because a moved container carries the target along without a Move event for the
            // target itself.
            if (m_target && watched != m_frame && watched->isWidgetType() &&
                isAncestorOrSelf(watched, m_target))
                place();
            break;
        default:
            break;
        }
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("포커스 표시 오류 : ") + QString::fromUtf8(e.what()));
    }
    return false;
}

} // namespace a11y
