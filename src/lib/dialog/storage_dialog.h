// The saved-message box: the service's saved titles and texts, six cards a page.
#pragma once

#include <QDialog>

class MessagePanelLeft;

class StorageDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StorageDialog)

public:
    // `parent` is the editor panel, whose usercode and editors the box uses.
    explicit StorageDialog(MessagePanelLeft *parent);
};
