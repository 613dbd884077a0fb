// The MMS image dialog: three slots, each uploaded to the service the moment it is chosen.
#pragma once

#include <QDialog>

class MessagePanelLeft;

class ImageWindow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageWindow)

public:
    // `parent` is the editor panel, whose `filename` and `image_paths` the dialog works on.
    explicit ImageWindow(MessagePanelLeft *parent);
};
