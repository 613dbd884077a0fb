// What the dialogs beside the message editor use of it: the account, the title and text they write
// into, the image slots they share and the send settings the confirmation shows. The editor panel
// implements it, so that these dialogs never depend on the panel itself.
#pragma once

#include <QString>
#include <QStringList>

class KoreanLineEdit;
class KoreanPlainTextEdit;
class QWidget;

// The editor's send settings as they stand, texts as shown.
struct SendSummary
{
    QString panel_type;      // "sms", "lms" or "mms"
    QString sender;          // the sender number as the combo shows it
    int attached_images = 0; // filled image slots
    bool reserve = false;
    QString reserve_date;
    QString reserve_hour;
    QString reserve_minute;
    bool split = false;
    QString split_per_min;
    QString split_per_person;
};

class EditorPanel
{
public:
    // The panel's widget: the parent of every dialog opened for it.
    virtual QWidget *editorWidget() = 0;
    virtual QString editorUsercode() const = 0;
    virtual KoreanLineEdit *titleEditor() const = 0;
    virtual KoreanPlainTextEdit *contentEditor() const = 0;
    // The stored names and the local files of the three image slots, "" for an empty slot: the
    // panel's own lists, so that what the image dialog does is at once the panel's.
    virtual QStringList &imageNames() = 0;
    virtual QStringList &imagePaths() = 0;
    virtual SendSummary sendSummary() const = 0;

protected:
    EditorPanel() = default;
    virtual ~EditorPanel() = default;
    EditorPanel(const EditorPanel &) = delete;
    EditorPanel &operator=(const EditorPanel &) = delete;
};
