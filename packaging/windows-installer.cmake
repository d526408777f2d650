# The Windows installer: `cpack -G NSIS` in the build folder makes
# Kelvora-<version>-win64.exe from what `cmake --install` puts in bin/ (the
# program, the Qt runtime windeployqt copied beside it, the MSVC runtime).
# Written for an MSVC build with NSIS 3 on PATH; see docs/windows.md.
set(CPACK_PACKAGE_NAME Kelvora)
set(CPACK_PACKAGE_VENDOR "The Kelvora developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop calendar for the Nepali Bikram Sambat date")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Kelvora)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Kelvora)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# A Start menu shortcut "Kelvora" to bin\kelvora.exe.
set(CPACK_PACKAGE_EXECUTABLES kelvora Kelvora)
set(CPACK_GENERATOR NSIS)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME Kelvora)
set(CPACK_NSIS_PACKAGE_NAME Kelvora)
set(CPACK_NSIS_MUI_ICON ${KELVORA_ICO})
set(CPACK_NSIS_MUI_UNIICON ${KELVORA_ICO})
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\kelvora.exe")
set(CPACK_NSIS_URL_INFO_ABOUT ${KELVORA_PORTFOLIO_URL})
# No "run Kelvora" on the last page: the installer runs elevated, and so would
# the program it started, for the whole session.
# An upgrade installs over the old folder, so the path in the login item stays
# right; a running Kelvora holds its files open, so it is ended first (it
# writes nothing on the way out).
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL OFF)
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "nsExec::Exec 'taskkill /IM kelvora.exe /F'")
# Uninstalling removes the uninstalling user's login item (it would name a
# program that is gone) and keeps %APPDATA%\\io.github.kelvora.Kelvora, the
# user's own preferences.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  nsExec::Exec 'taskkill /IM kelvora.exe /F'
  DeleteRegValue HKCU 'Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run' 'Kelvora'
  DeleteRegValue HKCU 'Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\StartupApproved\\\\Run' 'Kelvora'")
include(CPack)
