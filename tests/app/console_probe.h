#pragma once
// The console's paragraphs with the colour each one is shown in, for the console and window tests.

#include "app/console.h"

#include <QColor>
#include <QTextBlock>
#include <QVector>

struct Line
{
    QString text;
    QColor colour;
};

// Colour of the first fragment of each paragraph; an empty paragraph has no colour.
inline QVector<Line> lines_of(const Console &console)
{
    QVector<Line> lines;
    for (QTextBlock block = console.document()->begin(); block.isValid(); block = block.next()) {
        QColor colour;
        if (block.begin() != block.end())
            colour = block.begin().fragment().charFormat().foreground().color();
        lines.append({block.text(), colour});
    }
    return lines;
}
