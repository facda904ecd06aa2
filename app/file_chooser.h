#pragma once
// The file dialogs of the four file operations, behind a replaceable function so that tests can answer
// them without a modal dialog. The default runs Qt's static save or open dialog.

#include <QString>

class QWidget;

enum class FileDialogKind { Save, Open };

struct FileDialogRequest {
    FileDialogKind kind;
    QString caption;
    QString directory;
    QString filter; // empty: no filter
};

// The chosen name, or an empty string when the dialog was cancelled.
using FileChooser = QString (*)(QWidget *parent, const FileDialogRequest &request);

// Null restores the Qt dialogs.
void set_file_chooser(FileChooser chooser);

QString choose_file(QWidget *parent, const FileDialogRequest &request);
