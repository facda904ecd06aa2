#pragma once
// The log console: one coloured rich-text line per message, newest at the bottom.

#include "device/console_lines.h"

#include <QString>
#include <QTextEdit>

class Console : public QTextEdit
{
public:
    explicit Console(QWidget *parent = nullptr);
    ~Console() override;

    void err(const QString &text);
    void msg(const QString &text);
    void ok(const QString &text);

    // Appends one line of the given kind and scrolls to it.
    void append_line(LineKind kind, const QString &text);

    // The paragraph markup of one line. The text goes in unescaped: callers put the program's own markup
    // through and escape text from outside themselves.
    static QString line_html(LineKind kind, const QString &text);
};
