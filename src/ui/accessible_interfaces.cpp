#include "ui/accessible_interfaces.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>

namespace {

// Qt names a combo box on Linux by its current item, whatever name it was given, so a reader
// announced the ratio box as "1". This one is named by its own name where it has one (else by
// its item, as before), and shows its item as its value and as its read-only text, which is
// where readers on Linux look for what a combo box shows. Its children and actions are Qt's: the
// list of items, the line edit of an editable box, and opening the list.
class NamedComboBox : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit NamedComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox), combo_(combo) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return combo_->currentText();
        if (kind == QAccessible::Name && combo_->accessibleName().isEmpty())
            return combo_->currentText();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = combo_->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }

    int childCount() const override { return combo_->isEditable() ? 2 : 1; }

    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(combo_->view());
        if (index == 1 && combo_->isEditable())
            return QAccessible::queryAccessibleInterface(combo_->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child->object() == combo_->view())
            return 0;
        return combo_->isEditable() && child->object() == combo_->lineEdit() ? 1 : -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    void doAction(const QString& action) override
    {
        if (action != showMenuAction() && action != pressAction())
            return;
        if (combo_->view()->isVisible())
            combo_->hidePopup();
        else
            combo_->showPopup();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // The text: the current item, with a caret at its start and nothing selected.
    QString text(int start, int end) const override { return combo_->currentText().mid(start, end - start); }
    int characterCount() const override { return int(combo_->currentText().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    int selectionCount() const override { return 0; }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    QComboBox* combo_;
};

// Qt gives a plain QFrame the role of a frame, which readers on Linux take for a window of its
// own: one that is never active, so they ignored every control inside the panel. A frame that
// holds controls is a group of them.
QAccessibleInterface* make_interface(const QString& class_name, QObject* object)
{
    if (class_name == QLatin1String("QComboBox"))
        return new NamedComboBox(static_cast<QComboBox*>(object));  // owned by Qt's cache
    auto* frame = qobject_cast<QFrame*>(object);
    if (class_name == QLatin1String("QFrame") && frame->metaObject() == &QFrame::staticMetaObject && !frame->isWindow())
        return new QAccessibleWidget(frame, QAccessible::Grouping);
    return nullptr;
}

}  // namespace

void install_accessible_interfaces()
{
    // Qt keeps one entry per factory, however often it is installed.
    QAccessible::installFactory(make_interface);
}
