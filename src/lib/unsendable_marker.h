// A red line naming the first character of a title or text that cannot go out as a text message
// ("😀 (12번째 글자)는 문자로 보낼 수 없습니다"); hidden while everything can.
#pragma once

#include <QLabel>
#include <QPointer>

class QLineEdit;
class QPlainTextEdit;

class UnsendableMarker final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnsendableMarker)

public:
    // Either field may be none. A hidden title (the SMS page's) is not looked at.
    UnsendableMarker(QLineEdit *title, QPlainTextEdit *content, QWidget *parent = nullptr);

public slots:
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QLineEdit> m_title;
    const QObject *m_titleObject = nullptr; // compared only, never used: also while it is destroyed
    QPointer<QPlainTextEdit> m_content;
};
