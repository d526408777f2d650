# cmake -DOUT=... -DICON=... -DVERSION=... -DWINDOWS_CMAKE=... -P configure-script.cmake
# Writes the resource script exactly as the Windows build configures it.
include("${WINDOWS_CMAKE}")
kelvora_configure_resource_script("${OUT}" "${ICON}" "${VERSION}" kelvora)
