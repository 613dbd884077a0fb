#include "lib/page_list.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QFontMetrics>
#include <QListView>
#include <QProxyStyle>

namespace {

// A combo box that opens over its current entry first adds up the height of every entry, which
// for a million pages takes seconds; the list that drops below the box (as on Windows) does not.
class DropDownStyle final : public QProxyStyle
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DropDownStyle)

public:
    DropDownStyle() = default;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

PageListModel::PageListModel(const QString &suffix, QObject *parent)
    : QAbstractListModel(parent)
    , m_suffix(suffix)
{}

void PageListModel::setCount(int count)
{
    beginResetModel();
    m_count = std::max(count, 0);
    endResetModel();
}

QString PageListModel::label(int page) const
{
    return QString::number(page) + m_suffix;
}

int PageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant PageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_count)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return label(index.row() + 1);
    if (role == Qt::UserRole)
        return index.row() + 1;
    return QVariant();
}

PageListModel *makePageList(QComboBox *combo, const QString &suffix)
{
    // The style before the list view exists, so that the open list takes the sheet's colours.
    auto *style = new DropDownStyle;
    style->setParent(combo);
    combo->setStyle(style);
    auto *model = new PageListModel(suffix, combo);
    // Sizing to the contents would measure every entry: the width follows the widest one instead.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setModel(model);
    if (auto *view = qobject_cast<QListView *>(combo->view()))
        view->setUniformItemSizes(true);
    setPageCount(combo, 0);
    return model;
}

void setPageCount(QComboBox *combo, int count)
{
    auto *model = qobject_cast<PageListModel *>(combo->model());
    if (!model)
        return;
    model->setCount(count);
    // The widest entry is the last page's (the most digits), in widths of the 'X' the combo counts in.
    const QFontMetrics fm(combo->font());
    const int widest = fm.horizontalAdvance(model->label(std::max(count, 1)));
    const int x = std::max(1, fm.horizontalAdvance(QLatin1Char('X')));
    combo->setMinimumContentsLength(int(std::ceil(double(widest) / x)));
}

#include "page_list.moc"
