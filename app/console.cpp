/*
 * A read-only log widget with a black base and a 9-point Courier font. err, msg and ok each pass
 * their kind to append_line. append_line builds a coloured span through line_html and colour_of,
 * appends it, and moves the cursor to the end so the newest line stays in view.
 */
#include "app/console.h"

#include <QFont>
#include <QPalette>
#include <QTextCursor>

Console::Console(QWidget *parent) : QTextEdit(parent)
{
    setMinimumWidth(400);
    setReadOnly(true);
    QPalette black_base;
    black_base.setBrush(QPalette::All, QPalette::Base, QBrush(QColor(0, 0, 0, 255)));
    setPalette(black_base);
    QFont font(QStringLiteral("Courier"));
    font.setPointSize(9);
    setFont(font);
}

Console::~Console() = default;

void Console::err(const QString &text)
{
    append_line(LineKind::Error, text);
}

void Console::msg(const QString &text)
{
    append_line(LineKind::Message, text);
}

void Console::ok(const QString &text)
{
    append_line(LineKind::Ok, text);
}

// Maps a line kind to its inline CSS colour: red for errors, green for success, and white for
// messages or any kind that falls out of the switch.
static QString colour_of(LineKind kind)
{
    switch (kind) {
    case LineKind::Error:
        return QStringLiteral("color:#ff0000;");
    case LineKind::Ok:
        return QStringLiteral("color:#00ff00;");
    case LineKind::Message:
        break;
    }
    return QStringLiteral("color:#ffffff;");
}

QString Console::line_html(LineKind kind, const QString &text)
{
    return QStringLiteral("<span style=\"") + colour_of(kind) + QStringLiteral("\">") + text
           + QStringLiteral("</span></p>");
}

void Console::append_line(LineKind kind, const QString &text)
{
    append(line_html(kind, text));
    // Moving the cursor to the end scrolls the new line into view even when the user scrolled back.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    setTextCursor(cursor);
}
