#pragma once
// The "Settings" box: four label/combo pairs and two check boxes that the option page of the chosen
// system fills, and the provider slots through which the window reads that page's values.

#include <QGroupBox>
#include <QMetaObject>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

class Settings : public QGroupBox
{
    Q_OBJECT

public:
    using Getter = int (*)();
    using Selector = void (*)(int value);

    explicit Settings(QWidget *parent = nullptr);
    ~Settings() override;

    // Resets the box and hands it to the option page of this system id (none: the box stays empty).
    void set_zurazi(int system_id);

    QComboBox *combos[4];
    QCheckBox *verify_box;
    QCheckBox *second_box;
    QLabel *labels[4];
    QVBoxLayout *column_layouts[4];
    QHBoxLayout *columns_row;
    QHBoxLayout *checks_row;
    QVBoxLayout *outer_layout;

    Getter rom_size_fn;
    Getter mmc_type_fn;
    Getter ram_type_fn;
    Getter ram_size_fn;
    Getter verify_fn;
    Selector select_rom_size_fn;
    Selector select_mmc_type_fn;
    Selector select_ram_type_fn;
    Selector select_ram_size_fn;
    Selector type_changed_fn;

public slots:
    void set_cb3(int index);

private:
    void clear_provider_slots();

    // The page's RAM-type connection on the second combo box; cut alone when the page is left.
    QMetaObject::Connection type_change_connection;
};
