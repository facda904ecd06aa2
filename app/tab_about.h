#pragma once
// The About dialog: title, the maker's notice, the support forum link and what the set is for.

#include <QDialog>

class QGroupBox;
class QLabel;
class QVBoxLayout;

// Where users find help; the link's target and its visible text.
inline constexpr char support_forum_address[] = "https://support.example.com/";

class TabAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TabAbout(QWidget *parent = nullptr);
    ~TabAbout() override;

    QVBoxLayout *main_layout;
    QGroupBox *group_box;
    QLabel *title_label;
    QLabel *notice_label;
    QLabel *description_label;
    QLabel *support_label;
    QVBoxLayout *group_layout;
};
