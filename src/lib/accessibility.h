// Keyboard use and screen readers: the focus ring, accessible names, announcements and the small
// key helpers the windows and dialogs share. Widgets only call these where they are made.
#pragma once

#include <functional>
#include <initializer_list>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QEvent;
class QPlainTextEdit;

namespace a11y {

// The ring's colours: 2 px of the house blue, with a 1 px white line inside it so that it also
// stands out on the dark menu bar, the image window and the blue bottom bar.
inline constexpr const char *kRingColor = "#2563eb";
inline constexpr int kRingWidth = 2;

// Everything below for the running application, once: the focus ring and the alert role of the
// notices. Called at start, after the application object exists.
void install();

// Name (and, when the visible text says too little, a description) as a screen reader reads them.
void setAccessible(QWidget *widget, const QString &name, const QString &description = QString());

// Tab and Shift+Tab leave the text instead of typing a tab; a pasted tab stays as pasted.
void tabMovesFocus(QPlainTextEdit *edit);

// Rich text as a reader says it: tags gone, "<br />" a blank, entities decoded, blanks squeezed.
QString plainText(const QString &richText);

// The widget's name, its description set to `text`, and an alert raised for it.
void announce(QWidget *widget, const QString &text);

// Raises an alert for `dialog` with `text` as its description each time it is shown; for the
// notices and questions that must be read out when they open. The dialog also takes the alert
// role, which readers speak on their own as it appears (Qt's Linux bridge drops alert events).
void announceWhenShown(QWidget *dialog, const QString &text);

// Sees every announcement (widget and text) as it is made; for tests. Empty to stop.
void setAnnouncementObserver(std::function<void(QWidget *, const QString &)> observer);

// Moves the keyboard to the next (or previous) control of `from`'s tab chain that can take it, as
// Tab does in a window; for controls inside an item view, whose own Tab walks the cells.
bool focusNeighbour(QWidget *from, bool next);

// The tab chain of these widgets in this order (null entries are skipped).
void tabChain(std::initializer_list<QWidget *> widgets);

// Escape closes (hides) `popup`, a top-level window that is no dialog, wherever its focus is.
void escapeCloses(QWidget *popup);

// Whether a key press is an Enter (either key) without Ctrl, Alt or Meta.
bool isPlainEnter(const QEvent *event);

// Draws the ring around the widget with the keyboard focus once the keyboard is in use, and hides
// it again at the next mouse press: mouse users see the program as before. One per application.
class FocusRing final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FocusRing)

public:
    // Installs the ring on the running application (once; later calls return the same one).
    static FocusRing *install();
    static FocusRing *instance();

    // The widget the ring is drawn around now, or null while it is hidden.
    QWidget *ringTarget() const;
    // The frame widget that draws it (for tests); null before the first keyboard focus.
    QWidget *ringFrame() const { return m_frame; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FocusRing();
    void follow(QWidget *target);
    void place();

    QPointer<QWidget> m_target;
    QPointer<QWidget> m_frame;
    bool m_keyboard = false;
};

} // namespace a11y
