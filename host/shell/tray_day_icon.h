// The tray icon with today's day of the month: drawn for each size a panel
// asks for, so the digits are sharp rather than a scaled picture.
#pragma once

#include <QIcon>
#include <QString>

namespace kelvora {

// `day` in the digits it is written with (Latin or Devanagari).
QIcon tray_day_icon(const QString& day);

}  // namespace kelvora
