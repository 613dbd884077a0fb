#include "lib/mmsfileupload.h"

#include "ui/messagepanel_left.h"

ImageWindow::ImageWindow(MessagePanelLeft *parent)
    : QDialog(parent)
{}
