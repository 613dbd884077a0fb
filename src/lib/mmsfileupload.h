// The MMS image dialog: three slots, each uploaded to the service the moment it is chosen.
#pragma once

#include "platform/http_client.h"

#include <memory>

#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

class EditorPanel;
class ImageWindow;
class QLabel;
class QPushButton;

// The pictures the dialog draws, kept apart from the widgets.
namespace mmsimage {

// Larger declared pictures are refused before any pixel is decoded.
constexpr qint64 kMaxPixels = 100'000'000;
constexpr int kThumbWidth = 80;
constexpr int kThumbHeight = 120;
constexpr int kPreviewWidth = 650;
constexpr int kPreviewHeight = 550;

// The size a picture of the declared size is wanted at.
using SizeFor = QSize (*)(const QSize &declared);

// The JPEG file decoded to 8-bit RGB (Format_RGB888, owning its pixels), at the size `size_for`
// gives (decoded straight at that size, so a large photograph never lies in memory whole), or at
// its own size without one. Throws std::runtime_error with a readable text when the file cannot be
// read, is not a JPEG, declares more than kMaxPixels (core::kMaxBufferedJpegPixels for a
// progressive or multi-scan file) or does not decode.
QImage decode_rgb(const QString &path, SizeFor size_for = nullptr);

// 80 x 120, whatever the declared size.
QSize thumbnail_size(const QSize &declared);

// 80 x 120 exactly, whatever the picture's proportions.
QImage thumbnail(const QImage &rgb);

// Size of the picture inside the preview field: shrunk to fit 650 x 550 keeping its proportions,
// never enlarged; and where it stands, centred, offsets rounded down.
QSize preview_size(const QSize &picture);
QPoint preview_offset(const QSize &fitted);

// The 650 x 550 field in (51, 51, 51) with the fitted picture centred on it.
QImage preview_canvas(const QImage &rgb);

} // namespace mmsimage

// One slot: caption or thumbnail over the whole slot, and a round delete button while the pointer
// is over a filled slot.
class ThumbFrame final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThumbFrame)

public:
    ThumbFrame(int index, ImageWindow *parent_window);

    int index;
    ImageWindow *parent_window;
    std::shared_ptr<plat::http::Session> session; // the slot's own, without the login cookie
    QLabel *label = nullptr;
    QPushButton *delete_button = nullptr;

    // Back to the empty look: caption "+ 이미지 N", no picture, delete button hidden.
    void show_caption();

public slots:
    void on_label_click();
    void on_delete_clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    // Enter (or Space) opens the slot as a click does; Delete asks to remove a filled slot.
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void upload(const QString &path);
    void describe(); // the slot's accessible name and state
};

class ImageWindow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageWindow)

public:
    // `parent` is the editor panel, whose `filename` and `image_paths` the dialog works on.
    explicit ImageWindow(EditorPanel *parent);

private:
    // Stand-ins for the lists when there is no panel; declared first so that they exist when the
    // references below are bound.
    QStringList m_ownFilename{QString(), QString(), QString()};
    QStringList m_ownImagePaths{QString(), QString(), QString()};

public:
    QString usercode;
    // The panel's own lists, not copies: every upload and delete is at once the panel's.
    QStringList &filename;
    QStringList &image_paths;
    QList<ThumbFrame *> thumb_frames;
    QLabel *preview_label = nullptr;

    // Both do nothing for a slot without a path or whose file is gone, and throw
    // std::runtime_error when the file does not decode (the slot or the preview stays as it was).
    void update_thumbnail(int index);
    void show_preview(int index);

    // The preview field back to its text.
    void clear_preview();

    bool slot_filled(int index) const;
};
