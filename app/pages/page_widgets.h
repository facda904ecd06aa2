#pragma once
// A page's own copy of the settings box's widget pointers, filled when the box switches to that page.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

struct PageWidgets
{
    QLabel *labels[4];
    QComboBox *combos[4];
    QCheckBox *verify_box;
    QCheckBox *second_box;
};

// False until the settings box has switched to the page once: page functions then do nothing.
bool page_ready(const PageWidgets &widgets);

void set_page_labels(const PageWidgets &widgets, const char *first, const char *second, const char *third,
                     const char *fourth);

// The verify option every builder starts from: shown, not ticked.
void reset_verify_box(const PageWidgets &widgets);

// 1 when ticked, 0 when not, -1 when the page was never built.
int check_value(const QCheckBox *box);
