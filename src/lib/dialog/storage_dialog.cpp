#include "lib/dialog/storage_dialog.h"

#include "ui/messagepanel_left.h"

StorageDialog::StorageDialog(MessagePanelLeft *parent)
    : QDialog(parent)
{}
