/*
 * Routes every file dialog through a replaceable function pointer that defaults to Qt's static
 * save or open dialog, so tests can answer requests without a modal window.
 */
#include "app/file_chooser.h"

#include <QFileDialog>

namespace {

QString qt_file_dialog(QWidget *parent, const FileDialogRequest &request)
{
    if (request.kind == FileDialogKind::Save)
        return QFileDialog::getSaveFileName(parent, request.caption, request.directory, request.filter);
    return QFileDialog::getOpenFileName(parent, request.caption, request.directory, request.filter);
}

FileChooser chooser = qt_file_dialog;

} // namespace

void set_file_chooser(FileChooser replacement)
{
    chooser = replacement ? replacement : qt_file_dialog;
}

QString choose_file(QWidget *parent, const FileDialogRequest &request)
{
    return chooser(parent, request);
}
