// Small pieces the staff windows share.
#pragma once

#include <QPushButton>
#include <QStringList>

#include <array>
#include <cstddef>

// A button that never becomes the dialog's default on focus.
inline QPushButton* StaffButton(const char* caption, QWidget* parent)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setAutoDefault(false);
    return button;
}

// A pick list from the staff model's fixed texts.
template <std::size_t N>
QStringList PickList(const std::array<const char*, N>& items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromLatin1(item);
    return list;
}
