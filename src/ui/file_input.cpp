#include "ui/file_input.h"

#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMimeData>
#include <QMimeDatabase>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace {

// "desc|*.a;*.b|desc2|*.c" -> {"desc (*.a *.b)", "desc2 (*.c)"}
QStringList name_filters(std::string_view filter)
{
    const QStringList parts = to_qstring(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return filters;
}

constexpr int size_column = 1;
constexpr int type_column = 2;
constexpr int date_column = 3;
// Qt's Chinese texts lack the type of a folder; the types of files come in the program's language
// from the MIME database.
const char* const folder_type = "文件夹";

// Shows each cell of the file list as file_list_text() writes it.
class ProgramLocaleCells : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (const auto* files = qobject_cast<const QFileSystemModel*>(index.model()))
            option->text = file_list_text(*files, index);
    }
};

// The widest text each of the size, type and date columns may show, in the program's language:
// a size of four digits, the types of the pictures the program opens and a folder, and a date
// with two-digit day, month and hour.
QStringList widest_texts(int column)
{
    if (column == size_column)
        return {QLocale().formattedDataSize(Q_INT64_C(1023) * 1024 * 1024 * 1024 + 1)};
    if (column == date_column)
        return {QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59)), QLocale::ShortFormat)};
    QStringList types{QString::fromUtf8(folder_type)};
    for (const char* mime : {"image/bmp", "image/gif", "image/jpeg", "image/png", "image/vnd.microsoft.icon"})
        types << QMimeDatabase().mimeTypeForName(QString::fromLatin1(mime)).comment();
    return types;
}

// Widens the size, type and date columns to their widest texts and their titles (a column the
// user made wider stays so); the name column takes what is left of the list's width.
void fit_columns(QTreeView* list)
{
    QHeaderView* header = list->header();
    // Room for the header's sort arrow and the cell's own margins beside the text.
    const int padding = 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin)
                        + list->style()->pixelMetric(QStyle::PM_HeaderMarkSize) + 8;
    for (int column : {size_column, type_column, date_column}) {
        QStringList texts = widest_texts(column);
        texts << list->model()->headerData(column, Qt::Horizontal).toString();
        int width = header->sectionSize(column);
        for (const QString& text : texts)
            width = std::max(width, list->fontMetrics().horizontalAdvance(text) + padding);
        header->resizeSection(column, width);
    }
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
}

// Once the dialog is laid out, and before it is on screen, it grows by what the name column
// lacks of room for a name of sixteen Chinese characters (as far as the screen allows).
class RoomForNames : public QObject {
public:
    RoomForNames(QFileDialog* dialog, QTreeView* list) : QObject(dialog), dialog_(dialog), list_(list)
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != dialog_ || event->type() != QEvent::Show)
            return false;
        const QHeaderView* header = list_->header();
        const int others = header->sectionSize(size_column) + header->sectionSize(type_column)
                           + header->sectionSize(date_column);
        const int room = list_->fontMetrics().horizontalAdvance(QString(16, QChar(0x56FE))) + list_->iconSize().width() + 16;
        const int lack = room - (list_->viewport()->width() - others);
        const int widest = dialog_->screen()->availableGeometry().width();
        if (lack > 0)
            dialog_->resize(std::min(dialog_->width() + lack, widest), dialog_->height());
        return false;
    }

private:
    QFileDialog* dialog_;
    QTreeView* list_;
};

// Dates and sizes in the program's language, and columns that hold them. Qt's own dialog only:
// a dialog of the system shows the system's language and takes care of its own columns.
void fit_file_list(QFileDialog& dialog)
{
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (list == nullptr)
        return;
    list->setItemDelegate(new ProgramLocaleCells(list));  // owned by the list
    fit_columns(list);
    new RoomForNames(&dialog, list);  // owned by the dialog
}

std::string first_local_file(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return to_std_string(QDir::toNativeSeparators(url.toLocalFile()));
    return {};
}

}  // namespace

QString file_list_text(const QFileSystemModel& files, const QModelIndex& index)
{
    switch (index.column()) {
    case size_column:
        return files.isDir(index) ? index.data().toString() : QLocale().formattedDataSize(files.size(index));
    case type_column:
        return files.isDir(index) ? QString::fromUtf8(folder_type) : index.data().toString();
    case date_column:
        return QLocale().toString(files.lastModified(index), QLocale::ShortFormat);
    default:
        return index.data().toString();
    }
}

// The first of: the folder last used in this dialog, the current picture's folder, home; a
// folder that has gone since is passed over.
QString FileDialog::start_folder() const
{
    const QString picture = current_picture_ ? to_qstring(current_picture_()) : QString();
    const QString candidates[] = {
        last_folder_,
        picture.isEmpty() ? QString() : QFileInfo(QDir::fromNativeSeparators(picture)).absolutePath(),
        QDir::homePath(),
    };
    for (const QString& folder : candidates)
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    return QDir::homePath();
}

void FileDialog::show()
{
    QFileDialog dialog(parent_);
    const bool saving = type_ == Save;
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, option_ != 1);
    const QStringList filters = name_filters(filter_);
    dialog.setNameFilters(filters);
    if (filter_index_ >= 0 && filter_index_ < filters.size())
        dialog.selectNameFilter(filters[filter_index_]);
    fit_file_list(dialog);
    // The folder first: a preset name without a folder is taken as inside it.
    dialog.setDirectory(start_folder());
    if (!file_name_.empty())
        dialog.selectFile(to_qstring(file_name_));
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    file_name_ = accepted ? to_std_string(QDir::toNativeSeparators(dialog.selectedFiles().first())) : std::string();
    if (accepted)
        last_folder_ = QFileInfo(dialog.selectedFiles().first()).absolutePath();
}

void DropTarget::register_window(QWidget* window)
{
    window_ = window;
    window_->setAcceptDrops(true);
    window_->installEventFilter(this);
}

void DropTarget::revoke()
{
    if (window_ == nullptr)
        return;
    window_->removeEventFilter(this);
    window_->setAcceptDrops(false);
    window_ = nullptr;
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (first_local_file(drag->mimeData()).empty())
            return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::string path = first_local_file(drop->mimeData());
        if (path.empty())
            return false;
        drop->acceptProposedAction();
        if (dropped_)
            dropped_(path);
        return true;
    }
    default:
        return false;
    }
}
