/*
 * Builds the whole About dialog in its constructor. A group box in the dialog's vertical layout
 * stacks four labels: the title, the notice, the support link and the description. Every widget
 * has a parent, so Qt deletes it with the dialog and the defaulted destructor has nothing more to
 * do.
 */
#include "app/tab_about.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

TabAbout::TabAbout(QWidget *parent) : QDialog(parent)
{
    main_layout = new QVBoxLayout(this);
    setWindowTitle(tr("About"));
    group_box = new QGroupBox(QString(), this);
    group_layout = new QVBoxLayout(group_box);

    title_label = new QLabel(tr("Brimlox Client 2021\n"), group_box);
    group_layout->addWidget(title_label);

    // The maker's notice is not translated.
    notice_label = new QLabel(QStringLiteral("Copyright (C) 2021 Orvane development.\nAll rights reserved."),
                              group_box);
    // PlainText stops the notice from being read as rich text.
    notice_label->setTextFormat(Qt::PlainText);
    group_layout->addWidget(notice_label);

    // %1 occurs twice, so arg puts the same address in both the link target and the visible text.
    support_label = new QLabel(tr("Support BBS : <a href=\"%1\">%1</a>").arg(QLatin1String(support_forum_address)),
                               group_box);
    // Without this the label only emits linkActivated; with it, a click opens the address in the
    // system browser.
    support_label->setOpenExternalLinks(true);
    group_layout->addWidget(support_label);

    description_label = new QLabel(tr("This program and device, called set, enables to:\n"
                                      "- make game backups from owned cartridges and play them on PC,\n"
                                      "- transfer game saves between cartridge and PC,\n"
                                      "- test written by yourself games directly on console \n"
                                      "  (rewritable cartridge required).\n"),
                                   group_box);
    group_layout->addWidget(description_label);

    main_layout->addWidget(group_box);
}

TabAbout::~TabAbout() = default;
