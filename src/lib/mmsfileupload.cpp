/*
 * Runs the dialog that attaches up to three JPEG pictures. A click on an empty slot asks for a
 * file and posts it to the service; once accepted, the stored name and the local path are written
 * at the slot's index into the lists shared with the editor panel. The path alone marks a slot as
 * filled, and a click on a filled slot only redraws the preview. Every picture drawn comes through
 * decode_rgb, which checks the pixel count before decoding and throws on failure; the click
 * handler and the constructor log what it throws.
 */
#include "lib/mmsfileupload.h"

#include "config/cfg.h"
#include "config/logger.h"
#include "lib/accessibility.h"
#include "core/image/jpeg_frame.h"
#include "lib/editor_panel.h"
#include "lib/file_dialog_folder.h"
#include "lib/func.h"
#include "lib/prompts.h"
#include "platform/env.h"

#include <stdexcept>
#include <string>

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonObject>
#include <QJsonValue>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kPreviewText = QStringLiteral("이미지를 선택하세요");
const QString kCaptionStyle = QStringLiteral("color: #CCCCCC; background-color: transparent;");
const QString kThumbStyle = QStringLiteral("background-color: #000000; border: none;");

// The text travels as UTF-8 inside the exception, and exceptionText turns it back the same way, so
// Korean messages survive the trip.
std::runtime_error imageError(const QString &text)
{
    return std::runtime_error(text.toStdString());
}

QString exceptionText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

namespace mmsimage {

QImage decode_rgb(const QString &path, SizeFor size_for)
{
    // Only the JPEG reader, whatever the name says; the declared size is read from the header
    // first, so a small file declaring a huge picture is refused before anything is allocated.
    QImageReader reader(path, QByteArrayLiteral("jpeg"));
    // Left on, the format given above would only be a first hint and the content could select
    // another decoder.
    reader.setAutoDetectImageFormat(false);
    if (!reader.canRead())
        throw imageError(QStringLiteral("JPEG 이미지로 읽을 수 없습니다 (%1)").arg(reader.errorString()));
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty())
        throw imageError(QStringLiteral("이미지 크기를 알 수 없습니다"));
    // A progressive (or multi-scan) file keeps every coefficient of the whole picture while it
    // decodes, at any scaled size: it gets a lower limit.
    qint64 maxPixels = kMaxPixels;
    {
        // The frame header is read through a second handle, which the scope closes before the
        // decoding starts.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && core::readJpegFrame(&file).buffersWholePicture())
            maxPixels = core::kMaxBufferedJpegPixels;
    }
    // Multiplied in 64 bits: 65535 x 65535 is 4,294,836,225, more than an int holds. The limit
    // itself still passes, so 10000 x 10000 is accepted at 100,000,000.
    if (static_cast<qint64>(declared.width()) * declared.height() > maxPixels)
        throw imageError(QStringLiteral("이미지가 너무 큽니다 (%1 x %2 픽셀, 최대 %3 픽셀)")
                             .arg(declared.width())
                             .arg(declared.height())
                             .arg(maxPixels));
    if (size_for) {
        const QSize wanted = size_for(declared);
        // When the wanted size is the declared one, no scaling is set and the picture is decoded
        // as it is.
        if (wanted != declared) {
            reader.setQuality(100); // the reader's smooth scaling, not its nearest-pixel one
            reader.setScaledSize(wanted);
        }
    }
    const QImage image = reader.read();
    if (image.isNull())
        throw imageError(QStringLiteral("이미지를 해독할 수 없습니다 (%1)").arg(reader.errorString()));
    // The reader may return another layout, such as grey; callers can count on 24-bit RGB.
    return image.convertToFormat(QImage::Format_RGB888);
}

// The proportions are given up on purpose here: a 3000 x 2000 photograph is decoded straight to 80
// x 120 and so fills the slot.
QSize thumbnail_size(const QSize &)
{
    return QSize(kThumbWidth, kThumbHeight);
}

QImage thumbnail(const QImage &rgb)
{
    return rgb.scaled(kThumbWidth, kThumbHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB888);
}

// Example: 4000 x 3000 would be 733 wide at full height, so the width decides and the result is
// 650 x 487. A 300 x 200 picture comes back unchanged.
QSize preview_size(const QSize &picture)
{
    if (picture.width() <= kPreviewWidth && picture.height() <= kPreviewHeight)
        return picture;
    // A very thin picture keeps at least one pixel across.
    return picture.scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QPoint preview_offset(const QSize &fitted)
{
    // A fitted 650 x 487 picture stands at (0, 31), since the 63 spare rows are halved by integer
    // division.
    return QPoint((kPreviewWidth - fitted.width()) / 2, (kPreviewHeight - fitted.height()) / 2);
}

QImage preview_canvas(const QImage &rgb)
{
    // For a picture already decoded with preview_size this gives its own size, so it is not scaled
    // a second time.
    const QSize fitted = preview_size(rgb.size());
    const QImage picture =
        fitted == rgb.size() ? rgb : rgb.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage canvas(kPreviewWidth, kPreviewHeight, QImage::Format_RGB32);
    canvas.fill(QColor(51, 51, 51));
    {
        // The painter ends with this scope, so the drawing is finished before the canvas is
        // converted.
        QPainter painter(&canvas);
        painter.drawImage(preview_offset(fitted), picture);
    }
    return canvas.convertToFormat(QImage::Format_RGB888);
}

} // namespace mmsimage

// ---- ThumbFrame ---------------------------------------------------------------------------------

ThumbFrame::ThumbFrame(int index_, ImageWindow *parent_window_)
    : QFrame(parent_window_)
    , index(index_)
    , parent_window(parent_window_)
    , session(make_session())
{
    // Same size as the thumbnail, so that the picture covers the slot with neither border nor
    // cropping.
    setFixedSize(mmsimage::kThumbWidth, mmsimage::kThumbHeight);
    setStyleSheet(QStringLiteral("ThumbFrame { background-color: #515151; border: 1px solid #6b6b6b; }"));

    // Presses on the label reach the frame: a label without text interaction passes them on.
    label = new QLabel(this);
    label->setGeometry(0, 0, mmsimage::kThumbWidth, mmsimage::kThumbHeight);
    label->setAlignment(Qt::AlignCenter);

    delete_button = new QPushButton(QStringLiteral("×"), this);
    // 52 + 24 leaves four pixels to the right edge of the 80 pixel slot.
    delete_button->setGeometry(52, 2, 24, 24);
    delete_button->setCursor(Qt::PointingHandCursor);
    delete_button->setStyleSheet(
        QStringLiteral("QPushButton { color: white; font-weight: bold; border: none; border-radius: 12px;"
                       " background-color: rgba(220, 38, 38, 204); }"
                       "QPushButton:hover { background-color: rgb(185, 28, 28); }"));
    // The label covers the whole slot, so the button has to lie above it to be seen and pressed.
    delete_button->raise();
    connect(delete_button, &QPushButton::clicked, this, &ThumbFrame::on_delete_clicked);
    // The slot itself takes the keyboard; its round button is the mouse's way to Delete.
    setFocusPolicy(Qt::StrongFocus);
    delete_button->setFocusPolicy(Qt::NoFocus);
    a11y::setAccessible(delete_button, QStringLiteral("이미지 %1 삭제").arg(index + 1));

    // Called last, because it uses both child widgets. It also asks the window for the slot's
    // state, so the window's lists must be bound before a frame is made.
    show_caption();
}

// The state is read from the window's list, not from the picture shown, so this has to run after
// the list changes.
void ThumbFrame::describe()
{
    const bool filled = parent_window->slot_filled(index);
    a11y::setAccessible(this, QStringLiteral("이미지 %1").arg(index + 1),
                        filled ? QStringLiteral("첨부됨. Enter: 미리보기, Delete: 삭제")
                               : QStringLiteral("비어 있음. Enter: 이미지 선택"));
}

void ThumbFrame::keyPressEvent(QKeyEvent *event)
{
    // Exceptions are logged here and the key counts as handled, so that none passes through Qt's
    // event dispatch.
    try {
        if (a11y::isPlainEnter(event) ||
            (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier)) {
            event->accept();
            on_label_click();
            describe();
            return;
        }
        // Delete on an empty slot falls through to the base handler.
        if (event->key() == Qt::Key_Delete && parent_window->slot_filled(index)) {
            event->accept();
            on_delete_clicked();
            describe();
            return;
        }
    } catch (const std::exception &e) {
        logger().error(QStringLiteral("이미지 칸 키 처리 오류 : ") + exceptionText(e));
        return;
    }
    QFrame::keyPressEvent(event);
}

// Changes the look only. Whoever empties a slot must clear its path first, or describe() would
// still announce a picture.
void ThumbFrame::show_caption()
{
    label->clear();
    label->setText(QStringLiteral("+ 이미지 %1").arg(index + 1));
    label->setStyleSheet(kCaptionStyle);
    delete_button->hide();
    describe();
}

void ThumbFrame::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    on_label_click(); // every mouse button alike
}

void ThumbFrame::enterEvent(QEvent *event)
{
    if (parent_window->slot_filled(index))
        delete_button->show();
    QFrame::enterEvent(event);
}

void ThumbFrame::leaveEvent(QEvent *event)
{
    delete_button->hide();
    QFrame::leaveEvent(event);
}

// A filled slot never opens the file dialog, so a picture has to be deleted before another can
// take its place.
void ThumbFrame::on_label_click()
{
    if (parent_window->slot_filled(index)) {
        try {
            parent_window->show_preview(index);
        } catch (const std::exception &e) {
            logger().warning(QStringLiteral("이미지 미리보기를 그릴 수 없습니다 : ") + exceptionText(e));
        }
        return;
    }
    const QString path = prompts::getOpenFileName(parent_window, QStringLiteral("이미지 선택"),
                                                  dialog_folder::lastFolder(dialog_folder::kImage),
                                                  QStringLiteral("Image Files (*.jpg *.jpeg )"));
    // A cancelled dialog gives an empty path and leaves the remembered folder alone. A chosen file
    // updates it even when the upload then fails.
    if (path.isEmpty())
        return;
    dialog_folder::remember(dialog_folder::kImage, path);
    try {
        upload(path);
    } catch (const std::exception &e) {
        logger().critical(QStringLiteral("[ERR] 이미지첨부 에러 : ") + exceptionText(e));
    } catch (...) {
        logger().critical(QStringLiteral("[ERR] 이미지첨부 에러 : 알 수 없는 오류"));
    }
}

// Checks the answer in three steps: HTTP status, the service's own code, then the stored name. The
// lists are written only after all three pass, so a refused upload leaves the slot empty. A wrong
// status or a refusal is shown to the user; a malformed answer is thrown and on_label_click logs
// it.
void ThumbFrame::upload(const QString &path)
{
    plat::http::FilePart file;
    file.fieldName = "imgfile";
    file.path = plat::pathFromUtf8(path.toStdString());
    // For "C:/pics/a.jpg" the last slash is at 7 and the name starts at 8. Without a slash, -1 + 1
    // keeps the whole text.
    file.fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toStdString();
    file.contentType = "image/jpeg"; // the service judges the content itself

    plat::http::RequestOptions options;
    options.timeouts = plat::http::Timeouts::standard();
    options.maxRedirects = 0;
    options.userAgent = cfg::USER_AGENT.toStdString();

    // The session opens the file for the transfer and closes it when the exchange is over.
    const plat::http::Response response =
        session->postMultipart((cfg::HOME_URL() + QStringLiteral("/flatformconn/imgfile.php")).toStdString(),
                               form_fields({{QStringLiteral("mode"), QStringLiteral("img")},
                                            {QStringLiteral("usercode"), parent_window->usercode}}),
                               file, options);
    const QJsonObject answer = parse_json_object(response.body);

    if (response.status != 200) {
        show_custom_warning(QStringLiteral("업로드 오류 관리자에게 문의하세요."));
        logger().warning(QStringLiteral("[WARN]서버 응답 오류: ") + QString::number(response.status));
        return;
    }
    if (!service_code_ok(answer)) {
        const QJsonValue msg = answer.value(QStringLiteral("msg"));
        // The refusal text is shown to the user, so one without a text `msg` is treated as a
        // malformed answer instead of an empty warning.
        if (!msg.isString())
            throw std::runtime_error("거절 응답에 msg 가 없습니다");
        logger().info(QStringLiteral("업로드 실패"));
        show_custom_warning(msg.toString());
        return;
    }
    const QJsonValue stored = answer.value(QStringLiteral("filename"));
    // An empty name is rejected too: the path would mark the slot as filled while the name list
    // had nothing for it.
    if (!stored.isString() || stored.toString().isEmpty())
        throw std::runtime_error("응답에 filename 이 없습니다");

    // Filled before drawing: a picture the service took but that does not decode here stays attached.
    parent_window->filename[index] = stored.toString();
    // The path makes slot_filled true, and both drawing calls below return at once without it.
    parent_window->image_paths[index] = path;
    parent_window->update_thumbnail(index);
    parent_window->show_preview(index);
    // A pointer already resting on the slot causes no new enter event, so the button's visibility
    // is set from where the pointer is now.
    delete_button->setVisible(underMouse());
    describe();
}

void ThumbFrame::on_delete_clicked()
{
    QMessageBox box(this);
    // The look goes on before the buttons exist: under the window's own style sheets, buttons
    // made first keep the plain look when the box's sheet comes later.
    box.setStyleSheet(QStringLiteral(
        "QMessageBox { background-color: #f8fafc; }"
        "QMessageBox QLabel { color: #0f172a; font-size: 15px; }"
        "QMessageBox QPushButton { color: white; font-size: 13px; background-color: #454545;"
        " padding: 5px 18px; border: 1px solid #CCCCCC; margin-left: 10px; margin-right: 10px; }"));
    box.setWindowTitle(QStringLiteral("Plumora 이미지 삭제"));
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<div align='left'>이 이미지를 삭제하시겠습니까?</div>"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    QAbstractButton *yes = box.button(QMessageBox::Yes);
    yes->setText(QStringLiteral("예"));
    box.button(QMessageBox::No)->setText(QStringLiteral("아니오"));
    // Enter pressed straight away keeps the picture.
    box.setDefaultButton(QMessageBox::No);
    a11y::announceWhenShown(&box, QStringLiteral("이 이미지를 삭제하시겠습니까?"));
    prompts::exec(box);
    // Compared with the Yes button itself, so closing the box or pressing Escape counts as No.
    if (box.clickedButton() != yes)
        return;

    // Local only: the stored file stays on the service and a later send simply does not name it.
    parent_window->image_paths[index] = QString();
    parent_window->filename[index] = QString();
    // Comes after the path is cleared, because it describes the slot from the list.
    show_caption();
    // The preview is emptied whichever slot's picture it was showing.
    parent_window->clear_preview();
}

// ---- ImageWindow --------------------------------------------------------------------------------

ImageWindow::ImageWindow(EditorPanel *parent)
    : QDialog(parent ? parent->editorWidget() : nullptr)
    , filename(parent ? parent->imageNames() : m_ownFilename)
    , image_paths(parent ? parent->imagePaths() : m_ownImagePaths)
{
    if (parent)
        usercode = parent->editorUsercode();
    // The lists are filled up to three entries because uploads and deletes write by index. Entries
    // already there are kept, and the padding lands in the panel's own lists.
    while (filename.size() < 3)
        filename.append(QString());
    while (image_paths.size() < 3)
        image_paths.append(QString());

    setWindowTitle(QStringLiteral("Plumora 이미지 첨부하기"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(800, 600);
    setStyleSheet(QStringLiteral("ImageWindow { background-color: #000000; }"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    auto *column = new QWidget(this);
    column->setObjectName(QStringLiteral("image_column"));
    column->setAttribute(Qt::WA_StyledBackground);
    column->setStyleSheet(QStringLiteral("#image_column { background-color: #333333; }"));
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setAlignment(Qt::AlignTop);
    columnLayout->setContentsMargins(10, 10, 10, 10);
    columnLayout->setSpacing(10);
    for (int i = 0; i < 3; ++i) {
        // Adding the frame to the layout makes the column its parent widget, so the frame reaches
        // the dialog through parent_window and not through parent().
        auto *frame = new ThumbFrame(i, this);
        columnLayout->addWidget(frame, 0, Qt::AlignHCenter);
        thumb_frames.append(frame);
    }
    layout->addWidget(column, 0, Qt::AlignLeft);

    preview_label = new QLabel(this);
    preview_label->setFixedSize(670, 580);
    preview_label->setAlignment(Qt::AlignCenter);
    preview_label->setStyleSheet(
        QStringLiteral("background-color: #333333; color: #dbdbdb; border-radius: 4px;"));
    preview_label->setText(kPreviewText);
    preview_label->setAccessibleName(QStringLiteral("미리보기"));
    layout->addWidget(preview_label, 0, Qt::AlignCenter);

    // Pictures attached earlier are drawn once all widgets exist. One that fails is logged and the
    // next is still tried; its slot keeps the caption but still counts as filled.
    for (int i = 0; i < 3; ++i) {
        try {
            update_thumbnail(i);
        } catch (const std::exception &e) {
            logger().warning(QStringLiteral("이미지 썸네일을 그릴 수 없습니다 : ") + exceptionText(e));
        }
    }
}

// Says nothing about the file itself: a path whose file has since gone still fills the slot. An
// index outside the list counts as empty.
bool ImageWindow::slot_filled(int index) const
{
    return index >= 0 && index < image_paths.size() && !image_paths.at(index).isEmpty();
}

void ImageWindow::update_thumbnail(int index)
{
    if (!slot_filled(index) || !QFileInfo::exists(image_paths.at(index)))
        return;
    // Decoding comes before the label is touched, since it may throw.
    const QImage thumb =
        mmsimage::thumbnail(mmsimage::decode_rgb(image_paths.at(index), mmsimage::thumbnail_size));
    QLabel *label = thumb_frames.at(index)->label;
    label->setText(QString());
    label->setPixmap(QPixmap::fromImage(thumb));
    label->setStyleSheet(kThumbStyle);
    thumb_frames.at(index)->setAccessibleDescription(QStringLiteral("첨부됨. Enter: 미리보기, Delete: 삭제"));
}

void ImageWindow::show_preview(int index)
{
    if (!slot_filled(index) || !QFileInfo::exists(image_paths.at(index)))
        return;
    const QImage canvas =
        mmsimage::preview_canvas(mmsimage::decode_rgb(image_paths.at(index), mmsimage::preview_size));
    preview_label->setPixmap(QPixmap::fromImage(canvas)); // replaces the text
}

void ImageWindow::clear_preview()
{
    preview_label->clear();
    preview_label->setText(kPreviewText);
}
