// The tray menu as panels read it over com.canonical.dbusmenu. Qt's own
// exporter turns the first '&' of every text into the access-key marker
// ("Settings && Preferences..." becomes "Settings _& Preferences..."), so
// panels would underline a letter; this object takes over Qt's menu path on
// the tray icon's bus connection and exports the same actions with their
// texts as written. Linux only; elsewhere export_tray_menu does nothing.
#pragma once

class QMenu;

namespace kelvora {

// Call once the tray icon is shown with `menu` as its context menu.
void export_tray_menu(QMenu* menu);

}  // namespace kelvora
