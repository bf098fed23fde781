#pragma once
// Shared by the window tests: a started program (state + window) and a way to answer the modal
// file dialog the way a user would.

#include "app/lifecycle.h"
#include "std_string_printing.h"
#include "ui/main_window.h"
#include "workflow/app_state.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

#include <memory>

// Handles the events there are, or waits for the next one. Qt's event dispatcher on Windows can
// go back to waiting after it has handed out posted events alone (a worker's result, a short
// timer's tick), where the one on Linux returns; so a timer beats while the test waits, and the
// wait comes back to the caller's condition within a beat of the last event.
inline void handle_events()
{
    QTimer beat;
    beat.start(25);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Waits until the picture work asked for so far has been shown: the window then reads as it
// would had every encoding been made at once. Sleeps never: it waits for the workers' results.
inline void settle(AppState& state, MainWindow* window = nullptr)
{
    const QDeadlineTimer give_up(120'000);
    while ((has_pending_work(state) || (window && window->画板1.decoding())) && !give_up.hasExpired())
        handle_events();
}

// The program as run_application starts it, without the event loop.
struct Program {
    AppState state;
    std::unique_ptr<MainWindow> window;

    Program()
    {
        create_image_object(state);
        window = open_main_window(state);
    }
    ~Program()
    {
        window.reset();
        release_resources(state);
    }
    // The window once it has settled; every read of a test goes through it. now() is the window
    // as it is, for inputs that must come before the work of earlier ones is done.
    MainWindow& w()
    {
        settle(state, window.get());
        return *window;
    }
    MainWindow& now() { return *window; }

    // What the widget shows once the canvas has decoded the part that painting it asks for.
    QImage shown(QWidget* widget, QRect part = QRect())
    {
        w();
        widget->grab(part.isNull() ? widget->rect() : part);
        w();
        return widget->grab(part.isNull() ? widget->rect() : part).toImage();
    }
};

// What a file dialog offered when it was answered.
struct DialogSeen {
    QStringList filters;
    QString selected_filter;
    QString file;
    bool confirms_overwrite{false};
    QString folder;  // the folder the dialog showed
};

// Answers modal file dialogs the way a user would: each answer() queues one reply (a path to
// choose, or an empty text for Cancel) for the next dialog that shows; a question about
// overwriting is answered with yes.
class DialogAnswerer : public QObject {
public:
    static DialogAnswerer& instance()
    {
        static auto* answerer = new DialogAnswerer;  // lives until the test program ends
        return *answerer;
    }

    void answer(const QString& path, DialogSeen* seen)
    {
        replies_.append({path, seen});
        if (timer_id_ == 0)
            timer_id_ = startTimer(10);
    }

protected:
    void timerEvent(QTimerEvent*) override
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->button(QMessageBox::Yes)) {
            box->button(QMessageBox::Yes)->click();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr || !dialog->isVisible() || replies_.isEmpty() || dialog == last_answered_)
            return;
        last_answered_ = dialog;
        const Reply reply = replies_.takeFirst();
        if (reply.seen)
            *reply.seen = {dialog->nameFilters(), dialog->selectedNameFilter(), dialog->selectedFiles().value(0),
                           !dialog->testOption(QFileDialog::DontConfirmOverwrite), dialog->directory().absolutePath()};
        if (reply.path.isEmpty()) {
            dialog->reject();
            return;
        }
        // selectFile() leaves the name box alone while it has the focus, so type into it as well.
        dialog->selectFile(reply.path);
        if (auto* name_box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name_box->setText(reply.path);
        static_cast<QDialog*>(dialog)->accept();
    }

private:
    struct Reply {
        QString path;
        DialogSeen* seen;
    };
    QList<Reply> replies_;
    QPointer<QFileDialog> last_answered_;
    int timer_id_{0};
};

// Answers the next file dialog with path (empty: Cancel); call before the dialog is shown.
inline void answer_next_dialog(const QString& path, DialogSeen* seen = nullptr)
{
    DialogAnswerer::instance().answer(path, seen);
}
